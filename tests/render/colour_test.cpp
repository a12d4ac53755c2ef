// Colour and lighting: the cosine of the light at a polygon, screen colours for
// 256 and 16 colours with their 16-bit arithmetic, and the default colours.
#include <gtest/gtest.h>

#include "app/shell_state.h"
#include "math/fixed.h"
#include "render/colour.h"
#include "render/compose.h"
#include "render/view.h"
#include "world/object.h"

namespace kelvara {
namespace {

// One triangle-less polygon record: a first vertex and a world normal are all
// the lighting reads.
struct LitPolygon {
    Vertex vertex;
    Vertex* points[1] = {&vertex};
    Polygon polygon;

    LitPolygon(Coord x, Coord y, Coord z, Fract29 nx, Fract29 ny, Fract29 nz) {
        vertex.wx = x;
        vertex.wy = y;
        vertex.wz = z;
        polygon.points = points;
        polygon.point_count = 1;
        polygon.world_normal[0] = nx;
        polygon.world_normal[1] = ny;
        polygon.world_normal[2] = nz;
    }
};

void set_light(Coord x, Coord y, Coord z, int spotlight = 0, int ambient = 63) {
    View v;
    v.light_x = x;
    v.light_y = y;
    v.light_z = z;
    v.spotlight = static_cast<std::int16_t>(spotlight);
    v.ambient = static_cast<std::int16_t>(ambient);
    set_light_source(v);
}

class ColourTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_colour();
        reset_shell_state();
    }
    void TearDown() override {
        reset_colour();
        reset_shell_state();
    }
    // Facing -z at the origin: a light at -z faces it, one at +z is behind it.
    LitPolygon toward{0, 0, 0, 0, 0, -FRACT29_ONE};
};

TEST_F(ColourTest, CosineOfALightStraightAheadAndBehind) {
    set_light(0, 0, -1000);
    EXPECT_EQ(light_cosine(toward.polygon), 128);
    set_light(0, 0, 1000);
    EXPECT_EQ(light_cosine(toward.polygon), -128);
    set_light(1000, 0, 0);
    EXPECT_EQ(light_cosine(toward.polygon), 0);
    // 45 degrees: 128 x 0.7071 = 90.5.
    set_light(1000, 0, -1000);
    EXPECT_NEAR(light_cosine(toward.polygon), 90, 1);
    // A small light vector is scaled up before the square root.
    set_light(0, 0, -3);
    EXPECT_EQ(light_cosine(toward.polygon), 128);
}

// All three components large: the scaled squares add up past 17 bits, and the
// cosine of a light straight along the normal must still be 128 at most.
TEST_F(ColourTest, ALightAlongADiagonalNormalStaysWithinRange) {
    const Fract29 third = 309981534;  // FRACT29_ONE / sqrt(3)
    LitPolygon diagonal{0, 0, 0, third, third, third};
    for (Coord d : {1000, 250, 255, 1 << 20}) {
        set_light(d, d, d);
        EXPECT_NEAR(light_cosine(diagonal.polygon), 127, 1) << d;
        EXPECT_LE(light_cosine(diagonal.polygon), 128) << d;
    }
}

TEST_F(ColourTest, LightExactlyAtTheFirstVertexIsFullyLit) {
    LitPolygon p{500, 600, 700, 0, FRACT29_ONE, 0};
    set_light(500, 600, 700);
    EXPECT_EQ(light_cosine(p.polygon), 127);
}

TEST_F(ColourTest, SpotlightShadingIgnoresThePolygonPosition) {
    set_light(0, 0, -1000, 1);
    LitPolygon near{0, 0, 0, 0, 0, -FRACT29_ONE};
    LitPolygon far{0, 0, -5000, 0, 0, -FRACT29_ONE};  // the light "position" is behind it
    EXPECT_EQ(light_cosine(near.polygon), 128);
    EXPECT_EQ(light_cosine(far.polygon), 128);
    set_light(0, 1000, 0, 1);
    EXPECT_EQ(light_cosine(near.polygon), 0) << "turning the light vector changes the shade";
}

TEST_F(ColourTest, TwoHundredFiftySixColoursCosineLit) {
    shell().max_colour = 255;
    const SurfaceColor lit = SURFACE_COSINE_LIT | 0x0200 | 255;  // hue 2, brightness 255
    set_light(0, 0, -1000, 0, 63);
    EXPECT_EQ(screen_colour(toward.polygon, lit), 0x1000 | 0x20 | 14);  // 128 x 127 / 1088
    set_light(0, 0, 1000, 0, 63);
    EXPECT_EQ(screen_colour(toward.polygon, lit), 0x1000 | 0x20 | 7);  // 63 x 127 / 1088
    set_light(0, 0, 1000, 0, 0);
    EXPECT_EQ(screen_colour(toward.polygon, lit), 0x1000) << "palette index 0";
}

TEST_F(ColourTest, TwoHundredFiftySixColoursAbsolute) {
    shell().max_colour = 255;
    EXPECT_EQ(screen_colour(toward.polygon, 200), 200);
    EXPECT_EQ(screen_colour(toward.polygon, 0x0300 | 200), 0x3C);
}

