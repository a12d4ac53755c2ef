// Status and information read-outs as text: the lines of the status box that
// describes a camera, the sentence that counts the world's contents, and the
// centring of a line within a width. The boxes that show them, and the key
// that closes them, belong to the keyboard commands (ui/commands.h), which
// sit above this module; the position overlay drawn into every frame is the
// frame composer's (render/overlay.h, which also names the glove gestures).
//
// This module only builds text. It must not draw, read keys or change the
// world; the one device it reads is the joystick (devices/joystick.h), for the
// status box's joystick line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

struct View;
struct Split;

// The lines of the status box, in order:
//   "STATUS", "",
//   "X = %ld  Y = %ld  Z = %ld"                  position
//   "Pan = %ld   Tilt = %ld   Roll = %ld  "      whole degrees, cut toward zero
//   "Zoom = %ld"                                 zoom / 65536
//   "Hither = %ld  Yon = %ld"
//   "Joystick = %d,%d"                           only with a joystick (joystick_flags),
//                                                which is read for it each time
// each centred (centre_text) to the width of the longest line after the first two.
std::vector<std::string> status_lines(const View& view);

// What the world holds: objects, and the vertices and polygons of their
// current representations.
struct WorldCounts {
    int objects = 0;
    int vertices = 0;
    int polygons = 0;
};
// Every object of the split tree below `root` (null: an empty world).
WorldCounts count_world(const Split* root);
// "%d object%s, %d vertice%s, %d polygon%s", each word with "s" unless its count
// is 1 (one vertex is "1 vertice").
std::string world_counts_text(const WorldCounts& counts);

// A non-empty text shorter than `width` is moved right by (width - length) / 2
// characters, the freed start filled with blanks. Empty texts and texts of
// `width` characters or more stay as they are.
void centre_text(std::string& text, std::size_t width);

}  // namespace kelvara
