// Program entry: joins the layers (the keyboard commands and menus above the
// shell) through the shell's hooks, then hands the command line to start-up.
#include "app/startup.h"
#include "ui/commands.h"
#include "ui/gestures.h"
#include "ui/keys.h"
#include "ui/menus.h"
#include "ui/selection.h"

namespace {

bool orbit_mode_on() { return kelvara::keyboard_settings().orbit_mode != 0; }
void orbit_current_view() { kelvara::apply_orbit_camera(); }

}  // namespace

int main(int argc, char** argv) {
    using namespace kelvara;
    ShellHooks& hooks = shell_hooks();
    hooks.read_key = read_key;
    hooks.handle_key = handle_key;
    hooks.orbit_mode = orbit_mode_on;
    hooks.apply_orbit_camera = orbit_current_view;
    hooks.space_step = &keyboard_settings().space_step;
    hooks.poll_selection = poll_selection;
    hooks.glove_step = glove_step;
    hooks.load_glove_cursor = load_startup_cursor;
    hooks.joystick_navigate = joystick_navigate;
    install_menu_hooks();
    install_command_hooks();
    set_redraw_hook(redraw);
    return kelvara_main(argc, argv);
}
