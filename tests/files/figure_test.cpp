/*
 * Exercises the reading and writing of figure text: nested braces become a tree of segments, and
 * the statements between them set names, positions, rotations, table slots and objects. Most tests
 * pass a string to the fixture's read(), which parses it from memory, keeps the tree for TearDown
 * and updates it so that world positions can be asked for. Tests that need the file position, a
 * parent or a status code call read_figure or process_figure_statement themselves. The reader, the
 * PLG loader and the shell keep settings between calls, so the fixture resets them before and
 * after each test. The last tests write a tree out and compare the text, or read it back.
 */
#include "files/figure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell_state.h"
#include "files/plg.h"
#include "math/matrix.h"
#include "platform/dos_file.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"

namespace kelvara {
namespace {

std::unique_ptr<DataFile> text(const std::string& s) { return DataFile::from_bytes(s); }

// Row 3 of the local matrix is the position relative to the parent, so this can be checked on a
// tree that was not updated.
std::vector<Coord> local_position(const Segment* s) { return {s->local[3][0], s->local[3][1], s->local[3][2]}; }

// The position with all parents applied. The tests call update_segment on the tree, here or
// through read(), before they ask for it.
std::vector<Coord> world_position(const Segment* s) {
    Coord x = 0, y = 0, z = 0;
    get_segment_world_position(s, &x, &y, &z);
    return {x, y, z};
}

// Keeps the order of the sibling chain, in which the child read last comes first: index 0 is the
// last brace of the text, not the first.
std::vector<Segment*> children(const Segment* s) {
    std::vector<Segment*> out;
    for (Segment* c = segment_first_child(s); c; c = segment_next_sibling(c)) out.push_back(c);
    return out;
}

// The segment itself counts as one, so a figure with a single pair of braces gives 2: the
// outermost segment and its child.
int count_segments(const Segment* s) {
    int n = 1;
    for (Segment* c = segment_first_child(s); c; c = segment_next_sibling(c)) n += count_segments(c);
    return n;
}

std::string name_of(const Segment* s) {
    const char* n = segment_name(s);
    return n ? n : "<none>";
}

// The rewind is needed between writing and reading the same stream, and it makes the text start at
// the first byte written. The caller still closes the file.
std::string file_text(std::FILE* f) {
    std::rewind(f);
    std::string out;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) out += static_cast<char>(c);
    return out;
}

class FigureTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_shell_state();
        reset_objects();
        reset_segments();
        reset_plg();
        reset_figure();
        // Lets the tests name tri.plg, map3.map and body.fig without a directory.
        shell().directory_prefix = std::string(KELVARA_TEST_DATA) + "/fig";
        // The list is only made here. A test that wants loaded objects listed passes it to
        // set_figure_object_list itself.
        list_ = new_object_list();
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override {
        // The null callback leaves the objects alone while the segments go. The objects on list_
        // are deleted once, by delete_list below; deleting them here as well would free them
        // twice.
        for (Segment* s : roots_) delete_segment_tree(s, nullptr);
        delete_list(list_);  // the objects the figures loaded
        reset_figure();
        reset_plg();
        reset_segments();
        reset_objects();
        reset_shell_state();
    }
    // Reads a figure from text, from its beginning, with no parent.
    Segment* read(const std::string& s) {
        auto f = text(s);
        Segment* root = read_figure(*f, nullptr);
        // A failed read gives null and leaves nothing to delete, so only a real root is recorded.
        // The update makes world positions valid for the test.
        if (root) {
            roots_.push_back(root);
            update_segment(root);
        }
        return root;
    }
    ObjectList* list_ = nullptr;
    // The trees TearDown deletes. Record only the top of a tree, since its children go with it,
    // and take the entry out again if a test deletes the tree itself.
    std::vector<Segment*> roots_;
};

TEST_F(FigureTest, APosStatementAlone) {
    Segment* s = read("pos = 5,0,0;");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(world_position(s), (std::vector<Coord>{5, 0, 0}));
    EXPECT_EQ(segment_object(s), nullptr);
    EXPECT_TRUE(children(s).empty());
}

