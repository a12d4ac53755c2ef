// Colour and lighting: turns a polygon's 16-bit SurfaceColor into the screen
// colour word the pipeline draws with, under one light source plus ambient.
//
// SurfaceColor bits: 0-7 brightness (a palette index for absolute hue 0), 8-11
// hue, 12-13 surface type (0 absolute, 1 cosine-lit, 2 metal, 3 glass), 14 passed
// through, 15 highlight. The screen colour word keeps bits 12-15 and puts the
// palette index in bits 0-11 (the 256-colour metal rule may set bit 8). A 256-
// colour palette is 16 hues of 16 steps (index = hue x 16 + step), 16 colours a
// single ramp. Shading is flat: one cosine per polygon, at its first vertex.
//
// The light of the frame being drawn is module state, loaded from the View by
// set_render_view. This module reads polygons and the shell's max_colour; it
// must not draw anything except the default palette through the driver.
#pragma once

#include <cstdint>

#include "math/fixed.h"
#include "world/object.h"

namespace kelvara {

struct View;

// Surface types (bits 12-13 of a SurfaceColor).
constexpr SurfaceColor SURFACE_TYPE_MASK = 0x3000;
constexpr SurfaceColor SURFACE_ABSOLUTE = 0x0000;
constexpr SurfaceColor SURFACE_COSINE_LIT = 0x1000;
constexpr SurfaceColor SURFACE_METAL = 0x2000;
constexpr SurfaceColor SURFACE_GLASS = 0x3000;

// The light of the frame being drawn; the defaults are those of a new View.
struct LightSource {
    Coord x = 1000, y = 15000, z = -5000;  // position, or direction when spotlight
    std::int16_t spotlight = 0;            // non-zero: (x, y, z) is the light's direction
    std::int16_t ambient = 63;             // ambient level, useful range 0..128
};
LightSource& light_source();
// Takes the light position or direction, spotlight flag and ambient level from a View.
void set_light_source(const View& view);

// Colour of the outline drawn over highlighted polygons; -1 until set by a
// statement or by set_default_colours.
extern std::int16_t highlight_colour;

// Gives every colour still -1 its default for the loaded driver (256 colours when
// max_colour > 254, else 16): screen clear 3 / 10, sky 3 / 10, ground 0x88 / 5,
// highlight 15 / 15; then show_horizon = (sky != ground). Call once after the
// driver is loaded and max_colour is known.
void set_default_colours();

// set_palette(null, max_colour + 1, option): the driver's own default palette.
void set_default_palette(int option);

// 128 x the cosine between the polygon's world normal and the light direction at
// its first vertex (-128 .. 128); 127 when the light is exactly at that vertex.
std::int16_t light_cosine(const Polygon& polygon);

// The screen colour word of a polygon drawn with surface word `surface`, for a
// 16-colour (max_colour 15) or 256-colour (max_colour 255) driver; any other
// colour count returns `surface` unchanged. 16-bit arithmetic as the palettes
// were designed for: products keep their low 16 bits before shifts and divisions.
std::uint16_t screen_colour(const Polygon& polygon, SurfaceColor surface);

// Light back to the View defaults, highlight_colour to -1 (tests).
void reset_colour();

}  // namespace kelvara
