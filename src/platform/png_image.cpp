/*
 * Turns the video driver's pages into palette indices or 0xRRGGBB pixels, and moves such images to
 * and from PNG files through libpng. Writing packs the checked pixels into bytes, points a row
 * table at them and hands both to libpng. Reading runs in two stages, header then body, because
 * the buffers can be sized only once the header is known. A libpng error jumps back into the stage
 * that was running and comes out as a false result.
 */
#include "platform/png_image.h"

#include <png.h>

#include <cstdio>
#include "platform/dos_file.h"

namespace kelvara {

namespace {

// Limits each side to 16384, in writing and in reading; at three bytes a pixel the largest image
// takes 805306368 bytes.
constexpr int MAX_PNG_SIDE = 1 << 14;

// Closes the file on every return path of read_png; a failed open leaves null, which is skipped.
struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

// libpng reports errors by longjmp back to the setjmp in the function that
// called it; these functions keep only plain data in their own frames and
// leave containers to their callers, so nothing is skipped on the way out.
// Failures are reported by the functions' results, not printed.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Does nothing, so libpng carries on after a warning and prints none of its own.
void quiet_warning(png_structp, png_const_charp) {}

bool write_rows(std::FILE* f, int width, int height, bool indexed, png_color* plte, int plte_size,
                png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Both a missing info struct and a later libpng error land here; the null test comes first, so
    // the jump point is set only when there is work to do.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that precede the
    // pixels.
    if (indexed) png_set_PLTE(png, info, plte, plte_size);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_file(const std::string& path, int width, int height, bool indexed,
                std::vector<png_color>& plte, std::vector<uint8_t>& data, int bytes_per_pixel) {
    // Row y starts at y * width * bytes_per_pixel: at 320 pixels of three bytes, row 2 starts at
    // byte 1920. The cast makes the product a size_t.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[y] = data.data() + static_cast<size_t>(y) * width * bytes_per_pixel;
    // Through the atomic writer: a save that fails (a full disk, say) leaves
    // the old picture as it was.
    AtomicWriter out(path);
    if (!out.ok()) return false;
    bool ok = write_rows(out.file(), width, height, indexed, plte.data(), static_cast<int>(plte.size()),
                         rows.data());
    return out.commit() && ok;
}

bool valid_size(int width, int height) {
    return width > 0 && height > 0 && width <= MAX_PNG_SIDE && height <= MAX_PNG_SIDE;
}

struct ReadHeader {
    png_uint_32 width = 0, height = 0;
    bool indexed = false;
    size_t row_bytes = 0;
};

bool read_header(png_structp png, png_infop info, std::FILE* f, ReadHeader& h) {
    // Each reading stage sets its own jump point, since jumping into a function that has returned
    // is undefined.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    int bit_depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &h.width, &h.height, &bit_depth, &colour_type, nullptr, nullptr,
                 nullptr);
    h.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (h.indexed) {
        png_set_packing(png);  // 1, 2 and 4-bit indices to one byte each
    } else {
        // These calls bring every format without a palette to three bytes a pixel: expand raises
        // low grey depths to 8 bits and turns transparency into alpha, which is then stripped;
        // 16-bit samples lose their low byte; grey becomes RGB.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    // Applies the requested conversions to info, so the row size below is that of the converted
    // rows: 100 pixels of 16-bit RGBA go from 800 bytes to 300.
    png_read_update_info(png, info);
    h.row_bytes = png_get_rowbytes(png, info);
    return true;
}

bool read_body(png_structp png, png_infop info, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

}  // namespace

uint32_t palette_rgb(const uint8_t* palette, int index) {
    // The mask wraps the index into 0 to 255, so palette must hold 768 bytes.
    const uint8_t* e = palette + (index & 255) * 3;
    return (uint32_t{dac_to_8bit(e[0])} << 16) | (uint32_t{dac_to_8bit(e[1])} << 8) |
           dac_to_8bit(e[2]);
}

std::vector<uint8_t> page_indices(VideoDriver& driver, int page, int display) {
    const VideoDriverInfo* info = driver.get_driver_info();
    // The bounds are inclusive: 0 to 319 is 320 pixels.
    const int w = info->right - info->left + 1, h = info->bottom - info->top + 1;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    // A driver that offers its pixels as one block, without gaps between rows, is copied whole;
    // otherwise each pixel is read by its screen coordinates, which start at left and top.
    if (const uint8_t* pixels = driver.page_pixels(display, page)) {
        std::copy(pixels, pixels + out.size(), out.begin());
        return out;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] = driver.read_pixel(page, info->left + x, info->top + y);
    return out;
}

// The caller provides out with room for width times height pixels, as page_rgb does.
void page_to_rgb(VideoDriver& driver, int page, int display, uint32_t* out) {
    const VideoDriverInfo* info = driver.get_driver_info();
    const int w = info->right - info->left + 1, h = info->bottom - info->top + 1;
    const uint8_t* palette = driver.palette();
    const uint8_t* pixels = driver.page_pixels(display, page);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint8_t index =
                pixels ? pixels[i] : driver.read_pixel(page, info->left + x, info->top + y);
            out[i] = palette_rgb(palette, index);
        }
}

std::vector<uint32_t> page_rgb(VideoDriver& driver, int page, int display) {
    const VideoDriverInfo* info = driver.get_driver_info();
    std::vector<uint32_t> out(static_cast<size_t>(info->right - info->left + 1) *
                              (info->bottom - info->top + 1));
    page_to_rgb(driver, page, display, out.data());
    return out;
}

bool write_png_rgb(const std::string& path, const uint32_t* rgb, int width, int height) {
    if (rgb == nullptr || !valid_size(width, height)) return false;
    std::vector<uint8_t> data(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        // Splits 0x123456 into 0x12, 0x34 and 0x56; the top byte is ignored.
        data[i * 3] = static_cast<uint8_t>(rgb[i] >> 16);
        data[i * 3 + 1] = static_cast<uint8_t>(rgb[i] >> 8);
        data[i * 3 + 2] = static_cast<uint8_t>(rgb[i]);
    }
    std::vector<png_color> no_palette;
    return write_file(path, width, height, false, no_palette, data, 3);
}

bool write_png_indexed(const std::string& path, const uint8_t* indices, int width, int height,
                       const std::vector<uint32_t>& palette) {
    if (indices == nullptr || !valid_size(width, height) || palette.empty() || palette.size() > 256)
        return false;
    std::vector<png_color> plte(palette.size());
    for (size_t i = 0; i < palette.size(); ++i)
        plte[i] = png_color{static_cast<png_byte>(palette[i] >> 16),
                            static_cast<png_byte>(palette[i] >> 8), static_cast<png_byte>(palette[i])};
    // Copied because libpng's row pointers are not const.
    std::vector<uint8_t> data(indices, indices + static_cast<size_t>(width) * height);
    for (uint8_t& v : data)
        if (v >= palette.size()) return false;  // an index the palette does not hold
    return write_file(path, width, height, true, plte, data, 1);
}

bool write_page_png(const std::string& path, VideoDriver& driver, int page, int display) {
    const VideoDriverInfo* info = driver.get_driver_info();
    const int w = info->right - info->left + 1, h = info->bottom - info->top + 1;
    const std::vector<uint8_t> indices = page_indices(driver, page, display);
    // All 256 entries are written, so no index byte can fail the check in write_png_indexed.
    std::vector<uint32_t> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = palette_rgb(driver.palette(), i);
    return write_png_indexed(path, indices.data(), w, h, palette);
}

bool read_png(const std::string& path, PngImage& image) {
    image = PngImage{};
    FileCloser file{std::fopen(path.c_str(), "rb")};
    if (file.f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    ReadHeader h;
    std::vector<uint8_t> data;
    std::vector<png_bytep> rows;
    // The order matters: the sizes are checked before any buffer is made from them, and the row
    // size must match the layout that the loops below index.
    bool ok = info != nullptr && read_header(png, info, file.f, h) &&
              valid_size(static_cast<int>(h.width), static_cast<int>(h.height)) &&
              h.row_bytes == static_cast<size_t>(h.width) * (h.indexed ? 1 : 3);
    if (ok) {
        data.resize(h.row_bytes * h.height);
        rows.resize(h.height);
        for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = data.data() + y * h.row_bytes;
        ok = read_body(png, info, rows.data());
    }
    // Will point into info, so the colours have to be copied out before the structs are destroyed.
    png_colorp plte = nullptr;
    int plte_size = 0;
    if (ok && h.indexed && !png_get_PLTE(png, info, &plte, &plte_size)) ok = false;
    if (ok) {
        image.width = static_cast<int>(h.width);
        image.height = static_cast<int>(h.height);
        image.indexed = h.indexed;
        const size_t n = static_cast<size_t>(h.width) * h.height;
        image.rgb.resize(n);
        if (h.indexed) {
            for (int i = 0; i < plte_size; ++i)
                image.palette.push_back((uint32_t{plte[i].red} << 16) |
                                        (uint32_t{plte[i].green} << 8) | plte[i].blue);
            image.indices = data;
            // An index beyond the file's palette shows as 0, black, while indices keeps the value
            // as read.
            for (size_t i = 0; i < n; ++i)
                image.rgb[i] = data[i] < image.palette.size() ? image.palette[data[i]] : 0;
        } else {
            for (size_t i = 0; i < n; ++i)
                image.rgb[i] = (uint32_t{data[i * 3]} << 16) | (uint32_t{data[i * 3 + 1]} << 8) |
                               data[i * 3 + 2];
        }
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) image = PngImage{};
    return ok;
}

}  // namespace kelvara
