// The stereo switcher driven by the timer interrupt: which page each field
// shows, the glasses' port bits, the shown-field flags, switcher drivers, the
// shared port image with the glove, and loading by name.
#include "devices/switcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/timer.h"
#include "platform/clock.h"
#include "platform/stereo_present.h"
#include "render/recording_driver.h"

namespace kelvara {
namespace {

using testing_support::install_recording_driver;
using testing_support::RecordingDriver;

// Runs the switcher without hardware: a recording video driver logs page changes, the virtual
// clock raises the timer interrupts, and accessors read back the port byte and flags. The field
// tests go through start_glasses, advance a counted number of interrupts so that switch_field runs
// with each phase, then compare the log. The remaining tests call the loading, port-writing and
// exit routines directly, without a timer. The hooks and the test driver are plain functions, so
// what they receive is kept in globals that SetUp clears.
std::vector<ExitRoutine> g_registered;
void record_exit_routine(ExitRoutine routine) { g_registered.push_back(routine); }

std::vector<std::pair<int, int>> g_commands;  // (command, argument) given to the test driver
std::int16_t g_command2_result = 1;
// The reply to command 2 decides who changes the page: 1 lets the switcher show the eye's page, 0
// leaves the display alone. Other commands are logged and get 0.
std::int16_t test_driver(std::int16_t command, std::int16_t argument) {
    g_commands.emplace_back(command, argument);
    return command == 2 ? g_command2_result : 0;
}

// Rests at -1 because the expected exit status is 0; a hook that was not called must look
// different.
int g_terminated = -1;
void record_termination(int status) { g_terminated = status; }

class SwitcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_timer();
        reset_clock();
        reset_video_driver();
        reset_switcher();
        reset_stereo_present();
        // In virtual mode interrupts come only when a test advances the clock, which is what makes
        // the exact counts below possible.
        set_clock_mode(ClockMode::VIRTUAL);
        g_registered.clear();
        g_commands.clear();
        g_command2_result = 1;
        g_terminated = -1;
    }
    void TearDown() override {
        stop_timer();
        reset_timer();
        reset_clock();
        reset_video_driver();
        reset_switcher();
        reset_stereo_present();
    }

    // The built-in switcher on a 70 Hz display: two interrupts per field.
    RecordingDriver* start_glasses(unsigned hz = 70) {
        // The display must be in place before start_timer, which locks the interrupt rate to its
        // retrace: 70 Hz gives two interrupts per field, 100 Hz only one.
        RecordingDriver* d = install_recording_driver(4, hz);
        left_show_page = 2;
        right_show_page = 3;
        start_timer(switch_field, nullptr, TIMER_PLAIN_RATE);
        // Drops what was logged during setup, so the "show" entries come from interrupts alone.
        d->clear_log();
        return d;
    }
};

TEST_F(SwitcherTest, FirstFieldShowsTheLeftPageAndMarksItAtItsEnd) {
    RecordingDriver* d = start_glasses();
    advance_virtual_ticks(2);  // the out-of-step first interrupt, then phase 1
    EXPECT_EQ(d->log_of("show"), std::vector<std::string>{"show 2"});
    EXPECT_EQ(shown_field_flags.load(), 0);  // recorded only at the field's end
    advance_virtual_ticks(1);  // phase 0
    // The left eye sets 2 and the right eye 1, so the flags read 3 once both pages have had a full
    // field.
    EXPECT_EQ(shown_field_flags.load(), 2);
    EXPECT_EQ(switcher_port_image(), 0x30);
    EXPECT_EQ(last_switcher_port(), 0x3FC);
}

TEST_F(SwitcherTest, FieldsAlternateBetweenTheEyes) {
    RecordingDriver* d = start_glasses();
    std::vector<int> images;
    // Takes the out-of-step interrupt separately, so that each pass of the loop covers one whole
    // field, phase 1 then phase 0.
    advance_virtual_ticks(1);
    for (int field = 0; field < 4; ++field) {
        advance_virtual_ticks(2);
        images.push_back(switcher_port_image());
    }
    EXPECT_EQ(d->log_of("show"), (std::vector<std::string>{"show 2", "show 3", "show 2", "show 3"}));
    EXPECT_EQ(images, (std::vector<int>{0x30, 0x20, 0x30, 0x20}));
    EXPECT_EQ(shown_field_flags.load(), 3);
}

TEST_F(SwitcherTest, OneInterruptPerFieldNeverSwitchesEyes) {
    RecordingDriver* d = start_glasses(100);
    ASSERT_EQ(interrupts_per_field(), 1);
    // Phases count down from interrupts per field less one, so here they stay at 0 after the first
    // -1. The page change belongs to phase 1 and is never reached.
    advance_virtual_ticks(50);
    EXPECT_TRUE(d->log_of("show").empty());
    // The port keeps getting the start value 1 on the switcher's bits: 0 with the defaults.
    EXPECT_GT(switcher_output_count(), 40u);
    EXPECT_EQ(switcher_port_image(), 0);
    EXPECT_EQ(current_eye_value(), 1);
    EXPECT_EQ(shown_field_flags.load(), 0);
}

