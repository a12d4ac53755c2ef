// Pointer devices: the built-in mouse over the emulated DOS mouse driver, the
// 3-D and 2-D reads with their changed flags, the two kinds of scaling, the
// start-up sequence of the screen mouse, and loadable drivers opened by bare
// name from the driver directory (a shared library the build makes).
#include "devices/pointer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "devices/memory_video.h"
#include "devices/timer.h"
#include "devices/video_driver.h"
#include "math/fixed.h"
#include "platform/mouse.h"
#include "reset_all.h"

namespace kelvara {
namespace {

// Bit 1 of the mouse's button mask. The other button pressed in these tests is bit 0, written as a
// plain 1.
constexpr int RIGHT = 2;

// Module state is reset before and after each test, so a device opened by one test is not left to
// the next.
class PointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_modules();
        ASSERT_TRUE(load_video_driver("vd256.gdv"));
        // Without a connected mouse the opens of "mouse" below would give null, as
        // NoMouseMeansNoDevice checks by disconnecting it again.
        mouse_connect(true);
    }
    // The environment belongs to the whole process, so a driver directory set by one test would
    // still be in force in the next.
    void TearDown() override {
        ::unsetenv("KELVARA_DRIVERS");
        reset_all_modules();
    }
};

// A driver of the test's own: whatever `raw` holds is the next 3-D reading.
PointerDriverInfo g_info{};
PointerReading g_raw{};
// False makes table_driver answer a 3-D read with null, which pointer_read takes as no new data.
bool g_new_data = true;
// A complete driver entry in one function. Whatever the command, the answer is the address of
// g_info, except for a 3-D read with nothing new. For a 3-D read the non-null result only says
// that the reading was filled in.
void* table_driver(uint16_t command, uintptr_t argument, uint16_t mode) {
    if (command == POINTER_READ && mode == POINTER_MODE_3D) {
        if (!g_new_data) return nullptr;
        // The driver interface passes the address of the caller's reading as an integer.
        PointerReading* r = reinterpret_cast<PointerReading*>(argument);
        *r = g_raw;
    }
    // The address of the global itself is handed out, so a test can change g_info after opening
    // and the device sees the change.
    return &g_info;
}

// Everything the driver answers from is set before the open, because the entry may be called
// during it. The globals outlive a test, so leftovers of an earlier one are cleared here as well.
PointerDevice* open_table_driver(PointerDriverInfo info) {
    g_info = info;
    clear_reading(&g_raw);
    g_new_data = true;
    return pointer_open_entry(POINTER_USE_3D, table_driver, "table");
}

TEST_F(PointerTest, TwoReadsWithoutMotionReportNothingNew) {
    PointerDevice* mouse = pointer_open(POINTER_USE_SCREEN_MOUSE, "mouse");
    ASSERT_NE(mouse, nullptr);
    PointerReading r;
    mouse_move_by(7, 0);
    EXPECT_EQ(pointer_read(mouse, &r), POINTER_POSITION_CHANGED);
    EXPECT_EQ(r.x, 7);
    EXPECT_EQ(r.dx, 7);
    EXPECT_EQ(pointer_read(mouse, &r), 0);
    // The reading stays as it was, deltas included: nothing replaced the stored one.
    EXPECT_EQ(r.x, 7);
    // The read without motion hands out a delta of 0, while the stored reading below still has the
    // 7 of the read before. Its returned flags are those of the latest read, so they are 0.
    EXPECT_EQ(r.dx, 0);
    PointerReading last;
    EXPECT_EQ(pointer_last_reading(mouse, &last), 0);
    EXPECT_EQ(last.dx, 7);
}

// The mouse counts y downwards and the device upwards, so a move of +5 reads as y = -5. With the
// right button held the same motion goes to z instead: +4 gives z = -4, and y keeps its -5.
TEST_F(PointerTest, RightButtonTurnsVerticalMotionIntoDepthAndIsNeverReported) {
    PointerDevice* mouse = pointer_open(POINTER_USE_SCREEN_MOUSE, "mouse");
    ASSERT_NE(mouse, nullptr);
    PointerReading r;
    mouse_move_by(0, 5);  // down the screen: y falls
    EXPECT_EQ(pointer_read(mouse, &r), POINTER_POSITION_CHANGED);
    EXPECT_EQ(r.y, -5);
    EXPECT_EQ(r.z, 0);
    mouse_set_buttons(RIGHT);
    mouse_move_by(0, 4);
    EXPECT_EQ(pointer_read(mouse, &r), POINTER_POSITION_CHANGED);  // no button change either
    EXPECT_EQ(r.y, -5);
    EXPECT_EQ(r.z, -4);
    EXPECT_EQ(r.buttons, 0);
    // Only bit 0 becomes visible, so the reported buttons go from 0 to 1 although the driver holds
    // 3.
    mouse_set_buttons(RIGHT | 1);
    EXPECT_EQ(pointer_read(mouse, &r), POINTER_BUTTONS_CHANGED);
    EXPECT_EQ(r.buttons, 1);
}

