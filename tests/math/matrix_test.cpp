// Matrix building in six orders, angle extraction, composition, inversion,
// renormalisation, aiming and polygon normals.
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvara {
namespace {

constexpr Angle deg(int d) { return d * ANGLE_DEGREE; }
Angle deg_f(double d) { return static_cast<Angle>(std::lround(d * 65536.0)); }

constexpr RotationOrder ALL_ORDERS[] = {ROT_ZXY, ROT_ZYX, ROT_YZX, ROT_YXZ, ROT_XYZ, ROT_XZY};

// Largest difference between two rotations, in Fract29 units.
std::int64_t rotation_difference(const Matrix& a, const Matrix& b) {
    std::int64_t worst = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(std::int64_t{a[r][c]} - b[r][c]));
    }
    return worst;
}

std::string describe(const Matrix& m) {
    std::string s;
    for (int r = 0; r < 4; ++r) {
        s += "(" + std::to_string(m[r][0]) + ", " + std::to_string(m[r][1]) + ", " + std::to_string(m[r][2]) + ") ";
    }
    return s;
}

// Reference rotation composed in floating point from the same table sines and cosines.
using Mat3 = double[3][3];
void mul3(const Mat3 a, const Mat3 b, Mat3 out) {
    Mat3 t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r][c] = t[r][c];
    }
}

void reference_rotation(Angle rx, Angle ry, Angle rz, RotationOrder order, Mat3 out) {
    const double k = 1.0 / FRACT29_ONE;
    const double cx = icosine(rx) * k, sx = isine(rx) * k;
    const double cy = icosine(ry) * k, sy = isine(ry) * k;
    const double cz = icosine(rz) * k, sz = isine(rz) * k;
    const Mat3 x = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const Mat3 y = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const Mat3 z = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    // R is the product of the elementary rotations, the first applied rightmost.
    const Mat3* first = nullptr;
    const Mat3* second = nullptr;
    const Mat3* third = nullptr;
    switch (order) {
        case ROT_ZXY: first = &y, second = &x, third = &z; break;  // Ry Rx Rz
        case ROT_ZYX: first = &x, second = &y, third = &z; break;  // Rx Ry Rz
        case ROT_YZX: first = &x, second = &z, third = &y; break;  // Rx Rz Ry
        case ROT_YXZ: first = &z, second = &x, third = &y; break;  // Rz Rx Ry
        case ROT_XYZ: first = &z, second = &y, third = &x; break;  // Rz Ry Rx
        default: first = &y, second = &z, third = &x; break;       // Ry Rz Rx
    }
    mul3(*first, *second, out);
    mul3(out, *third, out);
}

TEST(MatrixBuild, IdentityAndZeroAngles) {
    Matrix id;
    identity_matrix(id);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(id[r][c], r == c ? FRACT29_ONE : 0);
    }
    for (RotationOrder order : ALL_ORDERS) {
        Matrix m;
        make_matrix(m, 0, 0, 0, 0, 0, 0, order);
        EXPECT_EQ(rotation_difference(m, id), 0) << "order " << order;
    }
}

TEST(MatrixBuild, SingleAxisRotationsIgnoreTheOrder) {
    for (RotationOrder order : ALL_ORDERS) {
        Matrix m;
        make_matrix(m, 0, 0, deg(90), 1, 2, 3, order);
        EXPECT_EQ(m[0][0], 0);
        EXPECT_EQ(m[0][1], -FRACT29_ONE);
        EXPECT_EQ(m[1][0], FRACT29_ONE);
        EXPECT_EQ(m[1][1], 0);
        EXPECT_EQ(m[2][2], FRACT29_ONE);
        EXPECT_EQ(m[0][2], 0);
        EXPECT_EQ(m[2][0], 0);
        EXPECT_EQ(m[3][0], 1);
        EXPECT_EQ(m[3][1], 2);
        EXPECT_EQ(m[3][2], 3);

        const Fract29 c = icosine(deg(30)), s = isine(deg(30));
        make_matrix(m, 0, deg(30), 0, 0, 0, 0, order);
        EXPECT_EQ(m[0][0], c);
        EXPECT_EQ(m[2][2], c);
        EXPECT_EQ(m[0][2], s);
        EXPECT_EQ(m[2][0], -s);
        EXPECT_EQ(m[1][1], FRACT29_ONE);
        EXPECT_EQ(m[0][1], 0);

        make_matrix(m, deg(30), 0, 0, 0, 0, 0, order);
        EXPECT_EQ(m[1][1], c);
        EXPECT_EQ(m[2][2], c);
        EXPECT_EQ(m[2][1], s);
        EXPECT_EQ(m[1][2], -s);
        EXPECT_EQ(m[0][0], FRACT29_ONE);
        EXPECT_EQ(m[1][0], 0);
    }
}

