/*
 * Turns a camera and the world's contents into text. status_lines formats its rows first and
 * centres them in a second pass, because the common width is known only once the last row exists.
 * count_world sums over the split tree into a WorldCounts, which world_counts_text then words as
 * one sentence. No state is kept here between calls, though status_lines reads the main joystick
 * when joystick_flags is set.
 */
#include "app/status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app/shell_state.h"
#include "devices/joystick.h"
#include "render/view.h"
#include "world/object.h"
#include "world/split.h"

namespace kelvara {

namespace {

// Every line of the boxes is far shorter than this.
constexpr std::size_t LINE_ROOM = 128;

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[LINE_ROOM];
    std::va_list args;
    va_start(args, pattern);
    int n = std::vsnprintf(text, sizeof text, pattern, args);
    // vsnprintf returns the length the full text would have had, so a cut text of 200 characters
    // is limited to the 127 that fit before the terminator.
    va_end(args);
    if (n < 0) return {};
    return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

const char* plural(int count) { return count == 1 ? "" : "s"; }

// The whole part of a 16.16 value (an angle in degrees, the zoom), cut toward
// zero: -1.5 degrees gives -1.
long whole_part(int32_t value) { return static_cast<long>(value / 65536); }

}  // namespace

std::vector<std::string> status_lines(const View& view) {
    std::vector<std::string> lines;
    lines.emplace_back("STATUS");
    lines.emplace_back("");
    lines.push_back(format("X = %ld  Y = %ld  Z = %ld", static_cast<long>(view.x), static_cast<long>(view.y),
                           static_cast<long>(view.z)));
    lines.push_back(format("Pan = %ld   Tilt = %ld   Roll = %ld  ", whole_part(view.pan),
                           whole_part(view.tilt), whole_part(view.roll)));
    lines.push_back(format("Zoom = %ld", whole_part(view.zoom)));
    lines.push_back(format("Hither = %ld  Yon = %ld", static_cast<long>(view.hither), static_cast<long>(view.yon)));
    if (shell().joystick_flags != 0) {
        Joystick& stick = main_joystick();
        joystick_read(stick);
        lines.push_back(format("Joystick = %d,%d", stick.x, stick.y));
    }

    std::size_t width = 0;
    // Starts at 2 so the title and the blank line don't count. The two blanks ending the Pan row
    // do count towards its length.
    for (std::size_t i = 2; i < lines.size(); ++i) width = std::max(width, lines[i].size());
    for (std::string& line : lines) centre_text(line, width);
    return lines;
}

WorldCounts count_world(const Split* root) {
    WorldCounts counts;
    for_each_object_in_tree(root, [&counts](WorldObject* object) {
        // Counts arrive per object as 16-bit values and are summed in int.
        int16_t vertices = 0, polygons = 0;
        get_object_counts(object, &vertices, &polygons);
        ++counts.objects;
        counts.vertices += vertices;
        counts.polygons += polygons;
    });
    return counts;
}

std::string world_counts_text(const WorldCounts& c) {
    return format("%d object%s, %d vertice%s, %d polygon%s", c.objects, plural(c.objects), c.vertices,
                  plural(c.vertices), c.polygons, plural(c.polygons));
}

void centre_text(std::string& text, std::size_t width) {
    if (text.empty() || text.size() >= width) return;
    // Halving rounds down: "STATUS" in width 21 gets 15 / 2 = 7 blanks.
    text.insert(0, (width - text.size()) / 2, ' ');
}

}  // namespace kelvara