TEST_F(PointerTest, AQuickClickBetweenTwoReadsIsReportedOnce) {
    PointerDevice* mouse = pointer_open(POINTER_USE_SCREEN_MOUSE, "mouse");
    ASSERT_NE(mouse, nullptr);
    unsigned buttons = 0;
    // This read sets the state that the click below is compared with.
    pointer_read_2d(mouse, nullptr, nullptr, &buttons);
    // Press and release reach the driver together (one batch of window events).
    mouse_set_buttons(1);
    mouse_set_buttons(0);
    // Nothing is held any more, so the next read can know of the press only because it was
    // remembered. That read reports 1, the following one reports the release, and the third finds
    // no change.
    EXPECT_EQ(mouse_held_buttons(), 0);
    EXPECT_EQ(pointer_read_2d(mouse, nullptr, nullptr, &buttons), POINTER_BUTTONS_CHANGED);
    EXPECT_EQ(buttons, 1u);
    EXPECT_EQ(pointer_read_2d(mouse, nullptr, nullptr, &buttons), POINTER_BUTTONS_CHANGED);
    EXPECT_EQ(buttons, 0u);
    EXPECT_EQ(pointer_read_2d(mouse, nullptr, nullptr, &buttons), 0);
    // A button held over several reads is simply held.
    mouse_set_buttons(1);
    // The first read takes the change flag, and the second sees the same button without one.
    pointer_read_2d(mouse, nullptr, nullptr, &buttons);
    EXPECT_EQ(pointer_read_2d(mouse, nullptr, nullptr, &buttons), 0);
    EXPECT_EQ(buttons, 1u);
}

TEST_F(PointerTest, MouseAccumulatorsWrapAtSixteenBits) {
    PointerDevice* mouse = pointer_open(POINTER_USE_SCREEN_MOUSE, "mouse");
    PointerReading r;
    mouse_move_by(30000, 0);
    pointer_read(mouse, &r);
    mouse_move_by(30000, 0);
    pointer_read(mouse, &r);
    // Each move fits a signed 16-bit count, but their sum of 60000 is above 32767 and comes back
    // as -5536.
    EXPECT_EQ(r.x, 60000 - 65536);
}

TEST_F(PointerTest, TwoDimensionalPositionStopsAtTheEdgesAndIsRecentred) {
    PointerDevice* mouse = pointer_open(POINTER_USE_SCREEN_MOUSE, "mouse");
    ASSERT_NE(mouse, nullptr);
    // Start values that the first read must overwrite, so the expectations below cannot pass on
    // untouched variables.
    int x = -1, y = -1;
    unsigned buttons = 9;
    // Opened, the 2-D position is the middle of the driver's own range (640 x 480).
    mouse_move_by(0, 0);
    pointer_read_2d(mouse, &x, &y, &buttons);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    EXPECT_EQ(buttons, 0u);

    // A new range also moves the position to its middle, in whole numbers: 319 / 2 = 159 and 199 /
    // 2 = 99.
    pointer_set_2d_range(mouse, 319, 199);
    pointer_read_2d(mouse, &x, &y, nullptr);
    EXPECT_EQ(x, 159);
    EXPECT_EQ(y, 99);

    mouse_move_by(-500, -500);
    EXPECT_EQ(pointer_read_2d(mouse, &x, &y, nullptr), POINTER_POSITION_CHANGED);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // The flag follows the clamped position and not the raw motion: 0 - 3 is held at 0, so nothing
    // changed.
    mouse_move_by(-3, 0);  // already at the edge: no change
    EXPECT_EQ(pointer_read_2d(mouse, &x, &y, nullptr), 0);
    mouse_move_by(1000, 1000);
    pointer_read_2d(mouse, &x, &y, nullptr);
    EXPECT_EQ(x, 319);
    EXPECT_EQ(y, 199);
    // The 2-D read keeps the right button: menus read it.
    mouse_set_buttons(RIGHT);
    EXPECT_EQ(pointer_read_2d(mouse, nullptr, nullptr, &buttons), POINTER_BUTTONS_CHANGED);
    EXPECT_EQ(buttons, unsigned{RIGHT});
}

