// Stereo view geometry: turns the physical viewing parameters (screen distance
// and width, eye spacing, convergence, world scale) and one eye's settings into
// that eye's placement relative to the head, zoom, image shift and window, and
// derives the eye's View from the main View before the eye is drawn.
//
// How the two pictures reach the eyes (shutter glasses, split screen, two
// displays) is the business of frame composition and the switcher; this module
// only computes. It depends on math and the View; it must not draw.
#pragma once

#include <cstdint>

#include "math/matrix.h"

namespace kelvara {

struct View;

// The physical viewing parameters (one global record). All signed 32-bit.
struct StereoParams {
    std::int32_t screen_distance = 600;  // eyes to screen, the user's physical units
    std::int32_t screen_width = 240;     // physical width of one eye's image
    std::int32_t image_width = 320;      // width of one eye's image, pixels
    std::int32_t eye_spacing = 50;       // between the eyes, physical units
    std::int32_t convergence = 600;      // distance of zero parallax, physical units
    std::int32_t world_scale = 65536;    // world units per physical unit, 16.16
};
extern StereoParams stereo_params;

// One eye's derived geometry (index 0 = left eye, 1 = right eye).
struct StereoEye {
    Matrix offset;                  // the eye's placement relative to the head
    std::int32_t zoom = 0;          // 16.16: twice the screen distance over the screen width
    std::int16_t image_shift = 0;   // horizontal shift of the eye's image, pixels
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // the eye's window
    std::int16_t mirrored = 0;      // 1: the eye's image is mirrored left to right
};
extern StereoEye stereo_eyes[2];

// Fills stereo_eyes[eye] (eye 0 or 1) from `params` and the eye's own settings:
//  zoom  = (screen_distance x 2^17) / screen_width
//  C     = (image_width x eye_spacing x screen_distance) / (2 x convergence x screen_width),
//          half the parallax of a point at infinity in pixels (low 16 bits used)
//  D     = (world_scale x eye_spacing) >> 17, half the eye spacing in world units
//  left  eye: image_shift = base_shift + C (- C when mirrored), offset turned by -angle
//             about the vertical axis and moved by -D along the head's x axis;
//  right eye: image_shift = base_shift - C (+ C when mirrored), +angle, +D.
// Products and quotients are those of signed 32-bit arithmetic (results keep
// their low 32 bits), divisions truncate. `angle` is an Angle (degrees x 65536).
//
// A screen width or convergence of 0 (or divisors that come to 0 in 32 bits)
// cannot describe a viewing set-up: the call is refused, returns -1 and leaves
// the eye exactly as it was. Returns 0 when the eye was set. An eye index other
// than 0 or 1 is refused the same way.
int setup_stereo_eye(const StereoParams& params, int eye, std::int16_t base_shift,
                     std::int16_t mirror, std::int32_t angle, std::int32_t left,
                     std::int32_t top, std::int32_t right, std::int32_t bottom);

// Fills `eye_view` from `main` for eye 0 or 1: a copy of the main View with the
// eye's zoom, x_offset reduced by the eye's image shift, camera = main camera
// after the eye's offset (the offset acts in the head's frame), the eye's window,
// MIRROR_X inverted for a mirrored eye, and the projection brought up to date.
// `eye_view` may not be `main`.
void make_eye_view(const View& main, View& eye_view, int eye);

// The half-screen eye windows of the split-screen option for a main window
// (left, top)-(right, bottom): the left half and the right half of the width,
// the upper half of the height. For the 320 x 200 screen: (0, 0)-(159, 100) and
// (160, 0)-(319, 100).
void split_screen_eye_window(int eye, std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom, std::int32_t window[4]);

// stereo_params to its defaults, and both eyes to what setup_stereo_eye makes
// of the defaults with zero eye settings and the 320 x 200 window (tests).
void reset_stereo();

}  // namespace kelvara
