#include "render/stereo.h"

#include "render/view.h"

namespace kelvara {

StereoParams stereo_params;
StereoEye stereo_eyes[2];

namespace {

// Signed 32-bit arithmetic as the parameters were designed for: the low 32 bits
// of each product are kept, so large settings wrap instead of overflowing.
constexpr std::int32_t low32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

constexpr std::int32_t mul32(std::int32_t a, std::int32_t b) { return low32(std::int64_t{a} * b); }

// Truncating 32-bit division; the one quotient that does not fit (INT32_MIN / -1)
// wraps as the hardware's would not, so it is formed in 64 bits and cut.
constexpr std::int32_t div32(std::int32_t a, std::int32_t b) { return low32(std::int64_t{a} / b); }

// What setup_stereo_eye makes of the default parameters with zero eye settings
// and the 320 x 200 window, written out so that it needs no table at start:
// zoom 5.0, C = 33 pixels, D = 25 world units, angle 0 (a pure translation).
StereoEye default_eye(int eye) {
    StereoEye e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) e.offset.m[r][c] = (r == c) ? FRACT29_ONE : 0;
    e.offset.m[3][0] = eye == 0 ? -25 : 25;
    e.zoom = 327680;
    e.image_shift = static_cast<std::int16_t>(eye == 0 ? 33 : -33);
    e.left = 0;
    e.top = 0;
    e.right = 319;
    e.bottom = 200;
    e.mirrored = 0;
    return e;
}

void set_default_eyes() {
    stereo_eyes[0] = default_eye(0);
    stereo_eyes[1] = default_eye(1);
}

struct DefaultEyes {
    DefaultEyes() { set_default_eyes(); }
} g_default_eyes;

}  // namespace

int setup_stereo_eye(const StereoParams& params, int eye, std::int16_t base_shift,
                     std::int16_t mirror, std::int32_t angle, std::int32_t left,
                     std::int32_t top, std::int32_t right, std::int32_t bottom) {
    if (eye != 0 && eye != 1) return -1;
    // zoom = (screen_distance x 2^17) / screen_width
    const std::int32_t zoom_dividend = mul32(params.screen_distance, 1 << 17);
    // C = (image_width x eye_spacing x screen_distance) / (2 x convergence x screen_width)
    const std::int32_t parallax_dividend =
        mul32(mul32(params.image_width, params.eye_spacing), params.screen_distance);
    const std::int32_t parallax_divisor = mul32(mul32(2, params.convergence), params.screen_width);
    if (params.screen_width == 0 || params.convergence == 0 || parallax_divisor == 0) return -1;

    StereoEye& e = stereo_eyes[eye];
    e.zoom = div32(zoom_dividend, params.screen_width);
    const std::int16_t c = static_cast<std::int16_t>(div32(parallax_dividend, parallax_divisor));
    // D = (world_scale x eye_spacing) >> 17, arithmetic: half the eye spacing in world units.
    const std::int32_t d = mul32(params.world_scale, params.eye_spacing) >> 17;

    const bool mirrored = mirror != 0;
    // The left eye sees the image shifted right by C, the right eye left by C; a
    // mirrored eye's image is turned round, and so is its shift.
    const int sign = ((eye == 0) != mirrored) ? 1 : -1;
    e.image_shift = static_cast<std::int16_t>(base_shift + sign * c);
    if (eye == 0) {
        std_matrix(e.offset, 0, low32(-std::int64_t{angle}), 0, low32(-std::int64_t{d}), 0, 0);
    } else {
        std_matrix(e.offset, 0, angle, 0, d, 0, 0);
    }
    e.left = left;
    e.top = top;
    e.right = right;
    e.bottom = bottom;
    e.mirrored = mirrored ? 1 : 0;
    return 0;
}

void make_eye_view(const View& main, View& eye_view, int eye) {
    const StereoEye& e = stereo_eyes[eye & 1];
    eye_view = main;
    eye_view.zoom = e.zoom;
    // x_offset: only its low 16 bits take part; the shift is sign-extended.
    eye_view.x_offset = low32(std::int64_t{eye_view.x_offset} - e.image_shift);
    Matrix camera;
    Matrix placed;
    get_view_matrix(eye_view, camera);
    matrix_multiply(camera, e.offset, placed);  // camera after offset: in the head's frame
    set_view_matrix(eye_view, placed);
    eye_view.left = e.left;
    eye_view.right = e.right;
    eye_view.top = e.top;
    eye_view.bottom = e.bottom;
    if (e.mirrored == 1) eye_view.mirror ^= MIRROR_X;
    update_view_projection(eye_view);
}

void split_screen_eye_window(int eye, std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom, std::int32_t window[4]) {
    const std::int32_t middle = left + (right - left + 1) / 2;
    window[0] = eye == 0 ? left : middle;
    window[1] = top;
    window[2] = eye == 0 ? middle - 1 : right;
    window[3] = top + (bottom - top) / 2;
}

void reset_stereo() {
    stereo_params = StereoParams{};
    set_default_eyes();
}

}  // namespace kelvara