TEST_F(ColourTest, TwoHundredFiftySixColoursMetalAndGlass) {
    shell().max_colour = 255;
    set_light(1000, 0, 0);  // cosine 0
    // (128 - 0) >> 3 = 16: step 0 with bit 4 carried into 0x100.
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_METAL | 0x0500 | 128), 0x2000 | 0x50 | 0x100);
    set_light(0, 0, -1000);  // cosine 128
    // (200 - 64) >> 3 = 17: step 1 and 0x100.
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_GLASS | 0x0500 | 200), 0x3000 | 0x50 | 0x101);
    set_light(0, 0, 1000);  // cosine -128: (40 + 64) >> 3 = 13
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_METAL | 0x0100 | 40), 0x2000 | 0x10 | 13);
}

TEST_F(ColourTest, SixteenColours) {
    shell().max_colour = 15;
    set_light(0, 0, -1000, 0, 63);  // cosine 128
    // Hue 0 is absolute whatever the type and the light.
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_COSINE_LIT | 255), 0x1000 | 15);
    // ((128 x 127) >> 5) x 63 = 32004 in 16 bits, / 2300 = 13.
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_COSINE_LIT | 0x0F00 | 255), 0x1000 | 13);
    EXPECT_EQ(screen_colour(toward.polygon, 0x0300 | 200), 15) << "absolute clamps to 15";
    EXPECT_EQ(screen_colour(toward.polygon, 0x0300 | 9), 9);
    // Metal: (200 >> 6) - (128 >> 5) + 5 + (8 >> 2) = 3 - 4 + 5 + 2 = 6.
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_METAL | 0x0800 | 200), 0x2000 | 6);
    set_light(0, 0, 1000);  // cosine -128: 3 + 4 + 5 + 3 = 15
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_GLASS | 0x0F00 | 200), 0x3000 | 15);
}

TEST_F(ColourTest, SixteenBitProductsWrap) {
    // With an ambient of 255 the lit brightness of a polygon facing away is 255,
    // and 255 x 127 = 32385 still fits; 16 colours then multiply by hue + 48 after
    // >> 5: 1012 x 63 = 63756 wraps to -1780, so the quotient is 0 rather than 27.
    shell().max_colour = 15;
    set_light(0, 0, 1000, 0, 255);
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_COSINE_LIT | 0x0F00 | 255), 0x1000);
    // Brightness 151: 597 x 63 = 37611 wraps to -27925: negative, so index 0 too.
    EXPECT_EQ(screen_colour(toward.polygon, SURFACE_COSINE_LIT | 0x0F00 | 151), 0x1000);
}

TEST_F(ColourTest, HighlightBitSurvivesEveryType) {
    set_light(0, 0, -1000);
    for (int colours : {16, 256}) {
        shell().max_colour = static_cast<std::int16_t>(colours - 1);
        for (SurfaceColor type : {SURFACE_ABSOLUTE, SURFACE_COSINE_LIT, SURFACE_METAL, SURFACE_GLASS}) {
            const SurfaceColor a = POLY_HIGHLIGHTED | type | 0x0400 | 0x80;
            const std::uint16_t c = screen_colour(toward.polygon, a);
            EXPECT_EQ(c & 0xF000, a & 0xF000) << colours << " colours, type " << (type >> 12);
        }
    }
}

TEST_F(ColourTest, OtherColourCountsPassTheWordThrough) {
    shell().max_colour = 63;
    EXPECT_EQ(screen_colour(toward.polygon, 0x9234), 0x9234);
}

class DefaultColourTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_compose();
        reset_colour();
        reset_shell_state();
    }
    void TearDown() override {
        reset_compose();
        reset_colour();
        reset_shell_state();
    }
};

TEST_F(DefaultColourTest, DefaultsFor256And16Colours) {
    struct Case {
        int max_colour, clear, sky, ground;
    };
    for (const Case c : {Case{255, 3, 3, 0x88}, Case{15, 10, 10, 5}}) {
        reset_compose();
        reset_colour();
        shell().max_colour = static_cast<std::int16_t>(c.max_colour);
        set_default_colours();
        EXPECT_EQ(compose_state().screen_clear_colour, c.clear);
        EXPECT_EQ(compose_state().sky_colour, c.sky);
        EXPECT_EQ(compose_state().ground_colour, c.ground);
        EXPECT_EQ(highlight_colour, 15);
        EXPECT_EQ(compose_state().show_horizon, 1);
    }
}

TEST_F(DefaultColourTest, ColoursSetByStatementsStayEvenAtZero) {
    shell().max_colour = 255;
    compose_state().sky_colour = 0;
    compose_state().ground_colour = 0;
    highlight_colour = 7;
    set_default_colours();
    EXPECT_EQ(compose_state().sky_colour, 0);
    EXPECT_EQ(compose_state().ground_colour, 0);
    EXPECT_EQ(highlight_colour, 7);
    EXPECT_EQ(compose_state().screen_clear_colour, 3);
    EXPECT_EQ(compose_state().show_horizon, 0) << "equal sky and ground: no horizon";
}

}  // namespace
}  // namespace kelvara
