/*
 * Turns PLG text into world objects and writes an object back as such text. One call of the reader
 * takes one representation: a header line, then the vertex lines, then the polygon lines, all
 * fetched through next_line, which drops comments and empty lines. Settings and the last error
 * code sit in one shared state, so scale, shift and surface map must be set before a load, and the
 * error must be looked at before the next one. The two load functions wrap this reader and apply
 * the sort type after it.
 */
#include "files/plg.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

namespace {

struct PlgState {
    std::int16_t error = PLG_OK;
    PlgSettings settings;
};

PlgState& state() {
    // A local static is built at the first call, so it is ready even for code that runs during
    // static initialisation.
    static PlgState s;
    return s;
}

constexpr std::int32_t MAX_COUNT = 0x7FFF;  // counts and indices are 16-bit

// The next line that is not empty after the comment cut. `content` receives the
// cut text; `too_long` tells that it holds more than PLG_MAX_LINE characters.
// `multi`, when given, is set by any raw line read that contains "#MULTI".
// False at the end of the file.
bool next_line(DataFile& file, std::string& content, bool& too_long, bool* multi = nullptr) {
    std::string raw;
    while (file.gets(raw, std::string::npos)) {
        // The raw line is searched because strip_line cuts at "#" and would remove the marker
        // itself.
        if (multi && raw.find("#MULTI") != std::string::npos) *multi = true;
        content = raw;
        strip_line(content);
        if (content.empty()) continue;
        // Measured after the cut, so a long comment does not make a line too long.
        too_long = content.size() > PLG_MAX_LINE;
        return true;
    }
    return false;
}

// Records the code and returns the readers' -1, so that each failure is a single return statement.
int fail(std::int16_t code) {
    state().error = code;
    return -1;
}

// Space- and tab-separated tokens of a polygon line, in order.
class Tokens {
public:
    // Only a view is kept: the text must outlive this object and the tokens taken from it.
    explicit Tokens(std::string_view text) : text_(text) {}
    bool next(std::string_view& token) {
        pos_ = text_.find_first_not_of(" \t", pos_);
        if (pos_ == std::string_view::npos) return false;
        std::size_t end = text_.find_first_of(" \t", pos_);
        if (end == std::string_view::npos) end = text_.size();
        token = text_.substr(pos_, end - pos_);
        // Stays on the separator; the next call skips it together with any further blanks.
        pos_ = end;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// trunc(value x scale) + shift as a Coord; false when it leaves the 32-bit range.
bool place_coordinate(double value, double scale, Coord shift, Coord& out) {
    double scaled = std::trunc(value * scale);
    // Tested before the cast, because converting a double outside the integer's range is
    // undefined.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return false;  // also NaN
    // The sum is formed in 64 bits so that an overflow shows up in the next test. With value 1.5,
    // scale 3 and shift 100, 4.5 is cut to 4 and gives 104.
    std::int64_t sum = static_cast<std::int64_t>(scaled) + shift;
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    out = static_cast<Coord>(sum);
    return true;
}

int read_vertices(DataFile& file, WorldObject* object, std::int32_t count) {
    const PlgSettings& s = state().settings;
    std::string line;
    bool too_long = false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!next_line(file, line, too_long)) return fail(PLG_EOF_IN_VERTICES);
        double v[3];
        if (too_long || scan_pattern(line, "%f %f %f", {v[0], v[1], v[2]}) < 3) return fail(PLG_BAD_VERTEX);
        Coord c[3];
        for (int axis = 0; axis < 3; ++axis) {
            if (!place_coordinate(v[axis], s.scale[axis], s.shift[axis], c[axis])) return fail(PLG_BAD_VERTEX);
        }
        if (add_vertex(object, c[0], c[1], c[2]) < 0) return fail(PLG_CANNOT_CREATE);
    }
    return 0;
}

int read_polygons(DataFile& file, WorldObject* object, std::int32_t count, std::int32_t vertex_count) {
    std::string line;
    bool too_long = false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!next_line(file, line, too_long)) return fail(PLG_EOF_IN_POLYGONS);
        if (too_long) return fail(PLG_BAD_POLYGON);
        // The colour: an unsigned number in C notation from the start of the line.
        std::size_t end = 0;
        // The colour is cut to 16 bits before mapping, so bit 15 still marks an index: 0x8003
        // takes entry 3 of a map with at least four entries. `end` then tells where the corner
        // count is looked for.
        SurfaceColor color = map_surface_index(static_cast<SurfaceColor>(parse_c_unsigned(line, &end) & 0xFFFFu));
        Tokens tokens(std::string_view(line).substr(end));
        std::string_view token;
        if (!tokens.next(token)) return fail(PLG_NO_VERTEX_COUNT);
        std::int32_t corners = parse_c_long(token);
        // Text without leading digits parses as 0 and is refused here too. The upper limit makes
        // the 16-bit cast below exact.
        if (corners <= 0 || corners > MAX_COUNT) return fail(PLG_BAD_POLYGON);
        Polygon* polygon = add_polygon(object, color, static_cast<std::int16_t>(corners));
        if (!polygon) return fail(PLG_BAD_POLYGON);
        for (std::int32_t k = 0; k < corners; ++k) {
            if (!tokens.next(token)) return fail(PLG_BAD_POLYGON);
            std::int32_t index = parse_c_long(token);
            // vertex_count is at most 32767, so an index that passes also fits the 16-bit cast.
            if (index < 0 || index >= vertex_count) return fail(PLG_BAD_POLYGON);
            if (add_polygon_point(object, polygon, static_cast<std::int16_t>(index)) < 0) return fail(PLG_BAD_POLYGON);
        }
    }
    return 0;
}

}  // namespace