TEST(MatrixBuild, StandardOrderAtThirtyFortyFifty) {
    Matrix m;
    std_matrix(m, deg(30), deg(40), deg(50), 10, -20, 30);
    EXPECT_EQ(m[0][0], 396532154);
    EXPECT_EQ(m[1][2], -268434111);
    EXPECT_EQ(m[2][2], 356164571);
    EXPECT_EQ(m[3][0], 10);
    EXPECT_EQ(m[3][1], -20);
    EXPECT_EQ(m[3][2], 30);
    Matrix same;
    make_matrix(same, deg(30), deg(40), deg(50), 10, -20, 30, 0);
    EXPECT_EQ(rotation_difference(m, same), 0);
}

TEST(MatrixBuild, SixOrdersGiveSixDifferentMatrices) {
    Matrix built[6];
    for (int i = 0; i < 6; ++i) make_matrix(built[i], deg(30), deg(40), deg(50), 0, 0, 0, ALL_ORDERS[i]);
    for (int i = 0; i < 6; ++i) {
        for (int j = i + 1; j < 6; ++j) {
            EXPECT_GT(rotation_difference(built[i], built[j]), 1000000)
                << "orders " << ALL_ORDERS[i] << " and " << ALL_ORDERS[j];
        }
    }
}

TEST(MatrixBuild, EveryOrderIsItsProductOfElementaryRotations) {
    const Angle angles[][3] = {
        {deg(30), deg(40), deg(50)}, {-deg(75), deg(160), deg(5)}, {deg(1), -deg(1), deg(179)},
        {deg(120), deg(200), -deg(300)}, {deg_f(12.345), deg_f(-67.89), deg_f(101.5)},
    };
    for (RotationOrder order : ALL_ORDERS) {
        for (const auto& a : angles) {
            Matrix m;
            make_matrix(m, a[0], a[1], a[2], 0, 0, 0, order);
            // Reversed orders work from negated sines, which may differ from the sine of
            // the negated angle in the last units.
            Mat3 expected;
            reference_rotation(a[0], a[1], a[2], order, expected);
            // Six elements come straight from rounded products; the third column (a row
            // in the reversed orders) is their cross product, which also carries the
            // table's small departure from sin^2 + cos^2 = 1.
            const int derived = (order & 3) == 2 ? 2 : 1;
            const bool reversed = (order & ROT_REVERSED) != 0;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    const bool is_derived = (reversed ? r : c) == derived;
                    EXPECT_NEAR(m[r][c], expected[r][c] * FRACT29_ONE, is_derived ? 6000 : 8)
                        << "order " << order << " element " << r << c << " " << describe(m);
                }
            }
        }
    }
}

TEST(MatrixBuild, ReversedOrderIsTheTransposeOfNegatedAngles) {
    Matrix reversed, standard;
    make_matrix(reversed, deg(30), deg(40), deg(50), 0, 0, 0, ROT_YXZ);
    std_matrix(standard, -deg(30), -deg(40), -deg(50), 0, 0, 0);
    matrix_transpose(standard, standard);
    // Not exact: the sine of a negated angle mirrors with the ones' complement fraction,
    // one table unit away, so -isine(-a) and isine(a) differ by up to about 50 units.
    EXPECT_EQ(isine(deg(30)) - -isine(-deg(30)), 44);
    EXPECT_LE(rotation_difference(reversed, standard), 128);
    EXPECT_GT(rotation_difference(reversed, standard), 0);
}

