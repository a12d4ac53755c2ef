// Matrices and vectors. No state; every operation works on its arguments only.
#include "math/matrix.h"

#include <cmath>

namespace kelvara {

namespace {

// 32-bit sum and difference that wrap instead of overflowing (world coordinates near
// the ends of the range must not become undefined behaviour).
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// p - q of two 64-bit products, as two's-complement bits.
std::uint64_t product_difference(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return static_cast<std::uint64_t>(std::int64_t{a} * b) - static_cast<std::uint64_t>(std::int64_t{c} * d);
}

// R (a.R applied to column c of b.R) into r; used by the product operations.
void rotation_product(const Matrix& a, const Matrix& b, std::int32_t r[3][3]) {
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            r[row][col] = fract_dot3(a[row][0], a[row][1], a[row][2], b[0][col], b[1][col], b[2][col]);
        }
    }
}

void store_rotation(const std::int32_t r[3][3], Matrix& out) {
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) out[row][col] = r[row][col];
    }
}

// Rotation part only: rows 0..2 of m times (x, y, z), each one rounded dot product.
void rotate_vector(const Matrix& m, std::int32_t v[3]) {
    const std::int32_t x = v[0], y = v[1], z = v[2];
    for (int row = 0; row < 3; ++row) v[row] = fract_dot3(m[row][0], m[row][1], m[row][2], x, y, z);
}

void set_translation(Matrix& m, Coord tx, Coord ty, Coord tz) {
    m[3][0] = tx;
    m[3][1] = ty;
    m[3][2] = tz;
}

// Tilt within about 2.6 degrees of vertical: the arcsine of R12 loses precision there.
constexpr std::int32_t VERTICAL_LIMIT = 0x1FF7CED9;
// Below this horizontal length of (R10, R11) the rotation counts as exactly vertical and
// the whole turn about the vertical axis is carried by ry (rz = 0); the rebuilt matrix
// then differs from the original by about this many units at most.
constexpr std::int32_t EXACTLY_VERTICAL = 64;

}  // namespace

void identity_matrix(Matrix& m) {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) m[row][col] = (row == col) ? FRACT29_ONE : 0;
    }
}

void make_matrix(Matrix& m, Angle rx, Angle ry, Angle rz, Coord tx, Coord ty, Coord tz,
                 RotationOrder order) {
    // Single-axis rotations need neither the order nor any products.
    if (rx == 0 && ry == 0) {
        identity_matrix(m);
        if (rz != 0) {
            m[0][0] = m[1][1] = icosine(rz);
            m[1][0] = isine(rz);
            m[0][1] = -m[1][0];
        }
    } else if (rx == 0 && rz == 0) {
        identity_matrix(m);
        m[0][0] = m[2][2] = icosine(ry);
        m[0][2] = isine(ry);
        m[2][0] = -m[0][2];
    } else if (ry == 0 && rz == 0) {
        identity_matrix(m);
        m[1][1] = m[2][2] = icosine(rx);
        m[2][1] = isine(rx);
        m[1][2] = -m[2][1];
    } else {
        const bool reversed = (order & ROT_REVERSED) != 0;
        const Fract29 cx = icosine(rx), cy = icosine(ry), cz = icosine(rz);
        Fract29 sx = isine(rx), sy = isine(ry), sz = isine(rz);
        if (reversed) {
            // Negated angles and a final transpose give the reversed sequence.
            sx = -sx;
            sy = -sy;
            sz = -sz;
        }
        identity_matrix(m);
        // Six elements from products rounded one at a time (triple products as
        // (a b) c); the third column or row follows from a cross product.
        switch (order & 3) {
            case 0:  // Ry Rx Rz
                m[0][0] = fract_mul(cz, cy) + fract_mul(fract_mul(sz, sx), sy);
                m[1][0] = fract_mul(cx, sz);
                m[2][0] = fract_mul(fract_mul(cy, sz), sx) - fract_mul(cz, sy);
                m[0][2] = fract_mul(cx, sy);
                m[1][2] = -sx;
                m[2][2] = fract_mul(cx, cy);
                fix_matrix_column(m, 1);
                break;
            case 1:  // Rx Ry Rz
                m[0][0] = fract_mul(cz, cy);
                m[1][0] = fract_mul(cx, sz) + fract_mul(fract_mul(cz, sx), sy);
                m[2][0] = fract_mul(sz, sx) - fract_mul(fract_mul(cz, cx), sy);
                m[0][2] = sy;
                m[1][2] = -fract_mul(cy, sx);
                m[2][2] = fract_mul(cx, cy);
                fix_matrix_column(m, 1);
                break;
            default:  // 2: Rx Rz Ry (3 is unused and builds the same)
                m[0][0] = fract_mul(cz, cy);
                m[1][0] = fract_mul(sx, sy) + fract_mul(fract_mul(cx, cy), sz);
                m[2][0] = fract_mul(fract_mul(cy, sz), sx) - fract_mul(cx, sy);
                m[0][1] = -sz;
                m[1][1] = fract_mul(cz, cx);
                m[2][1] = fract_mul(cz, sx);
                fix_matrix_column(m, 2);
                break;
        }
        if (reversed) matrix_transpose(m, m);
    }
    set_translation(m, tx, ty, tz);
}