std::int16_t plg_error() { return state().error; }

const PlgSettings& plg_settings() { return state().settings; }

void set_plg_scale(double sx, double sy, double sz) {
    PlgSettings& s = state().settings;
    s.scale[0] = sx;
    s.scale[1] = sy;
    s.scale[2] = sz;
}

void set_plg_shift(Coord x, Coord y, Coord z) {
    PlgSettings& s = state().settings;
    s.shift[0] = x;
    s.shift[1] = y;
    s.shift[2] = z;
}

void set_plg_sort_type(std::uint16_t type) { state().settings.sort_type = type; }

void set_plg_surface_map(const SurfaceColor* table, int count) {
    PlgSettings& s = state().settings;
    s.surface_map = count > 0 ? table : nullptr;
    // Pointer and count are cleared together: whenever the map is null, the count is 0.
    s.surface_map_count = table && count > 0 ? count : 0;
}

SurfaceColor map_surface_index(SurfaceColor color) {
    if (!(color & 0x8000u)) return color;
    SurfaceColor index = color & 0x7FFFu;
    const PlgSettings& s = state().settings;
    if (!s.surface_map || index >= s.surface_map_count) return index;
    return s.surface_map[index];
}

int read_plg_representation(DataFile& file, WorldObject*& slot) {
    // An object already in the slot means that a further representation is being added, so its
    // name is searched for a threshold without a new "#MULTI" marker.
    bool multi = slot != nullptr;
    std::string line;
    bool too_long = false;
    if (!next_line(file, line, too_long, &multi)) return -1;  // end of file: plg_error unchanged

    std::string name;
    std::int32_t vertex_count = 0, polygon_count = 0;
    if (too_long || scan_pattern(line, "%s %ld %ld", {name, vertex_count, polygon_count}) < 3 ||
        name.size() > PLG_MAX_NAME) {
        return fail(PLG_BAD_HEADER);
    }

    // Size threshold: the leading digits after the first "_" of the name.
    std::int32_t threshold = 0;
    if (multi) {
        std::size_t underscore = name.find('_');
        // "ship_200" gives 200; a name with no digits after the underscore gives 0.
        if (underscore != std::string::npos) threshold = parse_c_long(std::string_view(name).substr(underscore + 1));
    }

    // Checked while still 32 bits wide; after the narrowing below, 65537 would pass for 1.
    if (vertex_count <= 0 || vertex_count > MAX_COUNT || polygon_count <= 0 || polygon_count > MAX_COUNT) {
        return fail(PLG_CANNOT_CREATE);
    }
    auto nv = static_cast<std::int16_t>(vertex_count);
    auto np = static_cast<std::int16_t>(polygon_count);
    if (!slot) {
        WorldObject* object = new_object(nv, np);
        if (!object) return fail(PLG_CANNOT_CREATE);
        // The slot is filled before any vertex is read, so after a later failure the caller holds
        // the unfinished object and decides whether to delete or keep it.
        slot = object;
        set_rep_size(object, threshold);
    } else if (!add_representation(slot, threshold, nv, np)) {
        return fail(PLG_CANNOT_CREATE);
    }

    if (read_vertices(file, slot, vertex_count) != 0) return -1;
    if (read_polygons(file, slot, polygon_count, vertex_count) != 0) return -1;
    finish_object(slot);
    state().error = PLG_OK;
    return 0;
}

