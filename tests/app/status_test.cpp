// The status box lines with and without a joystick, the world-count sentence
// with its singulars, and the centring of a line.
#include "app/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell_state.h"
#include "devices/joystick.h"
#include "fake_game_port.h"
#include "platform/ports.h"
#include "render/view.h"
#include "world/object.h"
#include "world/split.h"

namespace kelvara {
namespace {

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        reset_joystick();
        reset_ports();
        reset_shell_state();
        reset_splits();
        reset_objects();
    }

    static View sample_view() {
        View v;
        v.x = 12;
        v.y = -340;
        v.z = 5600;
        v.pan = -98304;         // -1.5 degrees: shown as -1
        v.tilt = 45 * 65536 + 58982;  // 45.9 degrees: 45
        v.roll = 270 * 65536;
        v.zoom = 0x48000;       // 4.5: 4
        v.hither = 10;
        v.yon = 100000;
        return v;
    }
};

TEST_F(StatusTest, SixLinesCentredOnTheLongestWithoutAJoystick) {
    // The longest line after the first two is the angles' line, 35 characters
    // with its two closing blanks.
    const std::vector<std::string> expected = {
        "              STATUS",
        "",
        "    X = 12  Y = -340  Z = 5600",
        "Pan = -1   Tilt = 45   Roll = 270  ",
        "             Zoom = 4",
        "     Hither = 10  Yon = 100000",
    };
    // Without a joystick present the port is not touched.
    testing_support::FakeGamePort port;
    EXPECT_EQ(status_lines(sample_view()), expected);
    EXPECT_EQ(port.writes, 0);
    EXPECT_EQ(port.reads, 0);
}

TEST_F(StatusTest, SevenLinesWithAJoystickReadEachTime) {
    testing_support::FakeGamePort port;
    port.counts(200, 100, testing_support::FakeGamePort::NO_PULSE, testing_support::FakeGamePort::NO_PULSE);
    shell().joystick_flags = 1;
    joystick_init(main_joystick(), 0);
    joystick_set_scale(main_joystick(), 100);
    // Left of centre by 12 counts of a span of 400, and pulled back by 24 of 200.
    port.counts(188, 124, testing_support::FakeGamePort::NO_PULSE, testing_support::FakeGamePort::NO_PULSE);
    const int writes_before = port.writes;
    std::vector<std::string> lines = status_lines(sample_view());
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6], "         Joystick = -3,12");
    port.counts(200, 100, testing_support::FakeGamePort::NO_PULSE, testing_support::FakeGamePort::NO_PULSE);
    EXPECT_EQ(status_lines(sample_view())[6], "          Joystick = 0,0");
    EXPECT_EQ(port.writes - writes_before, 2);  // one reading each time the box is built
}

TEST_F(StatusTest, WideLinesSetTheWidth) {
    View v = sample_view();
    v.x = -2000000000;
    v.y = -2000000000;
    v.z = -2000000000;
    std::vector<std::string> lines = status_lines(v);
    EXPECT_EQ(lines[2], "X = -2000000000  Y = -2000000000  Z = -2000000000");
    EXPECT_EQ(lines[3], "       Pan = -1   Tilt = 45   Roll = 270  ");
}

TEST(CentreText, MovesRightByHalfTheSpareRoom) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* centred;
    };
    const Case cases[] = {
        {"ab", 6, "  ab"},
        {"abc", 6, " abc"},       // (6 - 3) / 2 = 1
        {"", 6, ""},               // empty texts stay empty
        {"abcdef", 6, "abcdef"},
        {"abcdefgh", 6, "abcdefgh"},  // longer than the width: unchanged
        {"x", 0, "x"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        centre_text(text, c.width);
        EXPECT_EQ(text, c.centred) << '"' << c.text << "\" in " << c.width;
    }
}

TEST(WorldCountsText, SingularOnlyForOne) {
    struct Case {
        WorldCounts counts;
        const char* text;
    };
    const Case cases[] = {
        {{1, 4, 1}, "1 object, 4 vertices, 1 polygon"},
        {{1, 1, 1}, "1 object, 1 vertice, 1 polygon"},
        {{0, 0, 0}, "0 objects, 0 vertices, 0 polygons"},
        {{2, 8, 2}, "2 objects, 8 vertices, 2 polygons"},
    };
    for (const Case& c : cases) EXPECT_EQ(world_counts_text(c.counts), c.text);
}

// A fixed object of one square (4 vertices, 1 polygon) at x, or of a triangle.
WorldObject* make_object(Coord x, int corners) {
    WorldObject* o = new_object(static_cast<int16_t>(corners), 1);
    for (int i = 0; i < corners; ++i) add_vertex(o, x + (i == 1 || i == 2 ? 10 : 0), i >= 2 ? 10 : 0, 0);
    Polygon* p = add_polygon(o, 0x11, static_cast<int16_t>(corners));
    for (int i = 0; i < corners; ++i) add_polygon_point(o, p, static_cast<int16_t>(i));
    finish_object(o);
    return o;
}

TEST_F(StatusTest, CountsEveryObjectOfTheTreeByItsCurrentRepresentation) {
    EXPECT_EQ(world_counts_text(count_world(nullptr)), "0 objects, 0 vertices, 0 polygons");
    init_splits(split_root());
    add_split(split_root(), 0, 0, 0, 1, 0, 0, 1);
    file_object_in_area(split_root(), make_object(-500, 4));
    file_object_in_area(split_root(), make_object(500, 3));
    WorldObject* on_plane = make_object(0, 4);
    add_to_split(split_root(), on_plane);
    WorldCounts counts = count_world(split_root());
    EXPECT_EQ(counts.objects, 3);
    EXPECT_EQ(counts.vertices, 11);
    EXPECT_EQ(counts.polygons, 3);

    // A second, smaller representation made current counts instead of the first.
    ASSERT_NE(add_representation(on_plane, 100, 2, 0), nullptr);
    add_vertex(on_plane, 0, 0, 0);
    counts = count_world(split_root());
    EXPECT_EQ(counts.vertices, 8);
    EXPECT_EQ(counts.polygons, 2);
}

}  // namespace
}  // namespace kelvara
