#include "render/colour.h"

#include <bit>

#include "app/shell_state.h"
#include "devices/video_driver.h"
#include "render/compose.h"
#include "render/view.h"

namespace kelvara {

std::int16_t highlight_colour = -1;

namespace {

LightSource g_light;

// Keeps the low 16 bits, signed: the result of a product or sum in 16-bit arithmetic.
constexpr std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// Index of the highest set bit; -1 for 0.
int highest_bit(std::uint32_t v) { return static_cast<int>(std::bit_width(v)) - 1; }

std::uint32_t magnitude(std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int16_t min15(std::int32_t v) { return static_cast<std::int16_t>(v > 15 ? 15 : v); }

}  // namespace

LightSource& light_source() { return g_light; }

void set_light_source(const View& view) {
    g_light.x = view.light_x;
    g_light.y = view.light_y;
    g_light.z = view.light_z;
    g_light.spotlight = view.spotlight;
    g_light.ambient = view.ambient;
}

void reset_colour() {
    g_light = LightSource{};
    highlight_colour = -1;
}

void set_default_colours() {
    const bool many = shell().max_colour > 254;
    const auto give = [](std::int16_t& colour, std::int16_t value) {
        if (colour == -1) colour = value;  // a colour a statement set, even to 0, stays
    };
    give(compose_state().screen_clear_colour, many ? 3 : 10);
    give(compose_state().sky_colour, many ? 3 : 10);
    give(compose_state().ground_colour, many ? 0x88 : 5);
    give(highlight_colour, 15);
    compose_state().show_horizon = compose_state().sky_colour != compose_state().ground_colour ? 1 : 0;
}

void set_default_palette(int option) {
    if (VideoDriver* driver = video_driver())
        driver->set_palette(nullptr, shell().max_colour + 1, option);
}

std::int16_t light_cosine(const Polygon& polygon) {
    // Light vector from the polygon's first vertex (or from the origin for a
    // directional light, whose vector is the direction itself).
    Coord px = 0, py = 0, pz = 0;
    if (!g_light.spotlight && polygon.point_count > 0 && polygon.points[0] != nullptr) {
        px = polygon.points[0]->wx;
        py = polygon.points[0]->wy;
        pz = polygon.points[0]->wz;
    }
    const std::int32_t lx = wrap_sub(g_light.x, px);
    const std::int32_t ly = wrap_sub(g_light.y, py);
    const std::int32_t lz = wrap_sub(g_light.z, pz);
    if (lx == 0 && ly == 0 && lz == 0) return 127;

    // L . N (Fract29 normal) in 64 bits, >> 16.
    std::int64_t dot = (std::int64_t{lx} * polygon.world_normal[0] +
                        std::int64_t{ly} * polygon.world_normal[1] +
                        std::int64_t{lz} * polygon.world_normal[2]) >> 16;

    // Scale L (and the dot with it) so that its largest magnitude has bit 7 as top bit.
    std::uint32_t mx = magnitude(lx), my = magnitude(ly), mz = magnitude(lz);
    const int k = highest_bit(mx | my | mz) - 7;
    if (k > 0) {
        mx >>= k;
        my >>= k;
        mz >>= k;
        dot >>= k;
    } else if (k < 0) {
        mx <<= -k;
        my <<= -k;
        mz <<= -k;
        dot *= std::int64_t{1} << -k;
    }
    // sqrt_table[sum >> 8] = sqrt(sum) x 64; sum < 3 x 256^2 so the index stays < 768,
    // and sum >= 128^2 so the length is never 0. The sum is kept whole: with all three
    // magnitudes large it needs 18 bits, and cutting it to 17 would shorten the length
    // and push the cosine past 128.
    const std::uint32_t sum = mx * mx + my * my + mz * mz;
    const std::int32_t length = sqrt_table[sum >> 8];
    return static_cast<std::int16_t>(static_cast<std::int32_t>(dot) / length);
}

std::uint16_t screen_colour(const Polygon& polygon, SurfaceColor a) {
    const int max_colour = shell().max_colour;
    if (max_colour != 15 && max_colour != 255) return a;

    const std::uint16_t type = a & SURFACE_TYPE_MASK;
    const std::uint16_t top = a & 0xF000;
    const std::int16_t hue = (a >> 8) & 0x0F;
    const std::uint16_t hue16 = static_cast<std::uint16_t>((a & 0x0F00) >> 4);
    const std::int16_t b = a & 0xFF;

    if (max_colour == 15 && hue == 0) return static_cast<std::uint16_t>(top | (b & 15));
    if (type == SURFACE_ABSOLUTE) {
        if (max_colour == 15) return static_cast<std::uint16_t>(top | min15(b));
        if (hue == 0) return static_cast<std::uint16_t>(top | b);
        return static_cast<std::uint16_t>(top | hue16 | ((b >> 4) & 15));
    }

    const std::int16_t f = light_cosine(polygon);
    if (type == SURFACE_COSINE_LIT) {
        const std::int16_t ambient = g_light.ambient;
        const std::int16_t lit = low16((128 - ambient) * (f > 0 ? f : 0));
        const std::int16_t lb = low16((lit >> 7) + ambient);
        const std::int16_t lit_b = low16(lb * (b >> 1));
        if (max_colour == 15) {
            const std::int16_t v = low16(low16(lit_b >> 5) * (hue + 48)) / 2300;
            if (v < 0) return top;
            return static_cast<std::uint16_t>(top | min15(v));
        }
        const std::int16_t v = lit_b / 1088;
        if (v < 1) return top;
        return static_cast<std::uint16_t>(top | hue16 | min15(v));
    }

    // Metal and glass: brightness minus a share of the cosine.
    if (max_colour == 15) {
        std::int32_t v = (b >> 6) - (f >> 5) + 5 + (hue >> 2);
        if (v < 0) v = 0;
        if (v > 15) v = 15;
        return static_cast<std::uint16_t>(top | v);
    }
    const std::int16_t v = low16(b - (f >> 1)) >> 3;
    std::uint16_t step = v & 15;
    if (v & 16) step |= 0x100;
    return static_cast<std::uint16_t>(top | hue16 | step);
}

}  // namespace kelvara
