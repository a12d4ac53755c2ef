/*
 * Moves pictures between display pages and PCX bytes. Loading checks the header, reads the
 * remaining bytes in one go and lets decode_pcx_rows pass complete rows to a callback that writes
 * them through the video driver. Saving collects the pixels from the driver, has encode_pcx build
 * header, runs and palette in one buffer, and hands that to an AtomicWriter. Both directions call
 * end_drawing on the driver before they touch the page.
 */
#include "files/pcx.h"

#include <algorithm>

#include "devices/video_driver.h"
#include "platform/dos_file.h"

namespace kelvara {

namespace {

// Low byte first, as get16 reads it: 319 (0x013F) is stored as 3F 01. The vector must already
// reach at + 1.
void put16(std::vector<uint8_t>& out, std::size_t at, int value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

void put_run(std::vector<uint8_t>& out, int length, uint8_t value) {
    // A byte from 0xC0 up reads as a count, so a lone pixel of that size needs a count of 1 before
    // it: 0xC5 becomes C1 C5, while 0x45 stays one byte.
    if (length == 1 && value < 0xC0) {
        out.push_back(value);
    } else {
        out.push_back(static_cast<uint8_t>(0xC0 + length));
        out.push_back(value);
    }
}

}  // namespace

std::vector<uint8_t> pcx_header(int width, int height) {
    std::vector<uint8_t> h(PCX_HEADER_SIZE, 0);
    h[0] = 10;  // manufacturer
    h[1] = 5;   // version
    h[2] = 1;   // run-length encoding
    h[3] = 8;   // bits per pixel
    put16(h, 4, 0);
    put16(h, 6, 0);
    // The window's corners are inclusive: 320 pixels store 319, and load_pcx adds the 1 back.
    put16(h, 8, width - 1);
    put16(h, 10, height - 1);
    put16(h, 12, 75);
    put16(h, 14, 75);
    h[64] = 0x13;
    h[65] = 1;  // planes
    put16(h, 66, width);
    put16(h, 68, 0);
    return h;
}

std::vector<uint8_t> encode_pcx(const uint8_t* pixels, const uint8_t* palette, int width, int height) {
    std::vector<uint8_t> out = pcx_header(width, height);
    const int total = width * height;
    int i = 0;
    while (i < total) {
        // Runs continue across rows and end at a different value or at 63 pixels.
        uint8_t value = pixels[i];
        int length = 1;
        while (i + length < total && length < 63 && pixels[i + length] == value) ++length;
        put_run(out, length, value);
        i += length;
    }
    out.push_back(12);
    // The mask keeps the product within a byte: 63 becomes 252.
    for (int k = 0; k < 256 * 3; ++k) out.push_back(static_cast<uint8_t>((palette[k] & 0x3F) * 4));
    return out;
}

int load_pcx(DataFile& file, int page) {
    VideoDriver* driver = video_driver();
    if (!driver) return -1;
    driver->end_drawing();
    file.seek(0);
    uint8_t header[PCX_HEADER_SIZE];
    if (file.read(header, sizeof header) != sizeof header) return -1;
    int width = get16(header + 8) - get16(header + 4) + 1;
    if (header[3] != 8 || header[65] != 1 || width != PCX_WIDTH) return -1;
    // This also takes in the palette block; the decoder stops after 200 rows, so a full picture
    // never reaches it.
    std::vector<uint8_t> data(file.size() - file.tell());
    data.resize(file.read(data.data(), data.size()));
    // A screen larger than the picture gets every pixel as a block of the same
    // share of it, so a frame picture surrounds the view as it does at 320 x 200.
    const VideoDriverInfo* info = driver->get_driver_info();
    // Whole multiples only: 640 x 400 gives blocks of 2 x 2, and a screen smaller than the picture
    // still gets 1.
    const int kx = std::max(1, (info->right - info->left + 1) / PCX_WIDTH);
    const int ky = std::max(1, (info->bottom - info->top + 1) / PCX_HEIGHT);
    decode_pcx_rows(data.data(), data.size(), [&](int y, const uint8_t* row) {
        for (int x = 0; x < PCX_WIDTH; ++x)
            for (int dy = 0; dy < ky; ++dy)
                for (int dx = 0; dx < kx; ++dx) driver->write_pixel(page, x * kx + dx, y * ky + dy, row[x]);
    });
    return 0;
}

bool save_pcx(const std::string& name, int page) {
    VideoDriver* driver = video_driver();
    if (!driver) return false;
    driver->end_drawing();
    // The whole screen of the driver: 320 x 200 on the built-in 320 x 200 drivers.
    const VideoDriverInfo* info = driver->get_driver_info();
    const int width = std::max(1, info->right - info->left + 1), height = std::max(1, info->bottom - info->top + 1);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = driver->read_pixel(page, x, y);
    std::vector<uint8_t> bytes = encode_pcx(pixels.data(), driver->palette(), width, height);
    AtomicWriter writer(name);
    return writer.write(bytes.data(), bytes.size()) && writer.commit();
}

}  // namespace kelvara