TEST(MatrixAngles, ExtractionReproducesTheWorkedExample) {
    Matrix m;
    std_matrix(m, deg(20), deg(30), deg(40), 0, 0, 0);
    Angle rx, ry, rz;
    matrix_to_angles(m, rx, ry, rz);
    // About (19.99998, 29.99995, 40.00024) degrees: within the table precision.
    EXPECT_NEAR(rx / 65536.0, 19.99998, 2e-5);
    EXPECT_NEAR(ry / 65536.0, 29.99995, 2e-5);
    EXPECT_NEAR(rz / 65536.0, 40.00024, 2e-5);
}

TEST(MatrixAngles, RoundTripRebuildsTheRotationIncludingNearTheVertical) {
    // Tilts across the whole range, densely within a few degrees of +-90.
    const double tilts[] = {-90, -89.99, -89.9, -89.5, -89, -88, -87.4, -87.3, -86, -60, -30, -1, 0,
                            0.5, 15, 45, 80, 86, 87.3, 87.4, 88, 89, 89.5, 89.9, 89.99, 90};
    const double turns[] = {-180, -135, -90, -45.5, -10, 0, 0.25, 33, 90, 135.7, 179.9, 180};
    // A matrix built from the tables is itself only orthonormal to about 1e-5 (linear
    // interpolation of the sine); the rebuilt one cannot be closer than that.
    constexpr std::int64_t TOLERANCE = 6000;  // about 1.1e-5 of FRACT29_ONE
    std::int64_t worst = 0;
    for (double tilt : tilts) {
        for (double pan : turns) {
            for (double roll : turns) {
                Matrix original, rebuilt;
                std_matrix(original, deg_f(tilt), deg_f(pan), deg_f(roll), 0, 0, 0);
                Angle rx, ry, rz;
                matrix_to_angles(original, rx, ry, rz);
                EXPECT_GE(rx, -deg(90));
                EXPECT_LE(rx, deg(90));
                std_matrix(rebuilt, rx, ry, rz, 0, 0, 0);
                const std::int64_t diff = rotation_difference(original, rebuilt);
                worst = std::max(worst, diff);
                EXPECT_LE(diff, TOLERANCE) << "angles " << tilt << ", " << pan << ", " << roll << " gave "
                                           << rx / 65536.0 << ", " << ry / 65536.0 << ", " << rz / 65536.0;
            }
        }
    }
    RecordProperty("worst_round_trip_units", std::to_string(worst));
}

TEST(MatrixAngles, ExactlyVerticalCarriesTheTurnInOneAngle) {
    Matrix m;
    std_matrix(m, deg(90), deg(30), deg(20), 0, 0, 0);
    Angle rx, ry, rz;
    matrix_to_angles(m, rx, ry, rz);
    EXPECT_EQ(rx, deg(90));
    EXPECT_EQ(rz, 0);
    // Looking straight down, a turn by rz after the tilt is a turn by -rz about y.
    EXPECT_NEAR(ry / 65536.0, 10.0, 0.01);
}

TEST(MatrixTransform, PointAndRotate) {
    Matrix m;
    std_matrix(m, 0, 0, deg(90), 100, 200, 300);
    Coord x = 10, y = 0, z = 5;
    matrix_point(m, x, y, z);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 210);
    EXPECT_EQ(z, 305);
    std::int32_t vx = 10, vy = 0, vz = 5;
    matrix_rotate(m, vx, vy, vz);
    EXPECT_EQ(vx, 0);
    EXPECT_EQ(vy, 10);
    EXPECT_EQ(vz, 5);
    // Unit vectors in Fract29 keep their length through a rotation.
    std_matrix(m, deg(30), deg(40), deg(50), 0, 0, 0);
    vx = FRACT29_ONE, vy = 0, vz = 0;
    matrix_rotate(m, vx, vy, vz);
    const double length = std::sqrt(double(vx) * vx + double(vy) * vy + double(vz) * vz);
    EXPECT_NEAR(length, FRACT29_ONE, 8000);  // table sines: sin^2 + cos^2 = 1 within about 1e-5
}

