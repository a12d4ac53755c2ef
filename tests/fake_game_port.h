// Test support: a game port at 0x201 whose axes count exactly, whatever the
// clock does. After a write, read i (from 0) shows an axis bit as 1 while
// i <= that axis's count, so the count loop measures exactly the count; a
// count of NEVER_ENDS keeps the bit at 1 for ever, NO_PULSE never sets it.
// Buttons are the port's upper four bits as read (0 = pressed).
//
//   FakeGamePort port;             // attached at once, detached when it goes
//   port.count[0] = 200;           // first stick x
//   port.on_read = [&](int i) { if (i == 50) timer_interrupt_count++; };
#pragma once

#include <climits>
#include <cstdint>
#include <functional>

#include "platform/ports.h"

namespace kelvara::testing_support {

class FakeGamePort {
public:
    static constexpr int NEVER_ENDS = INT_MAX;
    static constexpr int NO_PULSE = -1;

    // Bits 0..3: first stick x, y, second stick x, y.
    int count[4] = {NO_PULSE, NO_PULSE, NO_PULSE, NO_PULSE};
    std::uint8_t button_bits = 0xF0;  // nothing pressed
    int writes = 0;
    long reads = 0;
    // Called at every read with its index since the last write (before the value is made).
    std::function<void(long index)> on_read;

    FakeGamePort() { attach_ports(0x201, 0x201, PortDevice{read, write, this}); }
    ~FakeGamePort() { detach_ports(0x201, 0x201); }
    FakeGamePort(const FakeGamePort&) = delete;
    FakeGamePort& operator=(const FakeGamePort&) = delete;

    // The four axes at once, first stick x and y, second stick x and y.
    void counts(int a, int b, int c, int d) {
        count[0] = a;
        count[1] = b;
        count[2] = c;
        count[3] = d;
    }

private:
    long since_write_ = 0;

    static std::uint8_t read(void* context, std::uint16_t) {
        FakeGamePort& p = *static_cast<FakeGamePort*>(context);
        ++p.reads;
        const long i = p.since_write_++;
        if (p.on_read) p.on_read(i);
        std::uint8_t v = p.button_bits & 0xF0;
        for (int bit = 0; bit < 4; ++bit)
            if (p.count[bit] == NEVER_ENDS || i <= p.count[bit]) v |= static_cast<std::uint8_t>(1 << bit);
        return v;
    }
    static void write(void* context, std::uint16_t, std::uint8_t) {
        FakeGamePort& p = *static_cast<FakeGamePort*>(context);
        ++p.writes;
        p.since_write_ = 0;
    }
};

}  // namespace kelvara::testing_support