TEST_F(SwitcherTest, DriverThatDeclinesKeepsThePageButFollowsTheAlternation) {
    register_switcher_driver("glasses.drv", test_driver);
    ASSERT_TRUE(load_switcher("C:\\DRIVERS\\GLASSES.DRV"));
    ASSERT_FALSE(g_commands.empty());
    EXPECT_EQ(g_commands[0], std::make_pair(0, 0));  // command 0 right after loading
    g_commands.clear();
    g_command2_result = 0;
    RecordingDriver* d = start_glasses();
    advance_virtual_ticks(1 + 2 * 4);
    EXPECT_TRUE(d->log_of("show").empty());
    // Each field gives command 2 at phase 1 and command 3 at phase 0, both with the eye as
    // argument: 1 left, 0 right. The leading interrupt sends nothing, so nine interrupts make
    // eight commands.
    const std::vector<std::pair<int, int>> expected = {{2, 1}, {3, 1}, {2, 0}, {3, 0}, {2, 1}, {3, 1}, {2, 0}, {3, 0}};
    EXPECT_EQ(g_commands, expected);
    EXPECT_EQ(shown_field_flags.load(), 3);
    EXPECT_EQ(switcher_output_count(), 0u);  // a driver's glasses are not on the port
}

TEST_F(SwitcherTest, DriverThatAcceptsShowsTheEyePages) {
    register_switcher_driver("glasses.drv", test_driver);
    ASSERT_TRUE(load_switcher("glasses.drv"));
    RecordingDriver* d = start_glasses();
    advance_virtual_ticks(1 + 2 * 2);
    EXPECT_EQ(d->log_of("show"), (std::vector<std::string>{"show 2", "show 3"}));
}

TEST_F(SwitcherTest, SharedPortImageKeepsTheGlovesBits) {
    std::uint16_t glove_port = 0x378;
    std::uint8_t glove_image = 0x01;  // clock high, latch low
    share_glove_port(&glove_port, &glove_image);
    SwitcherSettings s;
    s.switcher_port = 0x378;
    set_switcher_settings(s);
    switcher_write(0x30);
    // The write goes through the shared address: the mask 0x30 replaces only those bits, and the
    // glove's 0x01 survives, giving 0x31.
    EXPECT_EQ(glove_image, 0x31);
    EXPECT_EQ(switcher_port_image(), 0x31);
    EXPECT_EQ(last_switcher_output(), 0x31);
    // The glove writes its own bits only (mask 0x03), as its port routine does.
    glove_image = static_cast<std::uint8_t>((0x02 & 0x03) | (glove_image & ~0x03));
    switcher_write(0x20);
    // The glove's write left 0x32; clearing the mask bits leaves 0x02, and adding 0x20 gives 0x22.
    EXPECT_EQ(glove_image, 0x22);
    switcher_write(0xFF);  // only the switcher's mask is taken from the value
    EXPECT_EQ(glove_image, 0x32);
}

TEST_F(SwitcherTest, DifferentPortsKeepSeparateImages) {
    std::uint16_t glove_port = 0x378;
    std::uint8_t glove_image = 0x03;
    share_glove_port(&glove_port, &glove_image);
    // The default port 0x3FC is not the glove's, so this write builds on the switcher's own image.
    switcher_write(0x20);
    EXPECT_EQ(glove_image, 0x03);
    EXPECT_EQ(switcher_port_image(), 0x20);
    EXPECT_EQ(last_switcher_port(), 0x3FC);
}

TEST_F(SwitcherTest, SegaInAnyCaseIsTheBuiltInSwitcher) {
    set_exit_routine_hook(record_exit_routine);
    for (const char* name : {"sega", "SEGA", "SeGa"}) {
        g_registered.clear();
        EXPECT_TRUE(load_switcher(name)) << name;
        // The built-in switcher has no driver function, so it registers switcher_exit, where a
        // loaded driver gets switcher_quit.
        EXPECT_EQ(switcher_driver(), nullptr);
        ASSERT_EQ(g_registered.size(), 1u);
        EXPECT_EQ(g_registered[0], switcher_exit);
    }
}

TEST_F(SwitcherTest, ExitWritesTheExitValue) {
    SwitcherSettings s;
    s.exit_value = 0x10;
    set_switcher_settings(s);
    switcher_write(0x30);
    switcher_exit();
    EXPECT_EQ(switcher_port_image(), 0x10);
}

TEST_F(SwitcherTest, UnknownDriverEndsTheProgram) {
    // The hook returns instead of ending the process, so load_switcher comes back with false and
    // the message can be checked.
    set_switcher_termination_hook(record_termination);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_switcher("nosuch.drv"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot read switcher driver nosuch.drv\n");
    EXPECT_EQ(g_terminated, 0);
}

TEST_F(SwitcherTest, LoadedDriverIsToldToQuit) {
    set_exit_routine_hook(record_exit_routine);
    register_switcher_driver("glasses.drv", test_driver);
    ASSERT_TRUE(load_switcher("glasses.drv"));
    ASSERT_EQ(g_registered.size(), 1u);
    EXPECT_EQ(g_registered[0], switcher_quit);
    // Forgets the command 0 sent on loading, leaving only the quit command 1.
    g_commands.clear();
    switcher_quit();
    EXPECT_EQ(g_commands, (std::vector<std::pair<int, int>>{{1, 0}}));
}

TEST_F(SwitcherTest, AnaglyphDriverTurnsTheRedCyanPictureOnAndOff) {
    ASSERT_TRUE(load_switcher("anaglyph"));
    EXPECT_TRUE(anaglyph_presentation());
    EXPECT_TRUE(anaglyph_active());
    switcher_quit();
    EXPECT_FALSE(anaglyph_presentation());
}

TEST_F(SwitcherTest, SwitchPortCommandsSetThePort) {
    set_switcher_port(0x2FC);
    switcher_write(0x30);
    EXPECT_EQ(last_switcher_port(), 0x2FC);
    EXPECT_EQ(switcher_settings().switcher_mask, 0x30);
}

}  // namespace
}  // namespace kelvara
