/*
 * Mixes two pages of the video driver, one for each eye, into a single red-cyan RGB picture.
 * present_anaglyph asks the page source which pages to use, present_stereo_pair fetches their
 * pixels, and make_anaglyph mixes them through the driver's palette. The result stays in g_present
 * for inspection and goes to the hook as the picture for window 0. Nothing is made until the
 * presentation is switched on, and present_anaglyph also needs a page source. Only the on/off flag
 * is atomic, so the rest of the shared state has no protection between threads.
 */
#include "platform/stereo_present.h"

#include <atomic>

#include "platform/video_interface.h"
#include "platform/presenter.h"

namespace kelvara {

namespace {

struct PresentState {
    std::atomic<bool> anaglyph{false};
    std::vector<std::uint8_t> picture;
    std::vector<std::uint8_t> left_copy, right_copy;  // pages not kept in memory by the driver
    std::uint32_t pictures = 0;
    int width = 0, height = 0;  // of the last picture: the driver's screen
    void (*page_source)(int*, int*) = nullptr;
    void (*hook)(int, const std::uint8_t*, int, int) = nullptr;
};

PresentState g_present;

// A 6-bit DAC value as an 8-bit channel.
constexpr std::uint8_t channel8(std::uint8_t v6) {
    // Adding 31, half the divisor, rounds to nearest: 63 gives 255, and 32 gives 8191 / 63 = 130.
    // The mask drops bits above the sixth, so the result fits a byte.
    return static_cast<std::uint8_t>((static_cast<unsigned>(v6 & 63) * 255 + 31) / 63);
}

}  // namespace

// Both pages are read as width x height bytes without gaps between rows, and rgb must have room
// for three times that many.
void make_anaglyph(const std::uint8_t* left_pixels, const std::uint8_t* right_pixels,
                   const std::uint8_t* palette, int width, int height, std::uint8_t* rgb) {
    const int count = width * height;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* l = palette + 3 * left_pixels[i];
        const std::uint8_t* r = palette + 3 * right_pixels[i];
        // Brightness with the usual weights 0.30, 0.59, 0.11 (in hundredths).
        const unsigned brightness = (30u * channel8(l[0]) + 59u * channel8(l[1]) + 11u * channel8(l[2]) + 50) / 100;
        // The weights add up to 100, so full white gives 25550 / 100 = 255 and the cast loses
        // nothing.
        rgb[3 * i + 0] = static_cast<std::uint8_t>(brightness);
        rgb[3 * i + 1] = channel8(r[1]);
        rgb[3 * i + 2] = channel8(r[2]);
    }
}

void set_anaglyph_presentation(bool on) { g_present.anaglyph = on; }

bool anaglyph_presentation() { return g_present.anaglyph; }

void present_stereo_pair(int left_page, int right_page) {
    if (!g_present.anaglyph) return;
    VideoDriver* d = video_driver();
    if (d == nullptr) return;
    // The picture has the driver's screen size.
    const VideoDriverInfo* info = d->get_driver_info();
    // right and bottom are inclusive: 0 to 319 makes a width of 320.
    const int width = info->right - info->left + 1, height = info->bottom - info->top + 1;
    if (width <= 0 || height <= 0) return;
    const std::size_t size = static_cast<std::size_t>(width) * height;
    // Pages the driver does not keep in memory are read pixel by pixel.
    const std::uint8_t* left = d->page_pixels(0, left_page);
    const std::uint8_t* right = d->page_pixels(0, right_page);
    // Each eye has its own buffer, because both copies must exist together while the picture is
    // mixed.
    auto read_page = [&](int page, std::vector<std::uint8_t>& copy) {
        copy.resize(size);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) copy[static_cast<std::size_t>(y) * width + x] = d->read_pixel(page, x, y);
        return copy.data();
    };
    if (left == nullptr) left = read_page(left_page, g_present.left_copy);
    if (right == nullptr) right = read_page(right_page, g_present.right_copy);
    g_present.picture.resize(size * 3);
    make_anaglyph(left, right, d->palette(), width, height, g_present.picture.data());
    g_present.width = width;
    g_present.height = height;
    ++g_present.pictures;
    // The hook runs last, so anaglyph_picture already returns this picture and its size inside it.
    // The next picture overwrites the same buffer.
    if (g_present.hook != nullptr) g_present.hook(0, g_present.picture.data(), width, height);
}

const std::vector<std::uint8_t>& anaglyph_picture(int* width, int* height) {
    if (width) *width = g_present.width;
    if (height) *height = g_present.height;
    return g_present.picture;
}

std::uint32_t anaglyph_picture_count() { return g_present.pictures; }

void present_anaglyph() {
    if (!g_present.anaglyph || g_present.page_source == nullptr) return;
    int left = 0, right = 0;
    g_present.page_source(&left, &right);
    present_stereo_pair(left, right);
}

void set_stereo_page_source(void (*source)(int* left_page, int* right_page)) { g_present.page_source = source; }

void set_rgb_presenter_hook(void (*hook)(int window, const std::uint8_t* rgb, int width, int height)) {
    g_present.hook = hook;
}

void prepare_stereo_outputs() {
    if (presenter_is_open() && !presenter_headless() && !presenter_window_open(1)) presenter_open_window(1);
}

// The page source and the hook are dropped too, so both must be set again afterwards.
void reset_stereo_present() {
    g_present.anaglyph = false;
    g_present.picture = {};
    g_present.left_copy = {};
    g_present.right_copy = {};
    g_present.pictures = 0;
    g_present.width = g_present.height = 0;
    g_present.page_source = nullptr;
    g_present.hook = nullptr;
}

}  // namespace kelvara
