// Test support: every module back to its initial state in one call, from the
// top of the house down (commands before the devices they use, the video
// driver table and the platform last). Every `reset_<module>()` declared in a
// header under src/ is called here; tests/house checks that none is missing.
#pragma once

#include "app/shell_state.h"
#include "app/startup.h"
#include "app/status.h"
#include "app/tasks.h"
#include "devices/glove.h"
#include "devices/head_tracker.h"
#include "devices/joystick.h"
#include "devices/pointer.h"
#include "devices/switcher.h"
#include "devices/timer.h"
#include "devices/video_driver.h"
#include "diag/log.h"
#include "files/figure.h"
#include "files/notices.h"
#include "files/plg.h"
#include "files/statements.h"
#include "files/world_contents.h"
#include "math/fixed.h"
#include "platform/clock.h"
#include "platform/data_lookup.h"
#include "platform/game_controllers.h"
#include "platform/game_port.h"
#include "platform/glove_port.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/parport.h"
#include "platform/ports.h"
#include "platform/presenter.h"
#include "platform/retrace.h"
#include "platform/script.h"
#include "platform/stereo_present.h"
#include "render/colour.h"
#include "render/compose.h"
#include "render/draw_threads.h"
#include "render/overlay.h"
#include "render/pipeline.h"
#include "render/stereo.h"
#include "render/view.h"
#include "ui/commands.h"
#include "ui/gestures.h"
#include "ui/keys.h"
#include "ui/menus.h"
#include "ui/selection.h"
#include "world/object.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara {

inline void reset_all_modules() {
    // ui
    reset_gestures();
    reset_selection();
    reset_commands();
    reset_menus();
    reset_keys();
    // app
    reset_startup();
    reset_tasks();
    reset_shell_state();
    // files
    reset_statements();
    reset_world_contents();
    reset_plg();
    reset_figure();
    // render
    reset_compose();
    reset_overlay();
    reset_stereo();
    reset_pipeline();
    reset_draw_threads();
    reset_colour();
    reset_view();
    // devices that hang segments in the world: freed before the world goes
    reset_head_tracker();
    // world
    reset_segments();
    reset_splits();
    reset_objects();
    // devices
    reset_joystick();
    reset_pointer();
    reset_glove();
    reset_timer();
    reset_switcher();
    reset_video_driver();
    // platform, diag, math
    reset_script();
    reset_keyboard();
    reset_mouse();
    reset_glove_port();
    reset_game_port();
    reset_parport();
    reset_ports();
    reset_presenter();
    reset_game_controllers();
    reset_stereo_present();
    reset_retrace();
    reset_data_lookup();
    reset_notices();
    reset_clock();
    reset_log();
    reset_fixed();
}

}  // namespace kelvara
