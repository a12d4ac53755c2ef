/*
 * Reads a figure text into a tree of segments and writes such a tree back as text. read_figure
 * gathers characters for the innermost open segment and passes them to process_figure_statement at
 * each ";", which picks a handler by keyword. The handlers change the segment and take the scale,
 * object list and segment table from one shared state, so these must be set before reading.
 * write_figure walks the tree without using that state and emits statements the reader
 * understands.
 */
#include "files/figure.h"

#include <array>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/shell_state.h"
#include "files/notices.h"
#include "files/plg.h"
#include "files/scan.h"
#include "math/matrix.h"
#include "platform/data_lookup.h"

namespace kelvara {

namespace {

// The list and the segment table belong to the caller; only pointers are kept. The map array is
// stored here so that the pointer given to the object loader and to figure_surface_map stays valid
// after a statement ends.
struct FigureState {
    FigureScale scale;
    ObjectList* object_list = nullptr;
    Segment** segment_table = nullptr;
    int segment_table_size = 0;
    std::array<SurfaceColor, FIGURE_MAP_SIZE> map{};
    int map_count = 0;
};

FigureState& state() {
    static FigureState s;
    return s;
}

bool starts_with_keyword(std::string_view text, std::string_view keyword) {
    // Only the beginning is compared, without regard to case, so "Position" also counts as "pos".
    // The size test comes first because a view has no terminating null to stop the comparison.
    return text.size() >= keyword.size() && ::strncasecmp(text.data(), keyword.data(), keyword.size()) == 0;
}

std::string_view skip_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    return text.substr(i);
}

// Reads and drops characters up to the "}" that matches an already read "{".
void skip_block(DataFile& file) {
    // The caller has already read the opening brace, hence the start at 1. For "a{b}c}" the depth
    // goes 2, 1, 0 and reading stops just after the last brace. The end of the file also ends the
    // skip.
    int depth = 1;
    for (int c = file.getc(); c != EOF; c = file.getc()) {
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) return;
    }
}

// Attaches a newly loaded object, releasing the segment's previous object.
void attach_loaded_object(Segment* segment, WorldObject* object) {
    WorldObject* previous = segment_object(segment);
    if (previous && previous != object) {
        // The link back to the segment is cut before the object may be deleted. An object that is
        // still on a list is only detached, because the list goes on referring to it.
        set_object_segment(previous, nullptr);
        if (!list_of_object(previous)) delete_object(previous);
    }
    attach_object(segment, object);
    set_object_segment(object, segment);
    if (state().object_list) add_to_list(state().object_list, object);
}

int plgfile_statement(Segment* segment, std::string_view text) {
    FigureState& s = state();
    std::string file, map;
    double sx = 1.0, sy = 1.0, sz = 1.0;
    std::int32_t shx = 0, shy = 0, shz = 0;
    std::int16_t sort = 0;
    // The count n tells how far the statement went: 1 for the file, 4 with the scale, 7 with the
    // shift, 8 with the sort type and 9 with the map. Values not reached keep the defaults above.
    int n = scan_pattern(text, "plgfile = %s scale %f,%f,%f shift %ld,%ld,%ld sort %d map %s",
                         {file, sx, sy, sz, shx, shy, shz, sort, map});
    if (n < 1) return FIG_NOT_OPENED;  // no file named: the statement does nothing

    int map_count = 0;
    if (n >= 9) {
        auto map_file = DataFile::open(find_data_file(map));
        if (!map_file) {
            note_missing_file("map", map);
            return FIG_NOT_OPENED;
        }
        map_count = read_surface_map(*map_file, s.map.data(), FIGURE_MAP_SIZE);
    }
    // A statement without a map stores 0, so the entries left by an earlier statement are not used
    // again.
    s.map_count = map_count;

    const FigureScale& f = s.scale;
    // The statement's scale is multiplied by the figure scale, but its shift by the figure scale
    // alone. With a figure scale of 3, "scale 2,2,2 shift 10,0,0" sets a scale of 6 and a shift of
    // 30. These settings have to be in place before load_plg_object runs.
    set_plg_scale(sx * f.x, sy * f.y, sz * f.z);
    set_plg_shift(truncate_to_int32(shx * f.x), truncate_to_int32(shy * f.y), truncate_to_int32(shz * f.z));
    set_plg_sort_type(static_cast<std::uint16_t>(sort));
    set_plg_surface_map(s.map.data(), map_count);

    auto plg = DataFile::open(find_data_file(file));
    if (!plg) {
        note_missing_file("object", file);
        return FIG_NOT_OPENED;
    }
    WorldObject* object = load_plg_object(*plg);
    if (!object) return FIG_NO_OBJECT;
    attach_loaded_object(segment, object);
    return FIG_OK;
}

int pos_statement(Segment* segment, std::string_view text) {
    std::int32_t x = 0, y = 0, z = 0;
    // All three numbers are required; with fewer the segment keeps its position and the statement
    // still counts as processed.
    if (scan_pattern(text, "pos = %ld,%ld,%ld", {x, y, z}) < 3) return FIG_OK;
    const FigureScale& f = state().scale;
    set_segment_position(segment, truncate_to_int32(x * f.x), truncate_to_int32(y * f.y),
                         truncate_to_int32(z * f.z));
    return FIG_OK;
}