void std_matrix(Matrix& m, Angle rx, Angle ry, Angle rz, Coord tx, Coord ty, Coord tz) {
    make_matrix(m, rx, ry, rz, tx, ty, tz, ROT_STANDARD);
}

void matrix_to_angles(const Matrix& m, Angle& rx, Angle& ry, Angle& rz) {
    // Order 0, R = Ry Rx Rz: R12 = -sx, (R02, R22) = cx (sy, cy), (R10, R11) = cx (sz, cz).
    const std::int32_t r12 = m[1][2];
    if (r12 >= -VERTICAL_LIMIT && r12 <= VERTICAL_LIMIT) {
        rx = -iarcsine(r12);
        ry = iarctan2(m[0][2], m[2][2]);
        rz = iarctan2(m[1][0], m[1][1]);
        return;
    }
    // Near the vertical: the tilt from its cosine, the horizontal length cx, which is
    // well conditioned here; the sign is that of -R12 (rx lies within +-90 degrees).
    const Angle tilt = iarccosine(float_hypot(m[0][2], m[2][2]));
    const Angle x_angle = r12 > 0 ? -tilt : tilt;
    // rz is only as good as (R10, R11), which shrink with cx; but any error in rz here is
    // a turn about nearly the vertical axis, which the fitted ry below takes back.
    const bool exactly_vertical = float_hypot(m[1][0], m[1][1]) < EXACTLY_VERTICAL;
    const Angle z_angle = exactly_vertical ? 0 : iarctan2(m[1][0], m[1][1]);
    // R = Ry (Rx Rz), so Ry = R (Rx Rz)^T: fit ry to the rotation that is left over,
    // using the full-length rows so the result stays accurate right up to the vertical.
    Matrix tilt_turn;
    std_matrix(tilt_turn, x_angle, 0, z_angle, 0, 0, 0);
    matrix_transpose(tilt_turn, tilt_turn);
    Matrix rest;
    matrix_product(m, tilt_turn, rest);
    // Ry = rows (cy, 0, sy), (0, 1, 0), (-sy, 0, cy).
    const std::int64_t sine_sum = std::int64_t{rest[0][2]} - rest[2][0];
    const std::int64_t cosine_sum = std::int64_t{rest[0][0]} + rest[2][2];
    rx = x_angle;
    ry = iarctan2(static_cast<std::int32_t>(sine_sum / 2), static_cast<std::int32_t>(cosine_sum / 2));
    rz = z_angle;
}

void matrix_point(const Matrix& m, Coord& x, Coord& y, Coord& z) {
    std::int32_t v[3] = {x, y, z};
    rotate_vector(m, v);
    x = wrap_add(v[0], m[3][0]);
    y = wrap_add(v[1], m[3][1]);
    z = wrap_add(v[2], m[3][2]);
}

void matrix_rotate(const Matrix& m, std::int32_t& x, std::int32_t& y, std::int32_t& z) {
    std::int32_t v[3] = {x, y, z};
    rotate_vector(m, v);
    x = v[0];
    y = v[1];
    z = v[2];
}

void matrix_product(const Matrix& a, const Matrix& b, Matrix& out) {
    std::int32_t r[3][3];
    rotation_product(a, b, r);
    store_rotation(r, out);
}

void matrix_multiply(const Matrix& a, const Matrix& b, Matrix& out) {
    std::int32_t r[3][3];
    rotation_product(a, b, r);
    std::int32_t t[3] = {b[3][0], b[3][1], b[3][2]};
    rotate_vector(a, t);
    for (int i = 0; i < 3; ++i) t[i] = wrap_add(t[i], a[3][i]);
    store_rotation(r, out);
    set_translation(out, t[0], t[1], t[2]);
}

void matrix_transpose(const Matrix& src, Matrix& dst) {
    std::int32_t r[3][3];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) r[row][col] = src[col][row];
    }
    store_rotation(r, dst);
}

void matrix_inverse(const Matrix& m, Matrix& out) {
    Coord x = wrap_sub(0, m[3][0]);
    Coord y = wrap_sub(0, m[3][1]);
    Coord z = wrap_sub(0, m[3][2]);
    matrix_transpose(m, out);
    set_translation(out, 0, 0, 0);
    matrix_point(out, x, y, z);
    set_translation(out, x, y, z);
}

