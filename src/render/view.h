// View and camera: everything the renderer needs to know about one camera, and
// the two operations that derive its viewing transform and projection.
//
// The camera looks along its own +z axis; +x is to the right and +y is up on the
// screen. Callers write position, angles, zoom, window, offsets and mirror bits,
// then call update_view_matrix (or set_view_matrix) and update_view_projection;
// the pipeline reads only the derived fields. Nothing here is recomputed lazily.
// This module holds the program's three View globals; it depends on math only,
// and view_from_rig on the viewer rig's segments (devices/head_tracker.h), and
// must not touch the pipeline or the driver.
#pragma once

#include <cstdint>

#include "math/fixed.h"
#include "math/matrix.h"

namespace kelvara {

// Bits of View::mirror.
constexpr std::uint16_t MIRROR_X = 0x0001;  // picture mirrored left-right
constexpr std::uint16_t MIRROR_Y = 0x0002;  // picture mirrored top-bottom

// Zoom limits used by the projection (16.16); the stored zoom itself is not clamped.
constexpr std::int32_t VIEW_MIN_ZOOM = 0x8000;    // 0.5
constexpr std::int32_t VIEW_MAX_ZOOM = 0x100000;  // 16.0

// One side plane of the viewing pyramid as a unit normal (cosine, sine), Fract29.
// A camera-space point is inside the left plane when cosine x Z + sine x X >= 0;
// the right plane uses -X, the bottom plane +Y and the top plane -Y.
struct ViewPlane {
    Fract29 cosine = FRACT29_ONE;
    Fract29 sine = 0;
};

struct View {
    // ---- Camera (written by the callers) ----
    Coord x = 0, y = 0, z = -8000;             // camera position
    Angle pan = 0;                             // about the y axis
    Angle tilt = 0;                            // about the x axis
    Angle roll = 0;                            // about the z axis
    std::int32_t zoom = 0x40000;               // 16.16 focal length / half-width of the window
    Coord light_x = 1000, light_y = 15000, light_z = -5000;  // light position (or direction)
    std::int16_t spotlight = 0;                // 0: point source; else light_* is a direction
    std::int16_t ambient = 63;                 // ambient light level, useful range 0..128
    std::int32_t left = 0, right = 319, top = 0, bottom = 200;  // window, inclusive pixels
    std::int32_t hither = 1;                   // near clipping distance, world units
    std::int32_t yon = 100000;                 // far clipping distance, world units
    std::int32_t aspect = 52428;               // 16.16 vertical scale relative to horizontal
    std::uint16_t render_flags = 0;            // never set; read as 0
    std::int32_t x_offset = 0;                 // projection centre shift, pixels (low 16 bits)
    std::int32_t y_offset = 0;                 // vertical shift, pixels (low 16 bits)
    std::uint16_t mirror = 0;                  // MIRROR_X | MIRROR_Y

    // ---- Viewing transform (update_view_matrix, set_view_matrix) ----
    // World-to-camera rotation (the transpose of the camera's own rotation), Fract29.
    Fract29 rotation[3][3] = {{FRACT29_ONE, 0, 0}, {0, FRACT29_ONE, 0}, {0, 0, FRACT29_ONE}};
    Coord eye_x = 0, eye_y = 0, eye_z = -8000;  // camera position used by the renderer

    // ---- Projection (update_view_projection) ----
    std::int32_t half_width = 0, half_height = 0;  // (right - left) / 2, (bottom - top) / 2
    std::int32_t centre_x = 0, centre_y = 0;       // projection centre, pixels
    std::int32_t x_scale = 0, y_scale = 0;         // 16.16 pixels per unit of x/z, y/z
    std::int32_t x_mul = 0, y_mul = 0;             // the scales cut to <= 16 significant bits
    std::int16_t x_shift = 0, y_shift = 0;         // shifts that go with x_mul, y_mul
    ViewPlane left_plane, right_plane, bottom_plane, top_plane;
};

// Recomputes the projection fields from window, zoom (clamped to 0.5 .. 16 here
// only), aspect, offsets and mirror bits:
//  - half sizes by an unsigned shift of the window's differences;
//  - centre = window middle + the (unmirrored) offsets;
//  - side-plane slopes in sixteenths, s = (zoom x hw / (hw +- offset)) >> 12 and the
//    vertical ones with v = ((zoom x aspect) >> 16) x hw / hh, clamped to 0 .. 799,
//    offsets negated under MIRROR_X / MIRROR_Y; a zero divisor gives slope 799;
//  - x_scale = zoom x hw, y_scale = ((zoom x aspect) >> 16) x hw, each reduced to
//    mul (<= 16 significant bits) and shift = 2 + the bits dropped (2: quarter pixels).
void update_view_projection(View& view);

// rotation = transpose of std_matrix(tilt, pan, roll); eye = (x, y, z).
void update_view_matrix(View& view);

// Takes the camera's pose from a matrix: rotation = transpose of its 3 x 3 part,
// eye = its translation. x, y, z and the angles are not changed.
void set_view_matrix(View& view, const Matrix& camera);

// The inverse of set_view_matrix: camera's 3 x 3 = transpose of rotation, its
// translation = eye.
void get_view_matrix(const View& view, Matrix& camera);

// The view drawn when a glove or a head tracker is in use: the source's viewing
// matrix is recomputed, the whole source copied into the destination, the rig's
// body placed at the destination's eye matrix, and the destination's pose taken
// from the eye segment's world matrix (the eye 100 units above and in front of
// the head, the head where the tracker put it).
void view_from_rig(View& source, View& destination);

// The viewer's camera (the defaults above), the View that is drawn (normally
// &main_view; only the keyboard commands repoint it), and the copy of main_view
// taken just before graphics mode is entered.
extern View main_view;
extern View* current_view;
extern View home_view;

// main_view and home_view back to the defaults, current_view = &main_view (tests).
void reset_view();

}  // namespace kelvara