TEST(MatrixTransform, MultiplyComposesAAfterB) {
    Matrix a, b, ab;
    std_matrix(a, deg(10), deg(20), deg(30), 1000, -2000, 3000);
    std_matrix(b, -deg(45), deg(60), deg(5), -500, 700, 900);
    matrix_multiply(a, b, ab);
    const Coord points[][3] = {{0, 0, 0}, {1000, 0, 0}, {-12345, 6789, 100000}};
    for (const auto& p : points) {
        Coord x1 = p[0], y1 = p[1], z1 = p[2];
        matrix_point(b, x1, y1, z1);
        matrix_point(a, x1, y1, z1);
        Coord x2 = p[0], y2 = p[1], z2 = p[2];
        matrix_point(ab, x2, y2, z2);
        EXPECT_NEAR(x1, x2, 2);
        EXPECT_NEAR(y1, y2, 2);
        EXPECT_NEAR(z1, z2, 2);
    }
    // matrix_product gives the same rotation and leaves the output translation alone.
    Matrix product;
    identity_matrix(product);
    product[3][0] = 7, product[3][1] = 8, product[3][2] = 9;
    matrix_product(a, b, product);
    EXPECT_EQ(rotation_difference(product, ab), 0);
    EXPECT_EQ(product[3][0], 7);
    EXPECT_EQ(product[3][1], 8);
    EXPECT_EQ(product[3][2], 9);
}

TEST(MatrixTransform, OutputsMayAliasInputs) {
    Matrix a, b, expected;
    std_matrix(a, deg(10), deg(20), deg(30), 1000, -2000, 3000);
    std_matrix(b, -deg(45), deg(60), deg(5), -500, 700, 900);
    matrix_multiply(a, b, expected);
    Matrix in_place = a;
    matrix_multiply(in_place, b, in_place);
    EXPECT_EQ(describe(in_place), describe(expected));
    in_place = b;
    matrix_multiply(a, in_place, in_place);
    EXPECT_EQ(describe(in_place), describe(expected));

    Matrix inverse;
    matrix_inverse(a, inverse);
    in_place = a;
    matrix_inverse(in_place, in_place);
    EXPECT_EQ(describe(in_place), describe(inverse));

    Matrix transposed = a;
    matrix_transpose(transposed, transposed);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(transposed[r][c], a[c][r]);
    }
    EXPECT_EQ(transposed[3][0], a[3][0]);  // the translation is not touched

    Matrix copy;
    matrix_copy(a, copy);
    EXPECT_EQ(describe(copy), describe(a));
}

TEST(MatrixTransform, InverseAfterMatrixIsTheIdentity) {
    const Angle cases[][6] = {
        {deg(30), deg(40), deg(50), 1000, -2000, 3000},
        {-deg(89), deg(179), -deg(33), -1000000, 5, 77777},
        {deg(5), 0, 0, 123456789, -987654321, 42},
        {deg_f(12.5), deg_f(-100.25), deg_f(270.75), 0, 0, 0},
    };
    Matrix id;
    identity_matrix(id);
    // A table-built rotation is orthonormal only to about 1.5e-5 per element (the linear
    // interpolation of the sine), so R^T R departs from I by up to about 4e-5.
    constexpr std::int64_t ROTATION_TOLERANCE = 24000;
    for (const auto& c : cases) {
        Matrix m, inverse, both;
        std_matrix(m, c[0], c[1], c[2], c[3], c[4], c[5]);
        matrix_inverse(m, inverse);
        // The inverse rotation is exactly the transpose.
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(inverse[r][k], m[k][r]);
        }
        const double size = std::sqrt(double(c[3]) * c[3] + double(c[4]) * c[4] + double(c[5]) * c[5]);
        const double translation_tolerance = 4 + size * 4.5e-5;
        for (const bool inverse_first : {true, false}) {
            if (inverse_first) {
                matrix_multiply(inverse, m, both);
            } else {
                matrix_multiply(m, inverse, both);
            }
            EXPECT_LE(rotation_difference(both, id), ROTATION_TOLERANCE) << describe(both);
            for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(both[3][i]), translation_tolerance) << describe(both);
        }
    }
}

