/*
 * Runs PLG text through load_plg_object or load_plg_multires, then reads the built object back
 * through accessors or saves it and compares the text. A load answers through its pointer and
 * through plg_error(): null with error 0 is the normal end of the file, null with a negative code
 * is a refusal. Scale, shift, sort type and surface map are set by separate calls before a load
 * and act on what it builds, so the fixture calls reset_plg() around each test. Loaded objects are
 * registered with the fixture, which deletes them before it resets the object state.
 */
#include "files/plg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_state.h"
#include "math/matrix.h"
#include "platform/dos_file.h"
#include "world/object.h"

namespace kelvara {
namespace {

// The header line is name, vertex count and polygon count. A polygon line is colour, corner count,
// then that many vertex indices counted from 0.
const char* SQUARE =
    "# a square of side 100\n"
    "square 4 1\n"
    "0 0 0\n"
    "100 0 0\n"
    "100 100 0\n"
    "0 100 0\n"
    "0x11 4 0 1 2 3\n";

// Three objects in one file, no "#MULTI".
const char* THREE =
    "big_900 3 1\n"
    "0 0 0\n10 0 0\n0 10 0\n"
    "1 3 0 1 2\n"
    "\n# between objects\n"
    "mid_500 3 1\n"
    "0 0 0\n20 0 0\n0 20 0\n"
    "2 3 0 1 2\n"
    "low_100 3 1\n"
    "0 0 0\n30 0 0\n0 30 0\n"
    "3 3 0 1 2\n";

std::unique_ptr<DataFile> text(const std::string& s) { return DataFile::from_bytes(s); }

// Collects the thresholds in link order, so the expected vectors check the order of the list,
// largest threshold first, as well as its values.
std::vector<std::int32_t> rep_sizes(const WorldObject* object) {
    std::vector<std::int32_t> sizes;
    for (const ObjectRep* r = object->reps; r; r = r->next) sizes.push_back(r->size);
    return sizes;
}

// Equality compares the indices in order, so the same corners in another sequence count as a
// different polygon.
struct Corners {
    SurfaceColor color;
    std::vector<std::int16_t> indices;
    bool operator==(const Corners&) const = default;
};

// Asks twice: the first call, with no buffer and room for 0, yields the corner count, and the
// second fills a vector resized to exactly that count.
Corners polygon(const WorldObject* object, std::int16_t i) {
    Corners c{};
    std::int16_t n = 0;
    get_polygon_info(object, i, &c.color, &n, nullptr, 0);
    c.indices.resize(static_cast<std::size_t>(n));
    get_polygon_info(object, i, nullptr, nullptr, c.indices.data(), n);
    return c;
}

// (vertex count, polygon count) of the current representation.
std::pair<int, int> counts(const WorldObject* object) {
    // The getter writes 16-bit values. Returning them as int gives the same pair type as
    // std::make_pair(4, 1), which the tests compare against.
    std::int16_t nv = 0, np = 0;
    get_object_counts(object, &nv, &np);
    return {nv, np};
}

// These are world positions. For an object that has not been placed they equal the file's
// coordinates after scale and shift; after place_object they include the move.
std::vector<Coord> vertex(const WorldObject* object, std::int16_t i) {
    Coord x = 0, y = 0, z = 0;
    get_vertex_world(object, i, &x, &y, &z);
    return {x, y, z};
}

// Writes to a temporary file because the writer takes a C stream. The rewind is required: after
// writing, the position is at the end, and C demands a reposition before the same stream is read.
std::string saved_text(const WorldObject* object) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(save_plg_object(object, f), 0);
    std::rewind(f);
    std::string out;
    // An int, not a char, so that EOF stays distinct from every byte value.
    int c;
    while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
    std::fclose(f);
    return out;
}

// Owns the objects a test loads, so a test that stops early at an ASSERT still has them deleted in
// TearDown.
class PlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_shell_state();
        reset_objects();
        reset_plg();
    }
    // The objects go first, while the state they were created under is still in place; the resets
    // follow.
    void TearDown() override {
        for (WorldObject* o : owned_) delete_object(o);
        reset_plg();
        reset_objects();
    }
    // Takes null as well and returns its argument, so it can wrap a load directly and the ASSERT
    // on the result comes afterwards.
    WorldObject* keep(WorldObject* o) {
        if (o) owned_.push_back(o);
        return o;
    }
    std::vector<WorldObject*> owned_;
};