int rot_statement(Segment* segment, std::string_view text) {
    double rx = 0, ry = 0, rz = 0;
    if (scan_pattern(text, "rot = %f,%f,%f", {rx, ry, rz}) < 3) return FIG_OK;
    // Angles are passed on in units of 1/65536, so 1.5 becomes 98304. The figure scale does not
    // apply to them.
    rotate_segment_to(segment, truncate_to_int32(rx * 65536.0), truncate_to_int32(ry * 65536.0),
                      truncate_to_int32(rz * 65536.0), ROT_STANDARD);
    return FIG_OK;
}

int name_statement(Segment* segment, std::string_view text) {
    // The first "=" separates the name, so "name = a=b" gives the name "a=b".
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return FIG_NO_EQUALS;
    // Blanks and line ends inside the name and at its end belong to it.
    std::string name(skip_space(text.substr(equals + 1)));
    set_segment_name(segment, name.c_str());
    return FIG_OK;
}

int segnum_statement(Segment* segment, std::string_view text) {
    std::int32_t slot = 0;
    if (scan_pattern(text, "segnum = %d", {slot}) < 1) return FIG_OK;
    FigureState& s = state();
    // A number outside the table is ignored, and a later segment with the same number replaces the
    // earlier one.
    if (s.segment_table && slot >= 0 && slot < s.segment_table_size) s.segment_table[slot] = segment;
    return FIG_OK;
}

void indent(std::FILE* file, int depth) {
    for (int i = 0; i < depth; ++i) std::fputc('\t', file);
}

// A comment text up to its first character that would end or open something.
std::string_view comment_text(std::string_view text) { return text.substr(0, text.find_first_of(";{}")); }

}  // namespace

void set_figure_scale(double sx, double sy, double sz) { state().scale = FigureScale{sx, sy, sz}; }

const FigureScale& figure_scale() { return state().scale; }

void set_figure_object_list(ObjectList* list) { state().object_list = list; }

ObjectList* figure_object_list() { return state().object_list; }

void set_figure_segment_table(Segment** table, int size) {
    // Pointer and size are cleared together: a null table or a size of 0 or less leaves null and
    // 0.
    state().segment_table = size > 0 ? table : nullptr;
    state().segment_table_size = table && size > 0 ? size : 0;
}

const SurfaceColor* figure_surface_map() { return state().map.data(); }

int figure_surface_map_count() { return state().map_count; }

int read_surface_map(DataFile& file, SurfaceColor* table, int capacity) {
    int count = 0;
    std::string line;
    // Each line fills one entry, up to the capacity. Only the low 16 bits are kept, so 0x12345 is
    // stored as 0x2345.
    while (count < capacity && file.gets(line, std::string::npos)) {
        strip_line(line);
        table[count++] = static_cast<SurfaceColor>(parse_c_unsigned(line) & 0xFFFFu);
    }
    return count;
}

bool figure_holds_object(const Segment* root) {
    // The walk stays inside the subtree of root and stops at the first object; a null root gives
    // false.
    for (const Segment* s = root; s; s = next_in_subtree(root, s))
        if (segment_object(s)) return true;
    return false;
}

int process_figure_statement(Segment* segment, std::string_view statement) {
    std::string_view text = skip_space(statement);
    if (starts_with_keyword(text, "plgfile")) return plgfile_statement(segment, text);
    if (starts_with_keyword(text, "pos")) return pos_statement(segment, text);
    if (starts_with_keyword(text, "rot")) return rot_statement(segment, text);
    if (starts_with_keyword(text, "name")) return name_statement(segment, text);
    if (starts_with_keyword(text, "segnum")) return segnum_statement(segment, text);
    // Unknown keywords are accepted without effect, which lets the "Comment" statements of
    // write_figure_comments pass.
    return FIG_OK;
}

Segment* read_figure(DataFile& file, Segment* parent) {
    NamingFile naming(file.path());  // the files a figure names are found beside it too
    Segment* outermost = new_segment(parent);
    if (!outermost) return nullptr;
    // The open segments, innermost last, each with the statement text gathered for it.
    struct Open {
        Segment* segment;
        std::string text;
    };
    std::vector<Open> open;
    // The outermost segment is open before any brace is read, so statements outside all braces
    // apply to it and a "{" at the top level makes a child of it.
    open.push_back({outermost, {}});
    for (int c = file.getc(); c != EOF; c = file.getc()) {
        Open& current = open.back();
        if (c == ';') {
            // The result is not used: a statement that fails, for example because its object file
            // is missing, does not stop the reading.
            process_figure_statement(current.segment, current.text);
            current.text.clear();
        } else if (c == '{') {
            // The stack includes the outermost segment, so braces can nest FIGURE_MAX_DEPTH levels
            // below it. A deeper block is skipped whole, which keeps the later closing braces
            // matched to the right segments.
            Segment* child = open.size() <= static_cast<std::size_t>(FIGURE_MAX_DEPTH)
                                 ? new_segment(current.segment)
                                 : nullptr;
            if (child) {
                // The push may move the stack's elements, so current must not be used after it.
                // Text the parent had gathered before the brace is kept and continues once the
                // child closes.
                open.push_back({child, {}});
            } else {
                skip_block(file);
            }
        } else if (c == '}') {
            open.pop_back();  // text gathered since the last ";" is dropped
            // A "}" without a matching "{" closes the outermost segment, and nothing after it is
            // read.
            if (open.empty()) break;
        } else if (current.text.empty() && is_c_space(c)) {
            // White space before a statement is not part of it: indentation
            // never uses up a statement's length.
        } else if (current.text.size() < FIGURE_MAX_STATEMENT) {
            // Characters beyond the limit are dropped until the ";", and the shortened statement
            // is then processed.
            current.text += static_cast<char>(c);
        }
    }
    // If the file ends with braces still open, the tree built so far is returned, without any
    // statement that lacked its ";".
    return outermost;
}

