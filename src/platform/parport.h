// A real parallel port behind the printer ports of the I/O port bus: with
// `--parport /dev/parportN` the ports 0x378 (data), 0x379 (status) and 0x37A
// (control) are those of the host's port, through Linux's ppdev driver
// (PPCLAIM once, then PPWDATA / PPRSTATUS / PPWCONTROL / PPRCONTROL / PPRDATA
// for every access), so that a Power Glove wired to the PC's printer port
// works as it did on the old machine. Nothing here is used without the option:
// without it no real hardware is touched.
//
// The accesses come from the timer interrupt (the glove sampler) and from the
// main program; the bus serialises them. This module knows nothing of what is
// wired to the port. docs/glove.md tells how to wire the glove and how to give
// the user access to the device.
#pragma once

#include <cstdint>
#include <string>

namespace kelvara {

// The printer ports the host port stands behind.
constexpr std::uint16_t PRINTER_DATA_PORT = 0x378;
constexpr std::uint16_t PRINTER_STATUS_PORT = 0x379;
constexpr std::uint16_t PRINTER_CONTROL_PORT = 0x37A;

// Opens and claims the device (a path under /dev naming a parallel-port
// device) and attaches it to the printer ports. False with a message in
// `error` when the device cannot be opened or claimed; nothing is attached then.
bool open_parport(const std::string& device, std::string& error);
// Detaches the ports, releases and closes the device (registered for exit).
void close_parport();
bool parport_open();

// Closes the device if open (tests).
void reset_parport();

}  // namespace kelvara