TEST_F(PointerTest, CentringTheMouseAlsoPutsTheHostPointerThere) {
    PointerDevice* mouse = pointer_open(POINTER_USE_SCREEN_MOUSE, "mouse");
    int x = 0, y = 0;
    // Opening the mouse has already left a position request. It is taken here so that the next one
    // can only come from the new range.
    ASSERT_TRUE(mouse_take_position_request(&x, &y));
    pointer_set_2d_range(mouse, 319, 199);
    ASSERT_TRUE(mouse_take_position_request(&x, &y));
    EXPECT_EQ(x, 159);
    EXPECT_EQ(y, 99);
    // The window then reports the host pointer where it is: no motion from that.
    mouse_move_to(159, 99);
    EXPECT_EQ(pointer_read_2d(mouse, &x, &y, nullptr), 0);
    // An absolute move arrives as the 2-D position itself, without any scaling.
    mouse_move_to(200, 20);
    pointer_read_2d(mouse, &x, &y, nullptr);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 20);
}

TEST_F(PointerTest, ScaleComesFromTheDriversResolutions) {
    PointerDriverInfo info{};
    info.x_resolution = 5 * 65536;
    info.y_resolution = 5 * 65536;
    info.z_resolution = -15 * 65536;
    info.ry_resolution = -30 * 65536;
    info.capabilities = POINTER_HAS_X | POINTER_HAS_Z | POINTER_HAS_RY;
    PointerDevice* d = open_table_driver(info);
    ASSERT_NE(d, nullptr);
    // Factors and resolutions are 16.16 fixed point, so 65536 is 1.0. The z factor 32768 is 0.5,
    // which turns the resolution of -15 into a scale of -7.5, stored as -15 * 32768.
    pointer_set_scale(d, 65536, 65536, 32768, 65536, 65536, 65536);
    EXPECT_EQ(d->x_scale, 5 * 65536);
    EXPECT_EQ(d->z_scale, -15 * 32768);
    EXPECT_EQ(d->ry_scale, -30 * 65536);
    g_raw.x = 3;
    g_raw.y = 99;           // no y capability: reads 0
    g_raw.z = 1;
    g_raw.ry = 2 * 65536;   // two roll steps
    PointerReading r;
    EXPECT_EQ(pointer_read(d, &r), POINTER_POSITION_CHANGED | POINTER_ROTATION_CHANGED);
    EXPECT_EQ(r.x, 15);
    EXPECT_EQ(r.y, 0);
    // Half up means towards plus infinity: -7.5 + 0.5 = -7, not -8.
    EXPECT_EQ(r.z, -7);  // -7.5 rounds half up
    // Raw 2.0 times the scale of -30.0. The reading before was all zero, so the delta equals the
    // value.
    EXPECT_EQ(r.ry, -60 * 65536);
    EXPECT_EQ(r.dry, -60 * 65536);
}

TEST_F(PointerTest, RangeScaleMapsTheRawSpanOntoTwiceTheFactor) {
    PointerDevice* mouse = pointer_open(POINTER_USE_SCREEN_MOUSE, "mouse");
    ASSERT_NE(mouse, nullptr);
    // A factor of 1000 maps the raw span onto -1000 to 1000. For x, 2000 / 640 = 3.125, which is
    // 204800 in 16.16; for y and z, 2000 / 400 = 5.0, which is 327680.
    pointer_set_range_scale(mouse, 1000, 1000, 1000);
    // 1000 x 2^17 / 640 and 1000 x 2^17 / 400; offsets (min - max) / 2.
    EXPECT_EQ(mouse->x_scale, 204800);
    EXPECT_EQ(mouse->y_scale, 327680);
    EXPECT_EQ(mouse->z_scale, 327680);
    EXPECT_EQ(mouse->x_offset, -320);
    EXPECT_EQ(mouse->y_offset, -200);
    struct Case {
        int move;
        int32_t x;
    };
    // ((raw - 320) x 3.125), rounded half up.
    for (const Case& c : {Case{1, -997}, Case{1, -994}, Case{318, 0}, Case{-640, -2000}}) {
        // The moves add up, so raw x goes 1, 2, 320, -320. For the first, -319 x 3.125 = -996.875
        // gives -997. The last lies outside the raw span and is not clamped: -640 x 3.125 = -2000.
        mouse_move_by(c.move, 0);
        PointerReading r;
        pointer_read(mouse, &r);
        EXPECT_EQ(r.x, c.x) << c.move;
    }
}

