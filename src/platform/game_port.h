// The PC's game port (I/O port 0x201) with up to two analogue sticks behind it,
// emulated on the port bus (platform/ports.h). A write to the port starts four
// one-shots, one per axis; each axis bit then reads 1 for a time that follows
// the stick's position, and 0 afterwards. Buttons read 0 while pressed.
//
// Pulse lengths are those of a PC's port, in timer clocks: with the count
// loop's reads costing a bus cycle (0.595 timer clocks) each, an axis counts
// GAME_PORT_MIN_COUNT reads at one end, GAME_PORT_MIN_COUNT +
// GAME_PORT_SPAN_COUNTS / 2 (400) when centred and GAME_PORT_MIN_COUNT +
// GAME_PORT_SPAN_COUNTS (784) at the other end. A pulse runs on the bus's time:
// the bus cycles (platform/ports.h) gone by since the write, 0.595 timer clocks
// each. On the virtual clock that is the clock's own time; in real time it
// keeps the counts exact whatever the host does between two accesses (a
// thread taken off the processor, a processor changing its speed), as the
// PC's own bus did. Waiting for a pulse to end is waiting in port accesses.
// A stick that is not connected has no potentiometers: once the port is
// written its axis bits never fall back to 0.
//
// Before the first write every one-shot is idle (its bit reads 0).
//
// What feeds the sticks is not this module's business: the SDL game
// controllers (platform/game_controllers.h) or a script's joystick lines.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

namespace kelvara {

constexpr int GAME_PORT_STICKS = 2;
constexpr int GAME_PORT_MIN_COUNT = 16;
constexpr int GAME_PORT_SPAN_COUNTS = 768;

// Puts the port on the bus at 0x201 (again after a reset of the bus).
void attach_game_port();

// Whether a stick is plugged in. Connecting or disconnecting counts as a change
// of the plugs (game_port_plug_changes); a stick plugged in afresh is centred
// with no button pressed.
void game_port_connect(int stick, bool connected);
bool game_port_connected(int stick);
// Changes of the plugs since the last reset: a number that moves whenever a
// stick is plugged in or pulled out.
std::uint32_t game_port_plug_changes();

// The stick's position, each axis -32768 (left, or pushed away from the user)
// to 32767 (right, or pulled towards the user), 0 centred.
void game_port_set_position(int stick, int x, int y);
// Buttons held: bit 0 button 1, bit 1 button 2.
void game_port_set_buttons(int stick, unsigned buttons);

// The count that the loop reads for an axis at a position.
int game_port_count_for(int position);

// No sticks, idle one-shots (tests). The port stays attached if it was.
void reset_game_port();

}  // namespace kelvara