// Loads twice from the same file: the first call takes the only object, the second meets the end
// where a header would start.
TEST_F(PlgTest, ReadsTheSquare) {
    auto f = text(SQUARE);
    WorldObject* o = keep(load_plg_object(*f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(plg_error(), 0);
    EXPECT_EQ(counts(o), std::make_pair(4, 1));
    EXPECT_EQ(vertex(o, 2), (std::vector<Coord>{100, 100, 0}));
    EXPECT_EQ(polygon(o, 0), (Corners{0x11, {0, 1, 2, 3}}));
    EXPECT_EQ(get_rep_size(o), 0);
    EXPECT_GT(o->radius, 0) << "finish_object gave the bounding sphere";
    EXPECT_EQ(load_plg_object(*f), nullptr);
    EXPECT_EQ(plg_error(), 0) << "the end of the file where a header is expected is no error";
}

TEST_F(PlgTest, ThreeObjectsOneByOne) {
    auto f = text(THREE);
    // The x of vertex 1 is 10, 20 or 30 in the three objects, so it tells which one was read and
    // proves they come in file order.
    for (Coord edge : {10, 20, 30}) {
        WorldObject* o = keep(load_plg_object(*f));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(vertex(o, 1)[0], edge);
        EXPECT_EQ(rep_sizes(o), std::vector<std::int32_t>{0}) << "no #MULTI: no threshold from the name";
    }
    EXPECT_EQ(load_plg_object(*f), nullptr);
    EXPECT_EQ(plg_error(), 0);
}

TEST_F(PlgTest, ThreeObjectsAsOneMultiResolutionObject) {
    auto f = text(THREE);
    WorldObject* o = keep(load_plg_multires(*f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(plg_error(), 0);
    // The first has threshold 0 (no #MULTI); the others take theirs from their names.
    EXPECT_EQ(rep_sizes(o), (std::vector<std::int32_t>{500, 100, 0}));
    // Size 600 reaches the threshold 500, whose edge is 20. Size 50 is below 100 as well, so it
    // falls through to threshold 0, the first object in the file, with edge 10.
    select_representation_for_size(o, 600);
    EXPECT_EQ(vertex(o, 1)[0], 20);
    select_representation_for_size(o, 50);
    EXPECT_EQ(vertex(o, 1)[0], 10);
}

// The mark takes effect even in text that is otherwise skipped as a comment. The first object then
// gets 900 from its name in place of 0.
TEST_F(PlgTest, MultiMarkInsideACommentLine) {
    auto f = text(std::string("# written by a tool #MULTI\n") + THREE);
    WorldObject* o = keep(load_plg_multires(*f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(rep_sizes(o), (std::vector<std::int32_t>{900, 500, 100}));
}

// The mark stands behind the counts of the object it affects, so it has to be noticed before that
// object's threshold is decided.
TEST_F(PlgTest, MultiMarkOnTheHeaderLineCounts) {
    auto f = text("cube_250 3 1 #MULTI\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2\n");
    WorldObject* o = keep(load_plg_object(*f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(get_rep_size(o), 250);
}

// Differs from load_plg_multires, which also names the later representations: read singly, the
// second object keeps 0 although it is called mid_500.
TEST_F(PlgTest, MultiFileReadObjectByObject) {
    auto f = text(std::string("#MULTI\n") + THREE);
    WorldObject* first = keep(load_plg_object(*f));
    WorldObject* second = keep(load_plg_object(*f));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(get_rep_size(first), 900) << "only the first takes a threshold from its name";
    EXPECT_EQ(get_rep_size(second), 0);
}

TEST_F(PlgTest, ThresholdsFromNames) {
    struct Case { const char* name; std::int32_t threshold; };
    // The number is read directly behind the first underscore and ends at the first character that
    // does not fit. In "part_2000_lod" the last underscore would lead to "lod" and give 0;
    // "word_abc" has no digits there, so it gives 0.
    const Case cases[] = {
        {"part_2000_lod", 2000}, {"plain", 0}, {"neg_-30", -30}, {"word_abc", 0}, {"_75", 75},
    };
    for (const Case& c : cases) {
        auto f = text(std::string("#MULTI\n") + c.name + " 3 1\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2\n");
        WorldObject* o = keep(load_plg_object(*f));
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_EQ(get_rep_size(o), c.threshold) << c.name;
    }
}

// The code tells how far the reader came: -1 and -2 belong to the header, -4 and -5 to the
// vertices, -6, -8 and -9 to the polygons. Running out of lines has its own code, -4 or -6, apart
// from a line that is present but malformed.
TEST_F(PlgTest, ErrorCodes) {
    const std::string tri = "0 0 0\n1 0 0\n0 1 0\n";
    struct Case { std::string file; std::int16_t error; const char* what; };
    // Values beyond 16 bits must be refused before they are narrowed. The index 65538 would become
    // 65538 - 65536 = 2, a valid vertex of this triangle, and the polygon would be accepted with
    // the wrong corner.
    const std::vector<Case> cases = {
        {"tri 3\n" + tri, -1, "header with two items"},
        {"   \n", -1, "blank-only line where a header is expected"},
        {"tri x 1\n", -1, "header count not a number"},
        {std::string(100, 'n') + " 3 1\n" + tri + "1 3 0 1 2\n", -1, "name longer than 99"},
        {"tri " + std::string(1000, '3') + " 1\n", -1, "header longer than 999"},
        {"tri 3 0\n" + tri, -2, "header with 0 polygons"},
        {"tri 0 1\n", -2, "header with 0 vertices"},
        {"tri -3 1\n", -2, "negative vertex count"},
        {"tri 40000 1\n", -2, "vertex count beyond 16 bits"},
        {"tri 3 1\n0 0 0\n1 0 0\n", -4, "end of file in the vertices"},
        {"tri 3 1\n0 0 0\n   # note\n1 0 0\n0 1 0\n1 3 0 1 2\n", -5, "comment with blanks before #"},
        {"tri 3 1\n0 0\n", -5, "vertex with two numbers"},
        {"tri 3 1\n0 0 zero\n", -5, "vertex not a number"},
        {"tri 3 1\n0 0 1e10\n", -5, "coordinate beyond 32 bits"},
        {"tri 3 1\n0 0 " + std::string(1000, '1') + "\n", -5, "vertex line longer than 999"},
        {"tri 3 1\n" + tri, -6, "end of file in the polygons"},
        {"tri 3 1\n" + tri + "0x11\n", -8, "polygon with no vertex count"},
        {"tri 3 1\n" + tri + "0x11 0\n", -9, "polygon count 0"},
        {"tri 3 1\n" + tri + "0x11 -2 0 1\n", -9, "negative polygon count"},
        {"tri 3 1\n" + tri + "0x11 3 0 1\n", -9, "fewer indices than the count"},
        {"tri 3 1\n" + tri + "0x11 3 0 1 3\n", -9, "index equal to the vertex count"},
        {"tri 3 1\n" + tri + "0x11 3 0 -1 2\n", -9, "negative index"},
        {"tri 3 1\n" + tri + "0x11 3 0 1 65538\n", -9, "index beyond 16 bits"},
        {"tri 3 1\n" + tri + "0x11 40000 0 1 2\n", -9, "polygon count beyond 16 bits"},
        {"tri 3 1\n" + tri + "0x11 3 0 1 2" + std::string(1000, ' ') + "\n", -9, "polygon line longer than 999"},
    };
    for (const Case& c : cases) {
        // Clears the code of the previous case. Neighbouring cases often expect the same value, so
        // a leftover could otherwise pass for a fresh report.
        reset_plg();
        auto f = text(c.file);
        EXPECT_EQ(load_plg_object(*f), nullptr) << c.what;
        EXPECT_EQ(plg_error(), c.error) << c.what;
    }
}

// The polygon promises 3 corners and gives 2. The whole line is consumed before it is refused: 26
// characters of header and vertices plus 11 of the bad line leave the position at 37, in front of
// "rest".
TEST_F(PlgTest, ReaderStopsBehindTheFailingLine) {
    const std::string good = "tri 3 1\n0 0 0\n1 0 0\n0 1 0\n";
    const std::string bad = "0x11 3 0 1\n";
    auto f = text(good + bad + "rest\n");
    EXPECT_EQ(load_plg_object(*f), nullptr);
    EXPECT_EQ(f->tell(), good.size() + bad.size());
}

// Comment text does not count toward the 999 character limit, neither on a line of its own nor
// behind the header's counts. Trailing blanks do count, as the overlong polygon line in ErrorCodes
// shows.
TEST_F(PlgTest, LongCommentsAreNotTooLong) {
    auto f = text("# " + std::string(3000, 'c') + "\ntri 3 1 # " + std::string(2000, 'x') +
                  "\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2\n");
    EXPECT_NE(keep(load_plg_object(*f)), nullptr);
    EXPECT_EQ(plg_error(), 0);
}

TEST_F(PlgTest, ColourNotations) {
    struct Case { const char* colour; SurfaceColor expected; };
    // The prefix selects the base, so "017" is octal: 1 * 8 + 7 = 15. Only the low 16 bits are
    // kept, which turns 0x12345 into 0x2345.
    const Case cases[] = {
        {"17", 17}, {"0x1F", 0x1F}, {"0X2a", 0x2A}, {"017", 15}, {"0x12345", 0x2345},
        {"-1", 0x7FFF},  // read as 0xFFFF: bit 15 set, no map, so index 0x7FFF
        {"0x8003", 3},   // no map: the index itself
    };
    for (const Case& c : cases) {
        auto f = text(std::string("tri 3 1\n0 0 0\n1 0 0\n0 1 0\n") + c.colour + " 3 0 1 2\n");
        WorldObject* o = keep(load_plg_object(*f));
        ASSERT_NE(o, nullptr) << c.colour;
        EXPECT_EQ(polygon(o, 0).color, c.expected) << c.colour;
    }
}

TEST_F(PlgTest, SurfaceMapSubstitution) {
    // Bit 15 marks a colour as an index into this map, and the low 15 bits are the index. 0x8003
    // selects entry 3, 0x1234, if the map has more than 3 entries; otherwise the bare index 3
    // comes back. 0x0003 lacks the bit and is never looked up.
    const SurfaceColor map[5] = {0x100, 0x101, 0x102, 0x1234, 0x104};
    struct Case { int count; SurfaceColor in; SurfaceColor out; };
    const Case cases[] = {
        {5, 0x8003, 0x1234}, {3, 0x8003, 3}, {0, 0x8003, 3}, {5, 0x0003, 3}, {5, 0xFFFF, 0x7FFF},
    };
    for (const Case& c : cases) {
        set_plg_surface_map(map, c.count);
        EXPECT_EQ(map_surface_index(c.in), c.out) << c.count << " " << c.in;
    }
    // A null map counts as no map even with a count of 5, so the index must not be used to read
    // from it.
    set_plg_surface_map(nullptr, 5);
    EXPECT_EQ(map_surface_index(0x8003), 3);

    // The same substitution again, this time applied by the reader to the colour of a polygon
    // line.
    set_plg_surface_map(map, 5);
    auto f = text("tri 3 1\n0 0 0\n1 0 0\n0 1 0\n0x8003 3 0 1 2\n");
    WorldObject* o = keep(load_plg_object(*f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(polygon(o, 0).color, 0x1234);
}

TEST_F(PlgTest, CoordinatesAreScaledShiftedAndTruncated) {
    struct Case { double scale; Coord shift; const char* in; Coord out; };
    // Scaling comes first, then truncation toward zero, then the shift. For -1.9 with scale 2.5
    // and shift 10: -4.75 becomes -4, and -4 + 10 = 6. Adding the shift before truncating would
    // give 5.25 and so 5.
    const Case cases[] = {
        {1, 0, "1.9", 1}, {1, 0, "-1.9", -1}, {2.5, 10, "1.9", 14}, {2.5, 10, "-1.9", 6}, {1, 0, "3e2", 300},
    };
    for (const Case& c : cases) {
        set_plg_scale(c.scale, c.scale, c.scale);
        set_plg_shift(c.shift, c.shift, c.shift);
        auto f = text(std::string("p 3 1\n") + c.in + " " + c.in + " " + c.in + "\n0 0 0\n1 0 0\n1 3 0 1 2\n");
        WorldObject* o = keep(load_plg_object(*f));
        ASSERT_NE(o, nullptr) << c.in;
        EXPECT_EQ(vertex(o, 0), (std::vector<Coord>{c.out, c.out, c.out})) << c.scale << " " << c.in;
    }
}

// A different factor and offset on each axis exposes swapped axes: 1 * 1 + 100, 1 * 2 + 200 and 1
// * 3 + 300. The sort type reaches objects from both loaders.
TEST_F(PlgTest, ScaleAndShiftPerAxisAndSortType) {
    set_plg_scale(1, 2, 3);
    set_plg_shift(100, 200, 300);
    set_plg_sort_type(2);
    auto f = text("p 3 1\n1 1 1\n0 0 0\n1 0 0\n1 3 0 1 2\n");
    WorldObject* o = keep(load_plg_object(*f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(vertex(o, 0), (std::vector<Coord>{101, 202, 303}));
    EXPECT_EQ(get_sort_type(o), 2);
    auto g = text(THREE);
    WorldObject* m = keep(load_plg_multires(*g));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(get_sort_type(m), 2);
}

// A non-null result does not mean the whole file was read, so plg_error() has to be checked too.
// The fourth object fails at its second vertex, yet its representation stays in the list with
// threshold 50, holding the one vertex read before.
TEST_F(PlgTest, MultiResolutionKeepsWhatWasBuiltBeforeAFailure) {
    auto f = text(std::string(THREE) + "broken_50 3 1\n0 0 0\n1 0\n");
    WorldObject* o = keep(load_plg_multires(*f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(plg_error(), -5);
    EXPECT_EQ(rep_sizes(o), (std::vector<std::int32_t>{500, 100, 50, 0}));
    EXPECT_EQ(counts(o).first, 1) << "the failed representation stays as far as it was built";
}

TEST_F(PlgTest, OutOfMemoryIsReported) {
    struct Case { int fail_at; std::int16_t error; };
    // Allocation order: object, representation, vertex array, polygon array, then the polygon's points.
    const Case cases[] = {{1, -2}, {3, -2}, {5, -9}};
    for (const Case& c : cases) {
        reset_plg();
        // Arms the failure before the load. Allocations 1 and 3 fail while the object and its
        // arrays are created, which reports -2; allocation 5 belongs to a polygon's points and
        // reports -9 like a bad polygon line.
        fail_world_allocation_after(c.fail_at);
        auto f = text(SQUARE);
        EXPECT_EQ(load_plg_object(*f), nullptr) << c.fail_at;
        EXPECT_EQ(plg_error(), c.error) << c.fail_at;
        // Turns the forced failure off again, so that it cannot reach later allocations.
        fail_world_allocation_after(0);
    }
}

TEST_F(PlgTest, DosFileLoadsAsOnDos) {
    // Upper-case name on disk, lower-case name asked for; CR LF lines; Ctrl-Z ends the text.
    auto f = DataFile::open(std::string(KELVARA_TEST_DATA) + "/plg/cube.plg");
    ASSERT_NE(f, nullptr);
    WorldObject* o = keep(load_plg_object(*f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(plg_error(), 0);
    EXPECT_EQ(counts(o), std::make_pair(8, 6));
    EXPECT_EQ(polygon(o, 0), (Corners{0x1F, {0, 3, 2, 1}}));
    EXPECT_EQ(load_plg_object(*f), nullptr);
    EXPECT_EQ(plg_error(), 0) << "nothing after the Ctrl-Z is read";

    auto m = DataFile::open(std::string(KELVARA_TEST_DATA) + "/plg/pyrmulti.plg");
    ASSERT_NE(m, nullptr);
    WorldObject* p = keep(load_plg_multires(*m));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plg_error(), 0);
    EXPECT_EQ(rep_sizes(p), (std::vector<std::int32_t>{400, 0}));
}

TEST_F(PlgTest, WriterText) {
    auto f = text(SQUARE);
    WorldObject* o = keep(load_plg_object(*f));
    ASSERT_NE(o, nullptr);
    highlight_object(o);  // sets bit 15 of every colour
    // Makes sure the bit really is set, so that 0x0011 in the saved text proves the writer removes
    // it. The writer also puts SAVED where the file had "square".
    ASSERT_EQ(polygon(o, 0).color & 0x8000, 0x8000);
    EXPECT_EQ(saved_text(o),
              "SAVED 4 1\n"
              "0 0 0\n"
              "100 0 0\n"
              "100 100 0\n"
              "0 100 0\n"
              "0x0011 4 0 1 2 3\n");
}

TEST_F(PlgTest, WriterUsesWorldPositions) {
    auto f = text("t 3 1\n0 0 0\n10 0 0\n0 10 0\n0x8123 3 0 2 1\n");
    WorldObject* o = keep(load_plg_object(*f));
    ASSERT_NE(o, nullptr);
    Matrix m;
    // With the three zeros first, the matrix only moves the object: vertex (10, 0, 0) is saved as
    // 1010 -2000 3.
    std_matrix(m, 0, 0, 0, 1000, -2000, 3);
    place_object(o, m);
    EXPECT_EQ(saved_text(o),
              "SAVED 3 1\n"
              "1000 -2000 3\n"
              "1010 -2000 3\n"
              "1000 -1990 3\n"
              "0x0123 3 0 2 1\n");
    // Saving a null object succeeds and writes nothing; saved_text itself checks the return value
    // 0.
    EXPECT_EQ(saved_text(nullptr), "");
}

TEST_F(PlgTest, SaveAndReadBackGivesTheSameObject) {
    // 300 vertices, a polygon of 150 corners (its line stays within 999 characters),
    // colours that use all of bits 0..14.
    std::string file = "ring 300 3\n";
    // The x values climb to 299000, far beyond 16 bits, and the y values are negative, so a
    // narrowed or unsigned coordinate would show up in the comparison.
    for (int i = 0; i < 300; ++i) file += std::to_string(i * 1000) + " " + std::to_string(-i) + " 7\n";
    file += "0x7FFF 3 0 1 2\n";
    file += "5 150";
    // Adds indices 299 down to 150, each a blank and three digits, so the line has 5 + 150 * 4 =
    // 605 characters.
    for (int i = 0; i < 150; ++i) file += " " + std::to_string(299 - i);
    file += "\n0x1234 4 3 2 1 0\n";
    auto f = text(file);
    WorldObject* o = keep(load_plg_object(*f));
    ASSERT_NE(o, nullptr);

    // Two objects written one after another read back object by object.
    std::string twice = saved_text(o) + saved_text(o);
    auto g = text(twice);
    for (int copy = 0; copy < 2; ++copy) {
        WorldObject* r = keep(load_plg_object(*g));
        ASSERT_NE(r, nullptr) << copy;
        ASSERT_EQ(counts(r), std::make_pair(300, 3));
        for (std::int16_t i = 0; i < 300; ++i) ASSERT_EQ(vertex(r, i), vertex(o, i)) << i;
        for (std::int16_t i = 0; i < 3; ++i) EXPECT_EQ(polygon(r, i), polygon(o, i)) << i;
    }
    EXPECT_EQ(load_plg_object(*g), nullptr);
    EXPECT_EQ(plg_error(), 0);
}

TEST_F(PlgTest, WriterWritesEveryCornerOfALargePolygon) {
    // More than 1000 corners: the count and the indices after it agree.
    WorldObject* o = keep(new_object(3, 1));
    ASSERT_NE(o, nullptr);
    add_vertex(o, 0, 0, 0);
    add_vertex(o, 1, 0, 0);
    add_vertex(o, 0, 1, 0);
    Polygon* p = add_polygon(o, 1, 1201);
    ASSERT_NE(p, nullptr);
    // Repeating the indices 0, 1, 2 gives 1201 corners with only three vertices in the object.
    for (int i = 0; i < 1201; ++i) add_polygon_point(o, p, static_cast<std::int16_t>(i % 3));
    std::string out = saved_text(o);
    std::string last = out.substr(out.rfind("0x0001"));
    std::size_t numbers = 0;
    // One blank stands before the count and one before each index, so the blanks number 1 + 1201
    // when no corner is lost.
    for (char c : last) numbers += c == ' ';
    EXPECT_EQ(last.substr(0, 12), "0x0001 1201 ");
    EXPECT_EQ(numbers, 1 + 1201u);
    // Such a line is longer than a PLG line may be, so reading it back is refused.
    auto g = text(out);
    // The line is 11 + 1201 * 2 = 2413 characters long, beyond the limit of 999, and a polygon
    // line that is too long reports -9.
    EXPECT_EQ(load_plg_object(*g), nullptr);
    EXPECT_EQ(plg_error(), -9);
}

}  // namespace
}  // namespace kelvara