WorldObject* load_plg_object(DataFile& file) {
    // The end of the file leaves the code alone, so this reset is what lets a null result with
    // PLG_OK mean that no further object follows.
    state().error = PLG_OK;
    WorldObject* object = nullptr;
    if (read_plg_representation(file, object) != 0) {
        // Set when the failure came after the object was created.
        if (object) delete_object(object);
        return nullptr;
    }
    set_sort_type(object, state().settings.sort_type);
    return object;
}

WorldObject* load_plg_multires(DataFile& file) {
    state().error = PLG_OK;
    WorldObject* object = nullptr;
    // Each pass adds a representation to the same slot. The end of the file stops the loop with
    // the code still PLG_OK; a failure stops it with its own code.
    while (read_plg_representation(file, object) == 0) {
    }
    if (object) set_sort_type(object, state().settings.sort_type);
    return object;
}

int save_plg_object(const WorldObject* object, std::FILE* file) {
    std::int16_t vertex_count = 0, polygon_count = 0;
    if (!file || !get_object_counts(object, &vertex_count, &polygon_count)) return 0;
    std::fprintf(file, "SAVED %d %d\n", vertex_count, polygon_count);
    for (std::int16_t i = 0; i < vertex_count; ++i) {
        Coord x = 0, y = 0, z = 0;
        get_vertex_world(object, i, &x, &y, &z);
        std::fprintf(file, "%ld %ld %ld\n", static_cast<long>(x), static_cast<long>(y), static_cast<long>(z));
    }
    std::vector<std::int16_t> indices;
    for (std::int16_t i = 0; i < polygon_count; ++i) {
        SurfaceColor color = 0;
        std::int16_t corners = 0;
        // The first call asks only for colour and corner count; the second fetches the indices
        // into a buffer of exactly that size.
        get_polygon_info(object, i, &color, &corners, nullptr, 0);
        // Every corner is written, so that the count and the indices that follow it agree.
        indices.assign(corners > 0 ? static_cast<std::size_t>(corners) : 0, 0);
        if (corners > 0) get_polygon_info(object, i, nullptr, nullptr, indices.data(), corners);
        // With bit 15 left in, a later load would take the colour for a surface map index: 0x8012
        // is written as 0x0012.
        std::fprintf(file, "0x%.4X %d", static_cast<unsigned>(color & 0x7FFFu), corners);
        for (std::int16_t index : indices) std::fprintf(file, " %d", index);
        std::fputc('\n', file);
    }
    return 0;
}

void reset_plg() { state() = PlgState{}; }

}  // namespace kelvara
