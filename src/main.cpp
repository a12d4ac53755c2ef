// Program entry: joins the layers (the keyboard commands and menus above the
// shell) through the shell's hooks, then hands the command line to start-up.
#include "app/shell_state.h"
#include "app/startup.h"
#include "devices/glove.h"
#include "platform/keyboard.h"
#include "platform/script.h"
#include "ui/commands.h"
#include "ui/gestures.h"
#include "ui/keys.h"
#include "ui/menus.h"
#include "ui/selection.h"

namespace {

bool orbit_mode_on() { return kelvara::keyboard_settings().orbit_mode != 0; }
void orbit_current_view() { kelvara::apply_orbit_camera(); }

// The glove start's waits, up into the menus and the selection's input pass.
void glove_message(const char* text) { kelvara::show_message(text); }
void glove_read_key() { kelvara::read_key(); }
bool glove_input_pass() {
    // Headless without a script no key can ever come: the wait ends at once.
    if (kelvara::shell().headless && !kelvara::script_active()) return false;
    return kelvara::pointer_input_pass();
}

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
    set_glove_hooks(GloveHooks{glove_message, pause_milliseconds, key_available, glove_read_key, glove_input_pass, redraw});
    return kelvara_main(argc, argv);
}