TEST(MatrixRepair, FixColumnRebuildsTheCrossProduct) {
    Matrix m;
    std_matrix(m, deg(30), deg(40), deg(50), 0, 0, 0);
    for (int column = 0; column < 3; ++column) {
        Matrix damaged = m;
        for (int r = 0; r < 3; ++r) damaged[r][column] = 12345 * (r + 1);
        fix_matrix_column(damaged, column);
        // The other two columns are unit only to the table precision, about 1e-5.
        EXPECT_LE(rotation_difference(damaged, m), 8000) << "column " << column;
    }
    // Exact on axis-aligned columns: x cross y is z.
    Matrix id;
    identity_matrix(id);
    id[0][2] = id[1][2] = id[2][2] = 99;
    fix_matrix_column(id, 2);
    EXPECT_EQ(id[0][2], 0);
    EXPECT_EQ(id[1][2], 0);
    EXPECT_EQ(id[2][2], FRACT29_ONE);
}

TEST(MatrixRepair, RenormalizeRestoresUnitRowsAndColumns) {
    Matrix m;
    std_matrix(m, deg(30), deg(40), deg(50), 11, 22, 33);
    Matrix drifted = m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) drifted[r][c] = static_cast<std::int32_t>(drifted[r][c] * 0.97) + 1000 * (r - c);
    }
    renormalize_matrix(drifted);
    for (int i = 0; i < 3; ++i) {
        double row = 0, column = 0;
        for (int j = 0; j < 3; ++j) {
            row += double(drifted[i][j]) * drifted[i][j];
            column += double(drifted[j][i]) * drifted[j][i];
        }
        EXPECT_NEAR(std::sqrt(column), FRACT29_ONE, 200) << "column " << i;
        EXPECT_NEAR(std::sqrt(row), FRACT29_ONE, 20000) << "row " << i;
    }
    EXPECT_LE(rotation_difference(drifted, m), 20000);
    EXPECT_EQ(drifted[3][0], 11);
    EXPECT_EQ(drifted[3][1], 22);
    EXPECT_EQ(drifted[3][2], 33);
}

TEST(MatrixRepair, NormalizeVector) {
    struct Case {
        std::int32_t length, x, y, z, ex, ey, ez;
    };
    const Case cases[] = {
        {1000, 3, 4, 0, 600, 800, 0},
        {10, -3, 0, 4, -6, 0, 8},
        {100, 1, 1, 0, 70, 70, 0},  // truncated toward zero
        {FRACT29_ONE, 0, 0, -1, 0, 0, -FRACT29_ONE},
        // The factor is kept in single precision: 2^29 / 7 becomes 76695848, 3.4 too many.
        {FRACT29_ONE, 0, 0, -7, 0, 0, -536870936},
        {5, 0, 0, 0, 0, 0, 0},  // a zero vector stays as it is
    };
    for (const Case& c : cases) {
        std::int32_t x = c.x, y = c.y, z = c.z;
        normalize_vector(c.length, x, y, z);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        EXPECT_EQ(z, c.ez);
    }
}

TEST(MatrixAim, PointingAtTurnsPlusZTowardTheDirection) {
    const std::int32_t directions[][3] = {
        {0, 0, 1000}, {1000, 0, 0}, {0, 0, -50}, {300, -400, 1200}, {-7000, 2500, -3000}, {1, 1000000, 1},
    };
    for (const auto& d : directions) {
        Matrix m;
        m[3][0] = m[3][1] = m[3][2] = 55;
        matrix_pointing_at(m, d[0], d[1], d[2]);
        EXPECT_EQ(m[3][0], 0);
        EXPECT_EQ(m[3][1], 0);
        EXPECT_EQ(m[3][2], 0);
        std::int32_t x = 0, y = 0, z = FRACT29_ONE;
        matrix_rotate(m, x, y, z);
        const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
        EXPECT_NEAR(x, d[0] / length * FRACT29_ONE, 5000) << d[0] << " " << d[1] << " " << d[2];
        EXPECT_NEAR(y, d[1] / length * FRACT29_ONE, 5000) << d[0] << " " << d[1] << " " << d[2];
        EXPECT_NEAR(z, d[2] / length * FRACT29_ONE, 5000) << d[0] << " " << d[1] << " " << d[2];
        // No roll: the turned x axis stays horizontal.
        EXPECT_EQ(m[1][0], 0);
    }
    Matrix zero, id;
    identity_matrix(id);
    matrix_pointing_at(zero, 0, 0, 0);  // no direction: straight ahead, nothing undefined
    EXPECT_EQ(rotation_difference(zero, id), 0);
}

