// The I/O port bus: what is attached from the start, ports with nothing
// attached, devices attached to ranges, and the time an access takes.
#include "platform/ports.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace kelvara {
namespace {

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_clock();
        reset_ports();
        set_clock_mode(ClockMode::VIRTUAL);
    }
    void TearDown() override {
        reset_ports();
        reset_clock();
    }
};

struct Recorder {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    std::uint8_t value = 0x42;
};

std::uint8_t recorder_read(void* context, std::uint16_t port) {
    return static_cast<std::uint8_t>(static_cast<Recorder*>(context)->value + (port & 0xF));
}
void recorder_write(void* context, std::uint16_t port, std::uint8_t value) {
    static_cast<Recorder*>(context)->writes.emplace_back(port, value);
}

TEST_F(PortsTest, PortsWithNothingAttachedReadAllOnes) {
    for (std::uint16_t port : {0x000, 0x201, 0x378, 0x379, 0xFFFF}) {
        port_out(port, 0x12);  // ignored, but remembered as written
        EXPECT_EQ(port_in(port), 0xFF) << port;
        EXPECT_EQ(port_last_written(port), 0x12) << port;
    }
}

TEST_F(PortsTest, DevicesAnswerTheirRangeUntilDetached) {
    Recorder printer;
    ASSERT_TRUE(attach_ports(0x378, 0x37A, PortDevice{recorder_read, recorder_write, &printer}));
    port_out(0x378, 0x03);
    port_out(0x37A, 0x0C);
    EXPECT_EQ(port_in(0x379), 0x42 + 9);
    EXPECT_EQ(port_in(0x37B), 0xFF);
    ASSERT_EQ(printer.writes.size(), 2u);
    EXPECT_EQ(printer.writes[1], (std::pair<std::uint16_t, std::uint8_t>{0x37A, 0x0C}));
    // A second device over part of the range takes those ports only.
    Recorder other;
    other.value = 0x10;
    ASSERT_TRUE(attach_ports(0x37A, 0x37A, PortDevice{recorder_read, nullptr, &other}));
    EXPECT_EQ(port_in(0x37A), 0x10 + 0xA);
    EXPECT_EQ(port_in(0x378), 0x42 + 8);
    detach_ports(0x378, 0x37A);
    EXPECT_EQ(port_in(0x378), 0xFF);
    EXPECT_EQ(port_in(0x37A), 0xFF);
    EXPECT_FALSE(attach_ports(0x10, 0x0F, PortDevice{}));
}

TEST_F(PortsTest, ModemControlRegistersKeepWhatWasWritten) {
    port_out(0x3FC, 0x30);
    port_out(0x2FC, 0x20);
    EXPECT_EQ(port_in(0x3FC), 0x30);
    EXPECT_EQ(port_in(0x2FC), 0x20);
}

TEST_F(PortsTest, TheTimerIsOnItsPorts) {
    port_out(0x43, 0x34);  // channel 0, mode 2
    port_out(0x40, 0x64);
    port_out(0x40, 0x19);  // 6500
    EXPECT_EQ(pit_reload(), 6500u);
    port_out(0x43, 0x00);  // latch
    const std::uint8_t low = port_in(0x40), high = port_in(0x40);
    const int count = low | high << 8;
    EXPECT_GT(count, 6490);
    EXPECT_LE(count, 6500);
}

TEST_F(PortsTest, EveryAccessTakesABusCycle) {
    // 10000 reads of the timer's counter took 11900 counts of channel 0 in its
    // square-wave mode (two counts a clock) on the PC the glove's delays were
    // measured on: 5950 clocks.
    const std::uint64_t start = clock_now();
    const std::uint64_t accesses = port_access_count();
    for (int i = 0; i < 10000; ++i) port_in(0x40);
    EXPECT_EQ(clock_now() - start, 5950u);
    EXPECT_EQ(port_access_count() - accesses, 10000u);

    port_out(0x43, 0x36);  // square wave, count 65536
    port_out(0x40, 0);
    port_out(0x40, 0);
    auto latched = [] {
        port_out(0x43, 0x00);
        const int low = port_in(0x40);
        return low | port_in(0x40) << 8;
    };
    const int first = latched();
    for (int i = 0; i < 10000; ++i) port_in(0x40);
    const int counts = (first - latched()) & 0xFFFF;
    EXPECT_NEAR(counts, 11900, 8);  // the reads plus the three accesses of a latched read
}

TEST_F(PortsTest, RealTimeAccessesWaitForTheirCycle) {
    set_clock_mode(ClockMode::REAL_TIME);
    const std::uint64_t start = clock_now();
    for (int i = 0; i < 2000; ++i) port_in(0x201);
    EXPECT_GE(clock_now() - start, 1189u);  // 2000 cycles of 0.595 clocks
}

}  // namespace
}  // namespace kelvara
