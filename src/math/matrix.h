// Matrices and vectors: the placement of everything in the world.
//
// A Matrix is a 3 x 3 Fract29 rotation R (rows 0..2) plus a Coord translation T (row 3).
// A point p (column vector) maps to R p + T; R's rows are dotted with the point.
// "a after b" means apply b first, then a.
// Every matrix element product and point coordinate is one exact 64-bit dot product
// shifted once with round-half-up (fract_dot3). All results are computed before any
// output is written, so an output may alias an input unless stated otherwise.
// Per-frame operations are integer only and never allocate; renormalize_matrix,
// normalize_vector and matrix_pointing_at use floating point and run occasionally.
// Depends only on math/fixed; must not touch any other module's state.
#pragma once

#include <cstdint>

#include "math/fixed.h"

namespace kelvara {

struct Matrix {
    // m[r][c], 0 <= r < 4, 0 <= c < 3. Rows 0..2: R (Fract29). Row 3: T = (tx, ty, tz) (Coord).
    std::int32_t m[4][3];

    std::int32_t* operator[](int row) { return m[row]; }              // 0 <= row < 4
    const std::int32_t* operator[](int row) const { return m[row]; }  // 0 <= row < 4
};
static_assert(sizeof(Matrix) == 48, "Matrix is four rows of three 32-bit values");

// How three angles (rx about x, ry about y, rz about z) combine. Named by the sequence
// of rotations applied to a point; R is the product of elementary rotations in reverse.
using RotationOrder = int;
constexpr RotationOrder ROT_ZXY = 0;  // R = Ry Rx Rz: about z, then x, then y (standard)
constexpr RotationOrder ROT_ZYX = 1;  // R = Rx Ry Rz: about z, then y, then x
constexpr RotationOrder ROT_YZX = 2;  // R = Rx Rz Ry: about y, then z, then x
constexpr RotationOrder ROT_YXZ = 4;  // R = Rz Rx Ry: about y, then x, then z
constexpr RotationOrder ROT_XYZ = 5;  // R = Rz Ry Rx: about x, then y, then z
constexpr RotationOrder ROT_XZY = 6;  // R = Ry Rz Rx: about x, then z, then y
constexpr RotationOrder ROT_STANDARD = ROT_ZXY;
constexpr RotationOrder ROT_REVERSED = 4;  // bit 2: reverses the sequence of base order 0, 1, 2

// R = identity, T = 0.
void identity_matrix(Matrix& m);

// R from three angles in the given order, T = (tx, ty, tz). When two of the three
// angles are 0 the single-axis rotation is built directly, whatever the order.
// Orders 3 and 7 are not used; they build the order-2 / order-6 matrices.
void make_matrix(Matrix& m, Angle rx, Angle ry, Angle rz, Coord tx, Coord ty, Coord tz,
                 RotationOrder order);

// make_matrix with the standard order 0.
void std_matrix(Matrix& m, Angle rx, Angle ry, Angle rz, Coord tx, Coord ty, Coord tz);

// Angles that rebuild R through std_matrix (order 0). Also near rx = +-90 degrees.
void matrix_to_angles(const Matrix& m, Angle& rx, Angle& ry, Angle& rz);

// (x, y, z) <- R p + T.
void matrix_point(const Matrix& m, Coord& x, Coord& y, Coord& z);

// (x, y, z) <- R p (no translation).
void matrix_rotate(const Matrix& m, std::int32_t& x, std::int32_t& y, std::int32_t& z);

// out.R = a.R b.R; out.T is not touched.
void matrix_product(const Matrix& a, const Matrix& b, Matrix& out);

// Full composition, a after b: out.R = a.R b.R, out.T = a.R b.T + a.T.
void matrix_multiply(const Matrix& a, const Matrix& b, Matrix& out);

// dst.R = transpose of src.R; dst.T is not touched.
void matrix_transpose(const Matrix& src, Matrix& dst);

// Inverse of a rigid transform: out.R = transpose of m.R, out.T = -(out.R m.T).
void matrix_inverse(const Matrix& m, Matrix& out);

// Copies all four rows.
void matrix_copy(const Matrix& src, Matrix& dst);

// Replaces column 0, 1 or 2 of R by the cross product of the other two
// (0 = 1 x 2, 1 = 2 x 0, 2 = 0 x 1).
void fix_matrix_column(Matrix& m, int column);

// Rescales each row of R, then each column, to length FRACT29_ONE. T untouched.
void renormalize_matrix(Matrix& m);

// Rescales (x, y, z) to the given length; a zero vector is left unchanged.
void normalize_vector(std::int32_t length, std::int32_t& x, std::int32_t& y, std::int32_t& z);

// m <- the order-0 matrix with zero translation that turns +z toward (x, y, z), no roll.
void matrix_pointing_at(Matrix& m, std::int32_t x, std::int32_t y, std::int32_t z);

// Unit normal (Fract29) of the plane through P1, P2, P3, along (P3 - P2) x (P2 - P1).
// Returns the magnitude exponent: the bit index of the largest cross-product component
// (larger = better conditioned). Three collinear or equal points give (-1, -1, -1) and 0.
std::int16_t compute_normal(Coord x1, Coord y1, Coord z1,
                            Coord x2, Coord y2, Coord z2,
                            Coord x3, Coord y3, Coord z3,
                            Fract29& nx, Fract29& ny, Fract29& nz);

}  // namespace kelvara