TEST_F(PointerTest, TwoDimensionalDeviceTakesItsDepthRangeFromY) {
    PointerDriverInfo info{};
    info.x_max = info.y_max = 100;
    info.x_min = info.y_min = -100;
    info.z_max = 10;
    info.z_min = -10;
    info.device_code = 2;
    PointerDevice* d = open_table_driver(info);
    pointer_set_range_scale(d, 100, 100, 100);
    EXPECT_EQ(d->z_scale, d->y_scale);
    // This is y's offset, (-100 - 100) / 2. The device's own z range would give -10.
    EXPECT_EQ(d->z_offset, -100);
    // The device still refers to g_info, so the new code takes effect without reopening. Now z
    // uses its own span of 20 and the scale becomes 10.0 in 16.16.
    g_info.device_code = 3;
    pointer_set_range_scale(d, 100, 100, 100);
    EXPECT_EQ(d->z_scale, 100 * 131072 / 20);
}

TEST_F(PointerTest, ChangedFlagsOnlyForWhatTheDeviceCanReport) {
    PointerDriverInfo info{};
    info.capabilities = POINTER_HAS_GESTURE | POINTER_HAS_FLEX;
    info.flex_count = 2;
    PointerDevice* d = open_table_driver(info);
    PointerReading r;
    g_raw.keys = 5;       // no keys capability
    // With a count of 2 only flex[0] and flex[1] are compared.
    g_raw.flex[2] = 40;   // past the flex count
    EXPECT_EQ(pointer_read(d, &r), 0);
    g_raw.gesture = 6;
    g_raw.flex[1] = 80;
    EXPECT_EQ(pointer_read(d, &r), POINTER_GESTURE_CHANGED | POINTER_FLEX_CHANGED);
    EXPECT_EQ(r.changed, POINTER_GESTURE_CHANGED | POINTER_FLEX_CHANGED);
    // The reading argument may be null when only the flags are wanted.
    EXPECT_EQ(pointer_last_reading(d, nullptr), POINTER_GESTURE_CHANGED | POINTER_FLEX_CHANGED);
    // No new data: the last reading with no changed flags and no valid matrix.
    g_new_data = false;
    // Set beforehand so that the 0 expected below must have been written by the read.
    r.matrix_valid = 1;
    EXPECT_EQ(pointer_read(d, &r), 0);
    EXPECT_EQ(r.gesture, 6);
    EXPECT_EQ(r.flex[1], 80);
    EXPECT_EQ(r.changed, 0);
    EXPECT_EQ(r.matrix_valid, 0);
    // The read without data also cleared the stored flags, not just those in the caller's copy.
    EXPECT_EQ(pointer_last_reading(d, nullptr), 0);
}

TEST_F(PointerTest, NullDevicesAndReadingsReadNothing) {
    PointerReading r;
    int x = 5;
    EXPECT_EQ(pointer_read(nullptr, &r), 0);
    EXPECT_EQ(pointer_read_2d(nullptr, &x, nullptr, nullptr), 0);
    // A failed 2-D read leaves the caller's variables alone.
    EXPECT_EQ(x, 5);
    PointerDevice* mouse = pointer_open(POINTER_USE_SCREEN_MOUSE, "mouse");
    EXPECT_EQ(pointer_read(mouse, nullptr), 0);
    // A device without the 2-D capability is not a screen pointer.
    PointerDevice* d = open_table_driver(PointerDriverInfo{});
    EXPECT_EQ(pointer_read_2d(d, &x, nullptr, nullptr), 0);
    EXPECT_EQ(pointer_last_reading(nullptr, &r), 0);
}

TEST_F(PointerTest, ClearedReadingHoldsOnlyAnIdentityRotation) {
    PointerReading r;
    // Filled with a non-zero pattern, so a field that clear_reading skipped would show up below.
    std::memset(&r, 0x5A, sizeof r);
    clear_reading(&r);
    Matrix m;
    reading_matrix(r, m);
    // Rows 0 to 2 are the rotation and row 3 is the translation, where row == col cannot hold, so
    // zeros are expected there.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) EXPECT_EQ(m[row][col], row == col ? FRACT29_ONE : 0) << row << col;
    const int32_t x = r.x;
    const int gesture = r.gesture, changed = r.changed;
    EXPECT_EQ(x, 0);
    EXPECT_EQ(gesture, 0);
    EXPECT_EQ(changed, 0);
}

TEST_F(PointerTest, NoMouseMeansNoDevice) {
    mouse_connect(false);
    EXPECT_EQ(pointer_open(POINTER_USE_SCREEN_MOUSE, "MOUSE"), nullptr);
    EXPECT_EQ(open_screen_mouse("mouse"), nullptr);
    EXPECT_EQ(pointer_open(POINTER_USE_SCREEN_MOUSE, nullptr), nullptr);
}