TEST(MatrixNormal, WorkedExampleWithExponent19) {
    Fract29 nx = 0, ny = 0, nz = 0;
    EXPECT_EQ(compute_normal(0, 0, 0, 0, 0, 1000, 1000, 0, 1000, nx, ny, nz), 19);
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(ny, -537834711);
    EXPECT_EQ(nz, 0);
}

TEST(MatrixNormal, DegenerateTriplesAreMarked) {
    const Coord triples[][9] = {
        {5, 6, 7, 5, 6, 7, 5, 6, 7},
        {0, 0, 0, 10, 10, 10, 20, 20, 20},  // collinear
        {0, 0, 0, 0, 0, 0, 100, 0, 0},
    };
    for (const auto& t : triples) {
        Fract29 nx = 0, ny = 0, nz = 0;
        EXPECT_EQ(compute_normal(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], nx, ny, nz), 0);
        EXPECT_EQ(nx, -1);
        EXPECT_EQ(ny, -1);
        EXPECT_EQ(nz, -1);
    }
}

TEST(MatrixNormal, UnitLengthAndDirectionAtEveryScale) {
    struct Case {
        Coord p[9];
        int exponent;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 0, 0, 1, 1, 0}, 0},                  // tiny: shifted left
        {{0, 0, 0, 0, 3, 0, 0, 3, 5}, 3},                  // 15 < 16
        {{100, 200, 300, 400, 250, -100, -50, 900, 700}, -1},
        {{-500000000, 0, 0, 500000000, 0, 0, 0, 1000000000, 700}, 59},
        {{0, 0, 0, 2147483647, 0, 0, 0, -2147483647, -2147483647}, 61},  // near the 64-bit limit
    };
    for (const Case& c : cases) {
        const Coord* p = c.p;
        Fract29 nx, ny, nz;
        const int e = compute_normal(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], nx, ny, nz);
        if (c.exponent >= 0) {
            EXPECT_EQ(e, c.exponent);
        }
        // Expected direction (P3 - P2) x (P2 - P1) in floating point.
        const double ax = double(p[3]) - p[0], ay = double(p[4]) - p[1], az = double(p[5]) - p[2];
        const double bx = double(p[6]) - p[3], by = double(p[7]) - p[4], bz = double(p[8]) - p[5];
        double wx = by * az - bz * ay, wy = bz * ax - bx * az, wz = bx * ay - by * ax;
        const double w = std::sqrt(wx * wx + wy * wy + wz * wz);
        // The direction is exact to the shifted 30-bit components; the length comes from
        // a 1024-entry square-root table indexed by the top bits of the sum of squares,
        // which makes it up to about 0.8% long (never noticeably short).
        const double length = std::sqrt(double(nx) * nx + double(ny) * ny + double(nz) * nz);
        EXPECT_GT(length / FRACT29_ONE, 0.9995) << "exponent " << e;
        EXPECT_LT(length / FRACT29_ONE, 1.009) << "exponent " << e;
        EXPECT_NEAR(nx / length, wx / w, 1e-6) << "exponent " << e;
        EXPECT_NEAR(ny / length, wy / w, 1e-6) << "exponent " << e;
        EXPECT_NEAR(nz / length, wz / w, 1e-6) << "exponent " << e;
    }
}

TEST(MatrixNormal, LongerCrossProductsHaveLargerExponents) {
    Fract29 nx, ny, nz;
    const int small = compute_normal(0, 0, 0, 10, 0, 0, 10, 10, 0, nx, ny, nz);
    const int large = compute_normal(0, 0, 0, 10000, 0, 0, 10000, 10000, 0, nx, ny, nz);
    EXPECT_GT(large, small);
    EXPECT_NEAR(nz, -FRACT29_ONE, FRACT29_ONE / 100);  // along -z for this winding
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(ny, 0);
}

}  // namespace
}  // namespace kelvara
