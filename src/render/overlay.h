// The position overlay that every frame draws when the position display is on:
// the camera's x and z, the name of the area the camera is in, and the glove's
// gesture when a glove is used; and the shadowed text it is written with.
//
// Area names live in the world file's named-area list, reached through the
// hook below, which that module fills; the glove's gesture is its device's last
// reading. Draws through the video driver only.
#pragma once

namespace kelvara {

struct Area;

// The text with a one-pixel shadow up and to the left: draw_text at (x, y) in
// 15 when colour <= 8, else 0, then at (x + 1, y + 1) in the colour.
void draw_shadowed_text(int x, int y, int colour, const char* text);

// Only when show_position is set: "Pos(x,z): %ld,%ld" at (2, 3); the area line
// at (2, 15), "Area: %s" with the name of the area holding current_view's
// position, or "Not in any area"; with use_glove, "Glove: %s" with the gesture's
// name, ending at x = 300 on line y = 3. All in colour 15, shadowed.
void draw_position_text();

// The gesture names by gesture number 0 .. 11; any other number gives "??????".
const char* gesture_name(int gesture);

// The name of an area (null when it has none). Unset: no area has a name.
void set_area_name_hook(const char* (*hook)(const Area* area));

// The hook cleared (tests).
void reset_overlay();

}  // namespace kelvara
