/*
 * Short argument lists go through the switch reader, and the checks look at what they leave in
 * shared module state: shell(), stereo_params, eye_settings(), palette_option and the switcher
 * settings. That state outlives a read, so the fixture resets the modules before and after each
 * test, and a test calls reset() itself between cases that must not see each other's results.
 * Where a test sets a field first, or reads twice without a reset, the carried-over value is part
 * of what is checked.
 */
#include "app/shell_state.h"
#include "app/startup.h"
#include "devices/switcher.h"
#include "files/statements.h"
#include "render/stereo.h"
#include "devices/video_driver.h"

#include <gtest/gtest.h>

#include "reset_all.h"

namespace kelvara {
namespace {

class Switches : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { reset_all_modules(); }
    // Start-up step 9 over switches only (no file names).
    static void read(std::vector<std::string> args) { read_arguments(args, 0); }
};

TEST_F(Switches, LetterIsTheSecondCharacterInAnyCaseTheRestIgnored) {
    read({"-xyz"});
    EXPECT_EQ(shell().stereo_type, SWITCH);
    reset();
    read({"/r", "-H", "/B"});
    EXPECT_EQ(shell().swap_eyes, 1);
    EXPECT_EQ(shell().use_head_tracker, 1);
    EXPECT_EQ(palette_option, 1);
}

TEST_F(Switches, ValueSwitchesTakeTheNextArgument) {
    read({"-C", "my.cfg", "-E", "64", "/s", "1.5"});
    EXPECT_EQ(stereo_params.screen_distance, 0);  // "my.cfg" read as a number is 0
    EXPECT_EQ(stereo_params.eye_spacing, 64);
    // The scale is fixed point with 65536 as 1, so 1.5 becomes 1.5 x 65536 = 98304.
    EXPECT_EQ(stereo_params.world_scale, 98304);
    reset();
    // The value itself begins with a dash, yet it is taken as the number for -S and not as another
    // switch.
    read({"-S", "-0.75"});
    EXPECT_EQ(stereo_params.world_scale, -49152);  // rounded toward zero
    reset();
    read({"-C"});  // no value after it: the switch does nothing
    EXPECT_EQ(stereo_params.screen_distance, 600);
}

TEST_F(Switches, DepthSortFlags) {
    read({"-A", "-J"});
    EXPECT_EQ(shell().default_object_flags, 0x0102);
    // The flags are now 0x0503; -P clears the 0x0103 part and must leave 0x0400 alone.
    shell().default_object_flags |= 0x0001 | 0x0400;
    read({"-P"});
    EXPECT_EQ(shell().default_object_flags, 0x0400);
}

TEST_F(Switches, StereoPresets) {
    read({"-M"});
    EXPECT_EQ(shell().stereo_type, SPLIT);
    EXPECT_EQ(stereo_params.screen_distance, 200);
    EXPECT_EQ(stereo_params.convergence, 700);
    EXPECT_EQ(stereo_params.screen_width, 120);
    EXPECT_EQ(stereo_params.image_width, 160);
    // Edges are inclusive: 0 to 159 and 160 to 319 are 160 columns each, matching image_width.
    EXPECT_EQ(eye_settings(0).left, 0);
    EXPECT_EQ(eye_settings(0).right, 159);
    EXPECT_EQ(eye_settings(1).left, 160);
    EXPECT_EQ(eye_settings(1).right, 319);
    EXPECT_EQ(eye_settings(1).bottom, 100);
    EXPECT_EQ(eye_settings(1).mirror, 1);
    reset();
    read({"-W"});
    EXPECT_EQ(shell().stereo_type, SEPARATE);
    EXPECT_EQ(stereo_params.screen_distance, 50);
    EXPECT_EQ(stereo_params.convergence, 1200);
    EXPECT_EQ(stereo_params.screen_width, 115);
    EXPECT_EQ(stereo_params.image_width, 320);
}

TEST_F(Switches, SplitScreenKeepsAnEyeThatAStatementAlreadyGave) {
    EyeSettings& left = eye_settings(0);
    left.left = 0;  // a stereoleft statement read before the switch: the whole window
    left.right = 319;
    left.bottom = 199;
    read({"-M"});
    EXPECT_EQ(eye_settings(0).right, 319);
    EXPECT_EQ(eye_settings(0).bottom, 199);
    EXPECT_EQ(eye_settings(1).left, 160);  // the other eye still gets its half
    EXPECT_EQ(eye_settings(1).bottom, 100);
}

TEST_F(Switches, GloveIsAHandUnlessAPointerDeviceWasNamed) {
    read({"-G"});
    EXPECT_EQ(shell().use_glove, 1);
    EXPECT_EQ(shell().glove_is_hand, 1);
    reset();
    shell().glove_is_pointer = 1;  // a ptrdev statement was read
    read({"-g"});
    EXPECT_EQ(shell().use_glove, 1);
    EXPECT_EQ(shell().glove_is_hand, 0);
}

TEST_F(Switches, SerialPortSwitches) {
    read({"-2"});
    EXPECT_EQ(switcher_settings().switcher_port, 0x2FC);
    // No reset in between: the later switch replaces the port chosen by the earlier one.
    read({"/1"});
    EXPECT_EQ(switcher_settings().switcher_port, 0x3FC);
}

TEST_F(Switches, UnknownLettersAndLoneSlashesAreIgnored) {
    // The lone "/" and "-" have no second character, so there is no letter to look up.
    read({"-Q", "/", "-"});
    EXPECT_EQ(shell().stereo_type, OFF);
    EXPECT_EQ(shell().default_object_flags, 0);
}

}  // namespace
}  // namespace kelvara
