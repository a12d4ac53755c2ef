// Today's game controllers and joysticks (through SDL2) as the sticks behind
// the emulated game port (platform/game_port.h).
//
// The first stick is the first controller connected: its left stick (a plain
// joystick's axes 0 and 1), buttons 1 and 2 its first two buttons (A and B on
// a game controller, buttons 0 and 1 on a plain joystick). The second stick is
// the second controller connected, taken the same way; a third is not used
// until one of the two is pulled out. Controllers plugged in or pulled out
// while the program runs are picked up from SDL's device events, which the
// window's event pump hands here.
//
// Only SDL's game-controller (and so joystick and event) subsystem is started,
// never its video: opening the controllers comes before the window exists.
// Everything here runs on the main thread; this module knows nothing of what
// the program does with the port.
#pragma once

union SDL_Event;

namespace kelvara {

// Starts SDL's game-controller subsystem and opens the controllers connected
// now, so that the port has their sticks at once. False when SDL cannot start
// it (the port then has no sticks).
bool open_game_controllers();
// Closes the controllers and the subsystem; the port's sticks are pulled out.
void close_game_controllers();
bool game_controllers_open();

// A device event (a controller or joystick added or removed): the sticks are
// taken again. False for any other event.
bool game_controller_event(const SDL_Event& event);
// Copies the positions and buttons of the open controllers into the port (after
// the events have been pumped).
void update_game_controllers();

// Closes everything (tests).
void reset_game_controllers();

}  // namespace kelvara
