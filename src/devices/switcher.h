// The stereo switcher: the field routine that shows the two eyes' pages
// alternately, one display field each, and switches shutter glasses to the
// matching eye, either through an I/O port (the built-in switcher "sega") or
// through a switcher driver (commands 0 to 3, entered with a command and its
// argument). Built-in drivers are chosen by name like the video drivers; the
// "anaglyph" driver is one of them: it keeps the display still and has the
// presenter show the two eye pages of each frame together as one red-cyan
// picture.
//
// switch_field runs in the timer interrupt. The show pages and the shown-field
// flags are shared with the frame composer and the popups; everything else
// shared with the interrupt is written with interrupts disabled. When the
// switcher's port is the glove's output port, both use the glove's port image
// and each changes only the bits of its own mask. Nothing here draws.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kelvara {

// A switcher driver's entry: command 0 once after loading, 1 at exit, 2 at phase
// 1 of every field (argument 1: the left eye's page is next, 0: the right eye's;
// a non-zero result asks for that page to be shown), 3 at the last interrupt of
// every field (argument 1 if the current eye is the left one). Commands 2 and 3
// run in the timer interrupt.
using SwitcherEntry = std::int16_t (*)(std::int16_t command, std::int16_t argument);

// Settings of the `segaport` statement, in its order, and their defaults.
struct SwitcherSettings {
    std::uint16_t switcher_port = 0x3FC;   // port written by the built-in switcher
    std::uint16_t switcher_mask = 0x30;    // the bits of that port the switcher owns
    std::uint16_t left_eye_value = 0x30;   // written while the left eye's page is shown
    std::uint16_t right_eye_value = 0x20;  // written while the right eye's page is shown
    std::uint16_t exit_value = 0;          // written at program exit
};
// Copies the five values in (start-up, from the segaport statement's settings).
void set_switcher_settings(const SwitcherSettings& settings);
SwitcherSettings switcher_settings();
// Command-line switches 1 and 2: 0x3FC, 0x2FC.
void set_switcher_port(std::uint16_t port);

// Shared with the interrupt. Bit 1 (value 2): the left show page has been
// displayed; bit 0 (value 1): the right one has. Cleared by the frame composer
// when it installs a new pair, with interrupts disabled.
extern std::atomic<std::int16_t> shown_field_flags;
// The pages shown for the left and the right eye.
extern std::atomic<std::int16_t> left_show_page;
extern std::atomic<std::int16_t> right_show_page;

// The field routine handed to start_timer for the SWITCH stereo type.
void switch_field(std::int16_t phase);

// Puts an eye value on the switcher's bits of its port (interrupts disabled for
// the update; their previous state is restored afterwards).
void switcher_write(std::uint16_t value);
// switcher_write(exit_value): registered at exit for the built-in switcher.
void switcher_exit();
// A loaded driver's command 1 (nothing without one): registered at exit by load_switcher.
void switcher_quit();

// "sega" in any case: the built-in port switcher, switcher_exit registered.
// Any other name: a registered built-in driver of that name (without regard to
// case or to a directory part), entered with command 0, switcher_quit
// registered. A name that names no driver writes "Cannot read switcher driver
// %s\n" to the error stream and ends the program with status 0 through the
// termination hook. Returns true when a switcher was loaded.
bool load_switcher(const std::string& name);

// Adds a built-in switcher driver under a name (the "anaglyph" driver is
// registered from the start). A later entry of the same name replaces it.
void register_switcher_driver(const std::string& name, SwitcherEntry entry);
// The loaded driver's entry, or null for the built-in port switcher.
SwitcherEntry switcher_driver();

// How the program ends when no switcher driver can be loaded. The default writes
// nothing more and calls std::exit(0); the shell sets its own normal-termination path.
void set_switcher_termination_hook(void (*hook)(int status));

// The glove's output port and port image, given by the glove module when it is
// set up, so that a switcher on the same port shares the image (null: no glove).
void share_glove_port(const std::uint16_t* glove_output_port, std::uint8_t* glove_port_image);

// Read-outs: the switcher's port image, the eye value of the page now shown,
// the last port write (port and byte) and the number of port writes.
std::uint8_t switcher_port_image();
std::int16_t current_eye_value();
std::uint16_t last_switcher_port();
std::uint8_t last_switcher_output();
std::uint32_t switcher_output_count();

// The "anaglyph" driver's entry: command 0 asks the presenter for the red-cyan
// picture, command 1 ends it, command 2 keeps the shown page (result 0) since
// both eyes' pages are shown together; command 3 does nothing.
std::int16_t anaglyph_switcher(std::int16_t command, std::int16_t argument);
// True while the anaglyph driver is loaded and has not been told to quit.
bool anaglyph_active();

// Settings, state and the driver table back to the start (tests).
void reset_switcher();

}  // namespace kelvara