// read_figure returns a segment of its own that stands around the whole text, and the first brace
// opens a child of it. This is why later tests look for the figure's first real segment in
// children(s)[0].
TEST_F(FigureTest, TheOutermostSegmentHoldsTheFilesFirstBrace) {
    Segment* s = read("{ pos = 5,0,0; }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(world_position(s), (std::vector<Coord>{0, 0, 0}));
    EXPECT_EQ(segment_name(s), nullptr);
    ASSERT_EQ(children(s).size(), 1u);
    EXPECT_EQ(world_position(children(s)[0]), (std::vector<Coord>{5, 0, 0}));
}

TEST_F(FigureTest, NestingAndSiblingOrder) {
    Segment* s = read("{ name = a; { name = b; { name = d; } } { name = c; } }");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(children(s).size(), 1u);
    Segment* a = children(s)[0];
    EXPECT_EQ(name_of(a), "a");
    std::vector<Segment*> kids = children(a);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(name_of(kids[0]), "c") << "the last sibling read comes first";
    EXPECT_EQ(name_of(kids[1]), "b");
    ASSERT_EQ(children(kids[1]).size(), 1u);
    EXPECT_EQ(name_of(children(kids[1])[0]), "d");
}

// The outer statement is collected in two parts: "name = x " before the child and " y" after it,
// which gives the name "x  y" with two blanks. The second child's "pos = 7,8,9" has no semicolon
// before its brace, so it is never carried out and the position stays 0,0,0.
TEST_F(FigureTest, StatementTextContinuesAfterAChildAndIsDroppedAtAClose) {
    Segment* s = read("name = x { pos = 1,2,3; } y; { pos = 7,8,9 }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(name_of(s), "x  y");
    std::vector<Segment*> kids = children(s);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(local_position(kids[0]), (std::vector<Coord>{0, 0, 0})) << "text before } is dropped";
    EXPECT_EQ(local_position(kids[1]), (std::vector<Coord>{1, 2, 3}));
}

TEST_F(FigureTest, AnUnmatchedCloseEndsTheReadAndAMissingOneIsNoError) {
    auto f = text("pos = 1,0,0; } pos = 2,0,0;");
    // Called directly because the test needs the file afterwards: the read must stop just behind
    // the unmatched brace, at offset 14, with the second pos still unread.
    Segment* s = read_figure(*f, nullptr);
    ASSERT_NE(s, nullptr);
    roots_.push_back(s);
    EXPECT_EQ(local_position(s), (std::vector<Coord>{1, 0, 0}));
    EXPECT_EQ(f->tell(), std::string("pos = 1,0,0; }").size());

    // Two braces are opened and none closed; the end of the text closes both, giving the outermost
    // segment and two below it.
    Segment* open = read("{ { pos = 4,0,0;");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(count_segments(open), 3);
}

TEST_F(FigureTest, ReadsUnderAParent) {
    Segment* parent = new_segment(nullptr);
    ASSERT_NE(parent, nullptr);
    // Only the parent is recorded. The figure read below becomes part of its tree, so recording
    // that too would delete it twice.
    roots_.push_back(parent);
    set_segment_position(parent, 100, 0, 0);
    auto f = text("pos = 0,50,0;");
    Segment* s = read_figure(*f, parent);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(segment_parent(s), parent);
    update_segment(parent);
    EXPECT_EQ(world_position(s), (std::vector<Coord>{100, 50, 0}));
}

TEST_F(FigureTest, StatementsThatAreRecognisedButDoNotMatch) {
    struct Case { const char* statement; std::vector<Coord> position; };
    const Case cases[] = {
        {"POS = 1,2,3;", {0, 0, 0}},       // keyword in capitals: recognised, values not read
        {"pos 1,2,3;", {0, 0, 0}},         // missing "="
        {"position = 1,2,3;", {0, 0, 0}},  // "pos" recognised, the pattern stops at "i"
        {"pos = 1,2;", {0, 0, 0}},         // all three values are needed
        {"  \n\tpos=1,2,3;", {1, 2, 3}},   // leading white space skipped, blanks optional
        {"pos = 1, 2, 3;", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Segment* s = read(c.statement);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(local_position(s), c.position) << c.statement;
    }
    // Neither statement may take effect: the first has its keyword in capitals, so its values are
    // not read, and the second has two values instead of three.
    Segment* r = read("ROT = 0,0,90; rot = 0,0;");
    ASSERT_NE(r, nullptr);
    // The angles start at 1 so that the 0 expected below must come from matrix_to_angles.
    Angle rx = 1, ry = 1, rz = 1;
    matrix_to_angles(r->local, rx, ry, rz);
    EXPECT_EQ(rz, 0) << "a rot statement that does not match leaves the rotation";
}

TEST_F(FigureTest, RotationInDegrees) {
    Segment* s = read("rot = 0,0,90;");
    ASSERT_NE(s, nullptr);
    Matrix expected;
    // Angles are whole numbers with 65536 to the degree, so 90 degrees is 5898240. Only the three
    // rotation rows are compared, and exactly; row 3 is the position.
    std_matrix(expected, 0, 0, 90 * 65536, 0, 0, 0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(s->local[r][c], expected[r][c]) << r << c;
    }
}

TEST_F(FigureTest, NamesKeepTheirBlanks) {
    struct Case { const char* statement; const char* name; };
    const Case cases[] = {
        {"name = left arm ;", "left arm "},
        {"NAME=hand;", "hand"},               // the name is not read with a pattern
        {"name =\n  two\nlines;", "two\nlines"},
        {"name = a = b;", "a = b"},           // everything after the first "="
        {"name = ;", ""},
    };
    // White space after the equals sign is skipped, line ends included, but blanks before the
    // semicolon and line ends inside the name are kept.
    for (const Case& c : cases) {
        Segment* s = read(c.statement);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(name_of(s), c.name) << c.statement;
    }
    Segment* s = new_segment(nullptr);
    roots_.push_back(s);
    // Called directly to see the status. Without an equals sign the name stays unset, unlike "name
    // = ;", which sets an empty one.
    EXPECT_EQ(process_figure_statement(s, "name hand"), FIG_NO_EQUALS);
    EXPECT_EQ(segment_name(s), nullptr);
}

TEST_F(FigureTest, StatementsKeepAtMost255Characters) {
    Segment* s = read("name = " + std::string(300, 'x') + ";");
    ASSERT_NE(s, nullptr);
    // The limit covers the whole statement. "name = " takes 7 of the 255 characters, which leaves
    // 248 of the 300 letters; the rest are dropped without an error.
    EXPECT_EQ(name_of(s).size(), 255u - 7u);
}

TEST_F(FigureTest, SegnumBounds) {
    Segment* table[20] = {};
    set_figure_segment_table(table, 20);
    // The table has slots 0 to 19, so 20 is the first number too high. 65555 is 65536 + 19: cut to
    // 16 bits it would become 19 and, being read later, would replace the segment that belongs in
    // that slot.
    Segment* s = read("{ segnum = 20; } { segnum = 19; } { segnum = -1; } { segnum = 65555; } { segnum = 3; }");
    ASSERT_NE(s, nullptr);
    std::vector<Segment*> kids = children(s);  // last read first
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(table[19], kids[3]);
    EXPECT_EQ(table[3], kids[0]);
    int filled = 0;
    for (Segment* slot : table) filled += slot != nullptr;
    EXPECT_EQ(filled, 2) << "20, -1 and 65555 are outside the table";

    set_figure_segment_table(nullptr, 20);
    Segment* t = read("segnum = 0;");
    EXPECT_NE(t, nullptr);  // no table: nothing to fill, nothing breaks
}

TEST_F(FigureTest, FigureScaleAppliesToPositionsAndToPlgfileScaleAndShift) {
    set_figure_object_list(list_);
    set_figure_scale(2, 2, 2);
    Segment* s = read("pos = 3,4,5; plgfile = tri.plg scale 1,1,1 shift 1,1,1;");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(local_position(s), (std::vector<Coord>{6, 8, 10}));
    // A reference to the loader's settings, so after the second read below the same p shows that
    // statement's values.
    const PlgSettings& p = plg_settings();
    EXPECT_EQ(std::vector<double>(p.scale, p.scale + 3), (std::vector<double>{2, 2, 2}));
    EXPECT_EQ(std::vector<Coord>(p.shift, p.shift + 3), (std::vector<Coord>{2, 2, 2}));
    WorldObject* o = segment_object(s);
    ASSERT_NE(o, nullptr);
    const ObjectRep* rep = o->current_rep;
    EXPECT_EQ(rep->vertices[1].x, 22);  // 10 x 2 + 2
    EXPECT_EQ(rep->vertices[1].y, 2);

    // Scale and shift are each multiplied per axis, the shift truncated toward zero.
    set_figure_scale(1.5, -1, 0.5);
    Segment* t = read("plgfile = tri.plg scale 2,3,4 shift 3,3,-3;");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::vector<double>(p.scale, p.scale + 3), (std::vector<double>{3, -3, 2}));
    // The products are 3 x 1.5 = 4.5, 3 x -1 = -3 and -3 x 0.5 = -1.5. Truncation toward zero
    // gives 4, -3 and -1; rounding down would give -2 for the last.
    EXPECT_EQ(std::vector<Coord>(p.shift, p.shift + 3), (std::vector<Coord>{4, -3, -1}));
}

TEST_F(FigureTest, PlgfileValuesLeftOutKeepTheirDefaults) {
    set_figure_object_list(list_);
    // Values left behind by an earlier load. The statement must put the defaults in their place,
    // scale 1 and shift and sort type 0, and not load with these.
    set_plg_scale(9, 9, 9);
    set_plg_shift(9, 9, 9);
    set_plg_sort_type(9);
    // "shift" cannot stand where "scale" is expected: only the file name is read.
    Segment* s = read("plgfile = tri.plg shift 1,1,1;");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(segment_object(s), nullptr);
    const PlgSettings& p = plg_settings();
    EXPECT_EQ(std::vector<double>(p.scale, p.scale + 3), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(std::vector<Coord>(p.shift, p.shift + 3), (std::vector<Coord>{0, 0, 0}));
    EXPECT_EQ(p.sort_type, 0);
    EXPECT_EQ(p.surface_map_count, 0);
}

TEST_F(FigureTest, PlgfileAttachesAndListsTheObject) {
    set_figure_object_list(list_);
    Segment* s = read("plgfile = tri.plg scale 1,1,1 shift 0,0,0 sort 2;");
    ASSERT_NE(s, nullptr);
    WorldObject* o = segment_object(s);
    ASSERT_NE(o, nullptr);
    // The link goes both ways: the segment knows its object and the object its segment. Both ends
    // have to change together when an object is replaced.
    EXPECT_EQ(get_object_segment(o), s);
    EXPECT_EQ(list_of_object(o), list_);
    EXPECT_EQ(get_sort_type(o), 2);
    EXPECT_EQ(o->current_rep->polygons[0].color, 1) << "no map: the index itself";
}

TEST_F(FigureTest, PlgfileStatus) {
    // The statements go straight to process_figure_statement, because read_figure returns a
    // segment and not the status of each statement.
    Segment* s = new_segment(nullptr);
    roots_.push_back(s);
    set_figure_object_list(list_);
    struct Case { const char* statement; int status; };
    const Case cases[] = {
        {"plgfile = missing.plg", FIG_NOT_OPENED},
        {"plgfile = tri.plg scale 1,1,1 shift 0,0,0 sort 0 map missing.map", FIG_NOT_OPENED},
        {"plgfile = empty.plg", FIG_NO_OBJECT},
        {"PLGFILE = tri.plg", FIG_NOT_OPENED},  // recognised, but no file name is read
        {"plgfile = tri.plg", FIG_OK},
        {"Comment = plgfile = tri.plg", FIG_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(process_figure_statement(s, c.statement), c.status) << c.statement;
    // Only the plain "plgfile = tri.plg" case adds an object. The failed cases, the missing map
    // among them, leave nothing on the list, and a Comment statement does not run the text inside
    // it.
    EXPECT_EQ(count_list(list_), 1);
}

TEST_F(FigureTest, ASecondObjectReleasesTheFirst) {
    set_figure_object_list(list_);
    Segment* s = read("plgfile = tri.plg; plgfile = tri.plg;");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(count_list(list_), 2);
    WorldObject* last = segment_object(s);
    // Finds the object that is not the segment's current one without relying on the order of the
    // list.
    WorldObject* first = first_in_list(list_) == last ? next_in_list(last) : first_in_list(list_);
    EXPECT_EQ(get_object_segment(last), s);
    EXPECT_EQ(get_object_segment(first), nullptr) << "no object refers to a segment that does not hold it";

    // Without an object list the released object belongs to nobody and is deleted.
    set_figure_object_list(nullptr);
    Segment* t = read("plgfile = tri.plg; plgfile = tri.plg;");
    ASSERT_NE(t, nullptr);
    WorldObject* kept = segment_object(t);
    ASSERT_NE(kept, nullptr);
    // These objects are on no list, so the callback has to delete the remaining one together with
    // the tree. The tree's entry is then removed from roots_, or TearDown would delete it again.
    delete_segment_tree(t, [](WorldObject* o) { delete_object(o); });
    roots_.pop_back();
}

TEST_F(FigureTest, MapFiles) {
    auto f = DataFile::open(std::string(KELVARA_TEST_DATA) + "/fig/map3.map");
    ASSERT_NE(f, nullptr);
    // Filled with 9 so that the 0 expected in entry 2 is seen to be written.
    SurfaceColor table[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(read_surface_map(*f, table, 8), 3);
    EXPECT_EQ(table[0], 17);
    EXPECT_EQ(table[1], 32);
    EXPECT_EQ(table[2], 0);

    // Each line makes an entry, even one without a number. 010 is octal and gives 8, the comment
    // line and "abc" give 0, and only the low 16 bits are kept, so 0x1FFFF and -1 both give
    // 0xFFFF.
    auto g = text("010\n# comment\n0x1FFFF\n  5 # five\nabc\n-1\n");
    EXPECT_EQ(read_surface_map(*g, table, 8), 6);
    EXPECT_EQ(std::vector<SurfaceColor>(table, table + 6), (std::vector<SurfaceColor>{8, 0, 0xFFFF, 5, 0, 0xFFFF}));

    std::string many;
    for (int i = 0; i < 1005; ++i) many += std::to_string(i) + "\n";
    std::vector<SurfaceColor> big(FIGURE_MAP_SIZE);
    auto h = text(many);
    EXPECT_EQ(read_surface_map(*h, big.data(), FIGURE_MAP_SIZE), 1000) << "lines after the 1000th are ignored";
    EXPECT_EQ(big[999], 999);
}

TEST_F(FigureTest, PlgfileWithAMap) {
    set_figure_object_list(list_);
    Segment* s = read("plgfile = tri.plg scale 1,1,1 shift 0,0,0 sort 0 map map3.map;");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(segment_object(s), nullptr);
    EXPECT_EQ(figure_surface_map_count(), 3);
    EXPECT_EQ(segment_object(s)->current_rep->polygons[0].color, 32) << "0x8001 takes entry 1 of the map";
    EXPECT_EQ(segment_object(s)->current_rep->polygons[1].color, 5);
    EXPECT_EQ(plg_settings().surface_map_count, 3);
    // A later statement without a map loads with an empty map.
    Segment* t = read("plgfile = tri.plg;");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(plg_settings().surface_map_count, 0);
    EXPECT_EQ(segment_object(t)->current_rep->polygons[0].color, 1);
}

// The text opens FIGURE_MAX_DEPTH + 6 braces, but only FIGURE_MAX_DEPTH segments are made below
// the outermost one. The 6 deepest braces are skipped with their contents, "name = too deep;"
// included, yet still counted, or the closing braces would end the read too early.
TEST_F(FigureTest, DeepNestingIsBounded) {
    std::string deep(FIGURE_MAX_DEPTH + 5, '{');
    deep += "name = too deep;";
    deep += std::string(FIGURE_MAX_DEPTH + 5, '}');
    Segment* s = read("{" + deep + "name = after; }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count_segments(s), FIGURE_MAX_DEPTH + 1);
    // The skipped braces were matched: the last statement reached the outermost segment's child.
    ASSERT_EQ(children(s).size(), 1u);
    EXPECT_EQ(name_of(children(s)[0]), "after");
}

TEST_F(FigureTest, OutOfMemory) {
    // The argument says which allocation fails, and 0 switches the failure off. With 1 the
    // outermost segment cannot be made and the read returns null; with 2 it is made, but its first
    // child is not.
    fail_world_allocation_after(1);
    auto f = text("{ pos = 1,0,0; }");
    EXPECT_EQ(read_figure(*f, nullptr), nullptr);
    fail_world_allocation_after(0);

    fail_world_allocation_after(2);  // the child cannot be created: it is skipped whole
    Segment* s = read("{ pos = 1,0,0; } pos = 2,0,0;");
    // Switched off before the assertion, which leaves the test when it fails and would otherwise
    // leave the setting on for later tests.
    fail_world_allocation_after(0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(children(s).empty());
    EXPECT_EQ(local_position(s), (std::vector<Coord>{2, 0, 0}));
}

TEST_F(FigureTest, DosFigureFileLoadsAsOnDos) {
    set_figure_object_list(list_);
    auto f = DataFile::open(make_path("body.fig"));
    ASSERT_NE(f, nullptr);
    Segment* s = read_figure(*f, nullptr);
    ASSERT_NE(s, nullptr);
    roots_.push_back(s);
    update_segment(s);
    EXPECT_EQ(count_segments(s), 3) << "nothing after the Ctrl-Z is read";
    // at() throws when there is no child, so a wrong tree fails the test instead of reading past
    // the end of the vector.
    Segment* body = children(s).at(0);
    EXPECT_EQ(name_of(body), "body");
    Segment* arm = children(body).at(0);
    EXPECT_EQ(name_of(arm), "arm");
    EXPECT_EQ(world_position(arm), (std::vector<Coord>{120, 300, 0}));
    ASSERT_NE(segment_object(body), nullptr) << "TRI.PLG found as tri.plg";
    ASSERT_NE(segment_object(arm), nullptr);
    EXPECT_EQ(get_sort_type(segment_object(arm)), 2);
    EXPECT_EQ(count_list(list_), 2);
}

TEST_F(FigureTest, WriterText) {
    set_figure_object_list(list_);
    Segment* s = read("{ name = body; pos = 10,-20,30; rot = 0,0,90; plgfile = tri.plg scale 1,1,1 shift 0,0,0 sort 2;"
                      "  { name = arm; pos = 1,2,3; } { pos = 4,5,6; } }");
    ASSERT_NE(s, nullptr);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Writes from the first real segment, as the outermost one would add a pair of braces of its
    // own. The last argument is the depth in tabs. Children come out in chain order, last read
    // first; a segment without a name gets no name line and "(none)" after plgfile, where a named
    // one puts its own name.
    write_figure(f, children(s)[0], 1);
    EXPECT_EQ(file_text(f),
              "\t{\n"
              "\tname = body;\n"
              "\tpos = 10,-20,30;\n"
              "\trot = 0.000000,0.000000,90.000000;\n"
              "\tplgfile = body scale 1.000000,1.000000,1.000000 shift 0,0,0 sort 2;\n"
              "\t\t{\n"
              "\t\tpos = 4,5,6;\n"
              "\t\trot = 0.000000,0.000000,0.000000;\n"
              "\t\tplgfile = (none) scale 1.000000,1.000000,1.000000 shift 0,0,0 sort 0;\n"
              "\t\t}\n"
              "\t\t{\n"
              "\t\tname = arm;\n"
              "\t\tpos = 1,2,3;\n"
              "\t\trot = 0.000000,0.000000,0.000000;\n"
              "\t\tplgfile = arm scale 1.000000,1.000000,1.000000 shift 0,0,0 sort 0;\n"
              "\t\t}\n"
              "\t}\n");
    std::fclose(f);
}

TEST_F(FigureTest, WrittenFigureReadsBackWithTheChildWhereItWas) {
    set_figure_object_list(list_);
    Segment* s = read("{ name = body; pos = 100,-50,25; rot = 10,20,30;"
                      "  { name = arm; pos = 120,300,-7; rot = 0,-35.5,45; } }");
    ASSERT_NE(s, nullptr);
    Segment* body = children(s)[0];
    Segment* arm = children(body)[0];

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // These Comment statements stand before the first brace, so on reading back they fall to the
    // outermost segment and change nothing in the figure.
    write_figure_comments(f, "round trip", 0);
    write_figure(f, body, 0);
    std::string written = file_text(f);
    std::fclose(f);

    Segment* back = read(written);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(count_segments(back), 3);
    Segment* body2 = children(back).at(0);
    Segment* arm2 = children(body2).at(0);
    EXPECT_EQ(name_of(body2), "body");
    EXPECT_EQ(name_of(arm2), "arm");
    EXPECT_EQ(world_position(body2), world_position(body));
    // Positions are written as whole numbers and come back exactly. Rotations pass through degrees
    // in decimal text, so what depends on the body's rotation, such as the arm's world position,
    // is compared with a tolerance.
    EXPECT_EQ(local_position(arm2), local_position(arm));
    std::vector<Coord> was = world_position(arm), now = world_position(arm2);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(now[i], was[i], 1) << i;
    const Matrix* a = segment_world_matrix(arm);
    const Matrix* b = segment_world_matrix(arm2);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR((*b)[r][c], (*a)[r][c], 1 << 14) << r << c;  // about 3e-5
    }
}

TEST_F(FigureTest, CommentStatements) {
    // Fixes the time zone so that the date texts are the same on every machine; tzset makes the C
    // library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(figure_date_text(0), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(figure_date_text(1700000000), "Tue Nov 14 22:13:20 2023");
    shell().program_name = "/usr/bin/kelvara";
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The text is cut at the first brace, leaving "my ". A brace or semicolon inside a comment
    // would open a segment or end the statement when the file is read back.
    write_figure_comments(f, "my {best} figure; really", 0);
    EXPECT_EQ(file_text(f),
              "Comment = my ;\n"
              "Comment = Saved from /usr/bin/kelvara Thu Jan  1 00:00:00 1970;\n");
    std::fclose(f);
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace kelvara
