/*
 * Holds the one instance that shell() shares.
 */
#include "app/shell_state.h"

namespace kelvara {

namespace {
ShellState g_shell;
}

ShellState& shell() { return g_shell; }

// Earlier references stay valid; pointed-to objects are not freed.
void reset_shell_state() { g_shell = ShellState{}; }

}  // namespace kelvara
