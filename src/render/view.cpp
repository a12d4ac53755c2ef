#include "render/view.h"

#include <bit>

#include "devices/head_tracker.h"

namespace kelvara {

View main_view;
View* current_view = &main_view;
View home_view;

void reset_view() {
    main_view = View{};
    home_view = View{};
    current_view = &main_view;
}

namespace {

// Side-plane slope index: (product / divisor) as a 32-bit quotient, shifted right
// by 12 (16.16 slope / 4096 = slope in sixteenths), clamped to the slope tables.
// The divisor is the low 16 bits of the sum, unsigned; a zero divisor (an
// offset that cancels the half size, or an empty window) is the steepest slope.
int slope_index(std::int64_t product, std::int32_t divisor_sum) {
    const std::uint16_t divisor = static_cast<std::uint16_t>(divisor_sum);
    if (divisor == 0) return SLOPE_TABLE_SIZE - 1;
    const std::int32_t quotient = static_cast<std::int32_t>(product / divisor);
    const std::int32_t s = quotient >> 12;
    if (s < 0) return 0;
    if (s > SLOPE_TABLE_SIZE - 1) return SLOPE_TABLE_SIZE - 1;
    return s;
}

ViewPlane plane_for(int s) {  // 0 <= s < SLOPE_TABLE_SIZE
    return ViewPlane{slope_cosine_table[s], slope_sine_table[s]};
}

// Index of the highest set bit; -1 for 0.
int highest_bit(std::uint32_t v) { return static_cast<int>(std::bit_width(v)) - 1; }

// A scale cut to at most 16 significant bits; shift = 2 (quarter pixels) plus
// the bits cut off.
void reduce_scale(std::uint32_t scale, std::int32_t& mul, std::int16_t& shift) {
    const int p = highest_bit(scale);
    if (p > 15) {
        shift = static_cast<std::int16_t>(2 + (p - 15));
        mul = static_cast<std::int32_t>(scale >> (p - 15));
    } else {
        shift = 2;
        mul = static_cast<std::int32_t>(scale);
    }
}

}  // namespace

void update_view_projection(View& view) {
    // Half sizes: unsigned shift of the 32-bit differences.
    const std::uint32_t hw =
        (static_cast<std::uint32_t>(view.right) - static_cast<std::uint32_t>(view.left)) >> 1;
    const std::uint32_t hh =
        (static_cast<std::uint32_t>(view.bottom) - static_cast<std::uint32_t>(view.top)) >> 1;
    view.half_width = static_cast<std::int32_t>(hw);
    view.half_height = static_cast<std::int32_t>(hh);

    // Only the low 16 bits of the offsets count, taken as signed.
    const std::int16_t x_offset = static_cast<std::int16_t>(view.x_offset);
    const std::int16_t y_offset = static_cast<std::int16_t>(view.y_offset);
    view.centre_x = static_cast<std::int32_t>(
        ((std::int64_t{view.left} + view.right) >> 1) + x_offset);
    view.centre_y = static_cast<std::int32_t>(
        ((std::int64_t{view.top} + view.bottom) >> 1) + y_offset);

    std::int32_t zoom = view.zoom;
    if (zoom < VIEW_MIN_ZOOM) zoom = VIEW_MIN_ZOOM;
    if (zoom > VIEW_MAX_ZOOM) zoom = VIEW_MAX_ZOOM;

    // The mirrored picture swaps which side of the centre the offset widens.
    std::int32_t xo = x_offset, yo = y_offset;
    if (view.mirror & MIRROR_X) xo = -xo;
    if (view.mirror & MIRROR_Y) yo = -yo;

    const std::int64_t zhw = std::int64_t{zoom} * hw;  // 16.16 x pixels
    const int s_left = slope_index(zhw, static_cast<std::int32_t>(hw) + xo);
    const int s_right = slope_index(zhw, static_cast<std::int32_t>(hw) - xo);

    // Vertical slope numerator: zoom x aspect (16.16) x hw / hh, unsigned.
    const std::uint32_t zoom_aspect =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(zoom) *
                                    static_cast<std::uint32_t>(view.aspect)) >> 16);
    // With hh = 0 the vertical product below is 0 whatever v is.
    const std::uint32_t v = hh == 0 ? 0
        : static_cast<std::uint32_t>(std::uint64_t{zoom_aspect} * hw / hh);
    const std::int64_t vhh = static_cast<std::int64_t>(std::uint64_t{v} * hh);
    const int s_bottom = slope_index(vhh, static_cast<std::int32_t>(hh) + yo);
    const int s_top = slope_index(vhh, static_cast<std::int32_t>(hh) - yo);

    view.left_plane = plane_for(s_left);
    view.right_plane = plane_for(s_right);
    view.bottom_plane = plane_for(s_bottom);
    view.top_plane = plane_for(s_top);

    // Scales: low 32 bits of the unsigned products.
    const std::uint32_t x_scale =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(zoom) * hw);
    const std::uint32_t y_scale = static_cast<std::uint32_t>(std::uint64_t{zoom_aspect} * hw);
    view.x_scale = static_cast<std::int32_t>(x_scale);
    view.y_scale = static_cast<std::int32_t>(y_scale);
    reduce_scale(x_scale, view.x_mul, view.x_shift);
    reduce_scale(y_scale, view.y_mul, view.y_shift);
}

void update_view_matrix(View& view) {
    Matrix camera;
    std_matrix(camera, view.tilt, view.pan, view.roll, view.x, view.y, view.z);
    set_view_matrix(view, camera);
}

void set_view_matrix(View& view, const Matrix& camera) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view.rotation[r][c] = camera[c][r];
    view.eye_x = camera[3][0];
    view.eye_y = camera[3][1];
    view.eye_z = camera[3][2];
}

void get_view_matrix(const View& view, Matrix& camera) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) camera[r][c] = view.rotation[c][r];
    camera[3][0] = view.eye_x;
    camera[3][1] = view.eye_y;
    camera[3][2] = view.eye_z;
}

void view_from_rig(View& source, View& destination) {
    update_view_matrix(source);
    destination = source;
    Matrix camera, eye;
    get_view_matrix(destination, camera);
    pose_rig_body(camera, eye);
    set_view_matrix(destination, eye);
}

}  // namespace kelvara