void matrix_copy(const Matrix& src, Matrix& dst) {
    dst = src;
}

void fix_matrix_column(Matrix& m, int column) {
    // column = a x b with (a, b) the next two columns in cyclic order.
    const int a = (column + 1) % 3;
    const int b = (column + 2) % 3;
    std::int32_t result[3];
    for (int row = 0; row < 3; ++row) {
        const int r1 = (row + 1) % 3;
        const int r2 = (row + 2) % 3;
        result[row] = round_shift(product_difference(m[r1][a], m[r2][b], m[r2][a], m[r1][b]), FRACT29_SHIFT);
    }
    for (int row = 0; row < 3; ++row) m[row][column] = result[row];
}

void renormalize_matrix(Matrix& m) {
    for (int row = 0; row < 3; ++row) normalize_vector(FRACT29_ONE, m[row][0], m[row][1], m[row][2]);
    for (int col = 0; col < 3; ++col) normalize_vector(FRACT29_ONE, m[0][col], m[1][col], m[2][col]);
}

void normalize_vector(std::int32_t length, std::int32_t& x, std::int32_t& y, std::int32_t& z) {
    if (x == 0 && y == 0 && z == 0) return;
    const double fx = static_cast<float>(x);
    const double fy = static_cast<float>(y);
    const double fz = static_cast<float>(z);
    const double factor = static_cast<float>(length / std::sqrt(fx * fx + fy * fy + fz * fz));
    x = trunc_to_int32(fx * factor);
    y = trunc_to_int32(fy * factor);
    z = trunc_to_int32(fz * factor);
}

void matrix_pointing_at(Matrix& m, std::int32_t x, std::int32_t y, std::int32_t z) {
    const double dx = x, dy = y, dz = z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero direction has no heading: it aims along +z (the identity rotation).
    const float pan = static_cast<float>(std::atan2(dx, dz));
    const float tilt = distance > 0.0 ? static_cast<float>(-std::asin(dy / distance)) : 0.0f;
    std_matrix(m, trunc_to_int32(tilt * AIM_RADIANS_TO_ANGLE), trunc_to_int32(pan * AIM_RADIANS_TO_ANGLE), 0,
               0, 0, 0);
}

std::int16_t compute_normal(Coord x1, Coord y1, Coord z1,
                            Coord x2, Coord y2, Coord z2,
                            Coord x3, Coord y3, Coord z3,
                            Fract29& nx, Fract29& ny, Fract29& nz) {
    // N = (P2 - P1) x (P3 - P2), every component exact in 64 bits.
    const Coord ax = wrap_sub(x2, x1), ay = wrap_sub(y2, y1), az = wrap_sub(z2, z1);
    const Coord bx = wrap_sub(x3, x2), by = wrap_sub(y3, y2), bz = wrap_sub(z3, z2);
    std::int64_t n[3] = {
        static_cast<std::int64_t>(product_difference(ay, bz, by, az)),
        static_cast<std::int64_t>(product_difference(az, bx, bz, ax)),
        static_cast<std::int64_t>(product_difference(ax, by, bx, ay)),
    };
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
        nx = ny = nz = -1;  // degenerate: the points do not span a plane
        return 0;
    }
    // e = index of the highest set bit among the three magnitudes.
    std::uint64_t bits = 0;
    for (const std::int64_t c : n) {
        bits |= c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
    }
    const int e = 63 - __builtin_clzll(bits);
    // Bring that bit to bit 29: the largest magnitude then lies in [2^29, 2^30).
    for (std::int64_t& c : n) {
        c = e > 29 ? c >> (e - 29) : c * (std::int64_t{1} << (29 - e));
    }
    // Length from the top 14 bits of each component: S < 3 x 2^28, S >> 20 < 768,
    // and the largest component alone makes S >> 20 >= 64, so length >= 8192.
    std::int32_t sum = 0;
    for (const std::int64_t c : n) {
        const auto top = static_cast<std::int32_t>(c >> 16);
        sum += top * top;
    }
    const std::int64_t length = sqrt_table[sum >> 20];
    // component / length in Fract29 (x 2^13 because length is sqrt x 1024 of the top
    // part), negated so the normal points along (P3 - P2) x (P2 - P1).
    nx = static_cast<Fract29>(-((n[0] * 8192) / length));
    ny = static_cast<Fract29>(-((n[1] * 8192) / length));
    nz = static_cast<Fract29>(-((n[2] * 8192) / length));
    return static_cast<std::int16_t>(e);
}

}  // namespace kelvara
