// The PC's I/O port bus: byte reads and writes on 16-bit port numbers, with
// emulated devices attached to ranges of ports. Attached from the start: the
// interval timer (0x40 to 0x43, platform/clock.h) and the two serial ports'
// modem-control registers (0x3FC and 0x2FC, where shutter glasses are
// switched: a write is kept and reads back). Other devices attach themselves
// (the printer ports 0x378 to 0x37A for the glove, the game port 0x201 for the
// joystick). A port with nothing attached reads 0xFF and ignores writes.
//
// Every access takes the time of one bus cycle of the PC, 0.595 timer clocks:
// on the PC the glove's delays were tuned on, 10000 reads of the timer's
// counter took 11900 counts of channel 0 in its square-wave mode, which counts
// down by two at every clock. Delays counted in port reads so last as long as
// they did there: on the virtual clock time advances by it, in real time the
// access waits for it.
//
// Attaching and detaching happen in the main program while no interrupt
// handler uses the bus; accesses may come from the main program and from the
// timer interrupt. This module knows nothing of what the devices mean.
#pragma once

#include <cstdint>

namespace kelvara {

// Timer clocks per bus cycle, in thousandths.
constexpr std::uint32_t PORT_CYCLE_CLOCKS_X1000 = 595;

struct PortDevice {
    std::uint8_t (*read)(void* context, std::uint16_t port) = nullptr;     // null: reads 0xFF
    void (*write)(void* context, std::uint16_t port, std::uint8_t value) = nullptr;  // null: ignored
    void* context = nullptr;
};

// Attaches a device to ports first..last (inclusive), replacing whatever was
// attached there. At most 32 devices are attached at once; false beyond that
// or for first > last.
bool attach_ports(std::uint16_t first, std::uint16_t last, const PortDevice& device);
// Leaves ports first..last with nothing attached.
void detach_ports(std::uint16_t first, std::uint16_t last);

std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);

// Accesses since the last reset (tests and calibration read-outs).
std::uint64_t port_access_count();
// The last byte written to a port, whatever is attached (0 before any write).
std::uint8_t port_last_written(std::uint16_t port);

// Detaches every device, attaches the timer and the modem-control registers
// again, clears the counts (tests).
void reset_ports();

}  // namespace kelvara
