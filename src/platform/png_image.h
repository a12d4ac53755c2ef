// PNG pictures of video pages and of RGB frames: screenshots, and the
// reference images of the golden-image tests.
//
// A page is written as an 8-bit indexed PNG whose palette is the driver's
// palette expanded to 8 bits, so the file keeps the colour indices and shows
// the true colours. RGB buffers are 0x00RRGGBB words, row by row. Uses
// libpng; knows nothing of the window or of what the pictures show. Files are
// written through AtomicWriter, so a failed save keeps the old picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_interface.h"

namespace kelvara {

// A 6-bit DAC value (0..63) as an 8-bit channel (0..255): the six bits
// repeated into the low two, so 0 stays 0 and 63 becomes 255.
constexpr uint8_t dac_to_8bit(uint8_t v) {
    v &= 63;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// Palette entry `index` of a 256-entry table of 6-bit triples as 0x00RRGGBB.
uint32_t palette_rgb(const uint8_t* palette, int index);

// The page of `display` (0 for the normal display) as width x height colour
// indices, read through page_pixels or, failing that, read_pixel.
std::vector<uint8_t> page_indices(VideoDriver& driver, int page, int display = 0);
// The same page through the current palette as 0x00RRGGBB words, into `out`
// (width x height words; nothing is allocated), or as a new buffer.
void page_to_rgb(VideoDriver& driver, int page, int display, uint32_t* out);
std::vector<uint32_t> page_rgb(VideoDriver& driver, int page, int display = 0);

struct PngImage {
    int width = 0, height = 0;
    bool indexed = false;             // true: `indices` and `palette` are set
    std::vector<uint8_t> indices;     // width x height, for indexed images
    std::vector<uint32_t> palette;    // 0x00RRGGBB per palette entry
    std::vector<uint32_t> rgb;        // width x height 0x00RRGGBB, always set
};

// Writes 8-bit RGB; false (and no file left behind) on any failure.
bool write_png_rgb(const std::string& path, const uint32_t* rgb, int width, int height);
// Writes an indexed image with up to 256 palette entries.
bool write_png_indexed(const std::string& path, const uint8_t* indices, int width, int height,
                       const std::vector<uint32_t>& palette);
// Writes a page of the driver (its current palette) as an indexed PNG.
bool write_page_png(const std::string& path, VideoDriver& driver, int page, int display = 0);

// Reads any PNG: palette images keep their indices, every image also comes
// back as 8-bit RGB (alpha dropped, grey expanded). False on failure.
bool read_png(const std::string& path, PngImage& image);

}  // namespace kelvara