namespace {

// The opening brace and statements of one segment, indented by depth tabs.
void write_segment_head(std::FILE* file, const Segment* segment, int depth) {
    indent(file, depth);
    std::fputs("{\n", file);
    const char* name = segment_name(segment);
    if (name) {
        // A name that only fits a statement without the blanks around "=" is written without them.
        const bool compact = std::strlen(name) + std::strlen("name = ") > FIGURE_MAX_STATEMENT;
        indent(file, depth);
        std::fprintf(file, compact ? "name=%s;\n" : "name = %s;\n", name);
    }
    const Matrix& local = segment->local;
    indent(file, depth);
    // Row 3 of the local matrix holds the position. The casts match %ld whatever the element's own
    // type is.
    std::fprintf(file, "pos = %ld,%ld,%ld;\n", static_cast<long>(local[3][0]), static_cast<long>(local[3][1]),
                 static_cast<long>(local[3][2]));
    Angle rx = 0, ry = 0, rz = 0;
    matrix_to_angles(local, rx, ry, rz);
    indent(file, depth);
    // The division undoes the factor 65536 that rot_statement applies.
    std::fprintf(file, "rot = %f,%f,%f;\n", rx / 65536.0, ry / 65536.0, rz / 65536.0);
    const WorldObject* object = segment_object(segment);
    indent(file, depth);
    // The segment's name stands in for the file name, and scale and shift are written as 1 and 0
    // whatever values the object was loaded with. A segment without an object gets the line too,
    // with sort 0.
    std::fprintf(file, "plgfile = %s scale %f,%f,%f shift %ld,%ld,%ld sort %d;\n", name ? name : FIGURE_UNNAMED_FILE,
                 1.0, 1.0, 1.0, 0L, 0L, 0L, object ? static_cast<int>(get_sort_type(object)) : 0);
}

}  // namespace

void write_figure(std::FILE* file, const Segment* segment, int depth) {
    if (!file || !segment) return;
    // Depth first without recursion, so a tree of any depth is written.
    const Segment* s = segment;
    // For a root with children A and B the heads are written in the order root, A, B. A is closed
    // before B's head; after B there is no sibling, so the walk climbs to the root, closes it and
    // returns.
    for (;;) {
        write_segment_head(file, s, depth);
        if (segment_first_child(s)) {
            s = segment_first_child(s);
            ++depth;
            continue;
        }
        // Close this segment and every one whose last child it ends.
        for (;;) {
            indent(file, depth);
            std::fputs("}\n", file);
            // This test must come before the sibling test, or writing a subtree would run on into
            // the siblings of its top segment.
            if (s == segment) return;
            if (segment_next_sibling(s)) {
                s = segment_next_sibling(s);
                break;
            }
            s = segment_parent(s);
            --depth;
        }
    }
}

std::string figure_date_text(std::time_t when, bool universal) {
    std::tm local{};
    // The conversion fails when the year does not fit. The 24 question marks are as long as an
    // ordinary date with a four-digit year.
    if (!(universal ? ::gmtime_r(&when, &local) : ::localtime_r(&when, &local))) return std::string(24, '?');
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // The fixed name tables keep the text independent of the locale, and the double remainder
    // keeps the index in range even for a negative value: -1 gives 6.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", DAYS[(local.tm_wday % 7 + 7) % 7],
                  MONTHS[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return text;
}

void write_figure_comments(std::FILE* file, std::string_view comment, std::time_t when, bool universal) {
    if (!file) return;
    // Both texts are cut at the first ";", "{" or "}", which would otherwise end the statement or
    // change the nesting when the figure is read again.
    std::string user(comment_text(comment));
    std::string program(comment_text(shell().program_name));
    std::fprintf(file, "Comment = %s;\n", user.c_str());
    std::fprintf(file, "Comment = Saved from %s %s;\n", program.c_str(),
                 figure_date_text(when, universal).c_str());
}

// Only the pointers are dropped; the object list, the segment table and the segments themselves
// are left alone.
void reset_figure() { state() = FigureState{}; }

}  // namespace kelvara