TEST_F(PointerTest, ScreenMouseStartsCentredOnTheScreenAndClosesAtExit) {
    std::vector<ExitRoutine> routines;
    // The hook lambda captures nothing, and a static local can be used in it without a capture.
    static std::vector<ExitRoutine>* registered;
    registered = &routines;
    set_exit_routine_hook([](ExitRoutine r) { registered->push_back(r); });
    PointerDevice* mouse = open_screen_mouse("Mouse");
    ASSERT_NE(mouse, nullptr);
    // The largest coordinates are the screen size less one, where a mouse opened by pointer_open
    // alone starts with the driver's 640 x 480 range.
    EXPECT_EQ(mouse->info->max_2d_x, 319);
    EXPECT_EQ(mouse->info->max_2d_y, 199);
    int x = 0, y = 0;
    EXPECT_EQ(pointer_read_2d(mouse, &x, &y, nullptr), 0);  // settled: no change left over
    EXPECT_EQ(x, 159);
    EXPECT_EQ(y, 99);
    PointerReading r;
    EXPECT_EQ(pointer_read(mouse, &r), 0);
    // Opening registers exactly one exit routine. It is only counted here, not run.
    EXPECT_EQ(routines.size(), 1u);
}

// ---- Loadable drivers ---------------------------------------------------------------------

int* driver_counter(const char* name) {
    // RTLD_NOLOAD finds the library only if it is already loaded, so the counter belongs to the
    // copy the device code opened. Null means that no such copy is there.
    void* handle = ::dlopen(KELVARA_TEST_DRIVER_DIR "/test_pointer_driver.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    int* counter = static_cast<int*>(::dlsym(handle, name));
    ::dlclose(handle);
    // The dlclose above gives back only the reference taken here. The pointer is valid for as long
    // as something else keeps the library loaded.
    return counter;
}

TEST_F(PointerTest, LoadableDriverIsOpenedFromTheDriverDirectoryAndReadThroughItsEntry) {
    ::setenv("KELVARA_DRIVERS", KELVARA_TEST_DRIVER_DIR, 1);
    // The name in capitals must find the file test_pointer_driver.so, whose name is in lower case.
    PointerDevice* d = open_3d_pointer("TEST_POINTER_DRIVER.SO", 65536, 65536, 65536, 0, 0, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->info->name, "Test Pointer Driver");
    int* reads = driver_counter("test_driver_reads");
    ASSERT_NE(reads, nullptr);
    // Counts are compared with earlier values and not with fixed numbers, since the counter may
    // have run on before this point.
    const int before = *reads;
    PointerReading r;
    const int flags = pointer_read(d, &r);
    EXPECT_EQ(*reads, before + 1);
    EXPECT_EQ(r.x, 2 * *reads);  // raw x is the read count, at 2 units a count
    EXPECT_EQ(r.y, -3);
    EXPECT_NE(flags & POINTER_POSITION_CHANGED, 0);
    const int quits = *driver_counter("test_driver_quits");
    pointer_close(d);
    EXPECT_EQ(*driver_counter("test_driver_quits"), quits + 1);
    // A driver that reports no device opens nothing.
    EXPECT_EQ(pointer_open(POINTER_USE_HEAD_TRACKER, "test_pointer_driver.so"), nullptr);
}

TEST_F(PointerTest, DriverNamesReachNothingOutsideTheDriverDirectory) {
    ::setenv("KELVARA_DRIVERS", KELVARA_TEST_DRIVER_DIR, 1);
    // The same file opens by its bare name in the test above, so it is the path that is refused
    // here, not the library.
    const std::string full = KELVARA_TEST_DRIVER_DIR "/test_pointer_driver.so";
    for (const std::string& name : {full, std::string("../test-drivers/test_pointer_driver.so"),
                                    std::string("sub\\test_pointer_driver.so"), std::string(".."),
                                    std::string("")}) {
        // Captured anew for each name, so a message is matched to the name that caused it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(pointer_open(POINTER_USE_3D, name.c_str()), nullptr) << name;
        const std::string said = testing::internal::GetCapturedStderr();
        // Only names with a slash or backslash must be refused with a message; for ".." and the
        // empty name it is enough that nothing opens.
        if (name.find_first_of("/\\") != std::string::npos) {
            EXPECT_NE(said.find("refused"), std::string::npos) << name << ": " << said;
        }
    }
    // A name that is not there opens nothing, quietly.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pointer_open(POINTER_USE_3D, "logitech.drv"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kelvara
