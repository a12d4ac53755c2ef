// PCX pictures: 320 x 200 pixels, 8 bits, one plane, run-length encoded,
// with the 256-colour palette block at the end (version 5). Reading fills a
// display page through the video driver; writing stores a page and the
// current palette.
//
// The encoding is exact: runs of at most 63 equal pixels that continue across
// rows, a lone pixel below 0xC0 written alone, the palette's 6-bit values
// times 4. Nothing here draws, prompts or knows about the screen beyond the
// driver's pixel access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

class DataFile;

constexpr int PCX_WIDTH = 320;
constexpr int PCX_HEIGHT = 200;
constexpr std::size_t PCX_HEADER_SIZE = 128;

// The 128-byte header that save_pcx writes (its window and line length follow
// the picture's size: 320 x 200 on the 320 x 200 screens).
std::vector<uint8_t> pcx_header(int width = PCX_WIDTH, int height = PCX_HEIGHT);
// Header, image data and palette block for width x height pixels (64000 by
// default) and 256 RGB triples of 6-bit values.
std::vector<uint8_t> encode_pcx(const uint8_t* pixels, const uint8_t* palette, int width = PCX_WIDTH,
                                int height = PCX_HEIGHT);
// Decodes the image data after the header into rows of 320 pixels, calling
// put_row(y, row) for each complete row, rows 0 to 199 at most. A row left
// incomplete at the end of the data is dropped. A count byte of 0xC0 consumes
// the byte after it and adds nothing.
template <typename PutRow>
void decode_pcx_rows(const uint8_t* data, std::size_t size, PutRow&& put_row);

// Reads the picture into a page of the current driver; on a screen of two or
// four times 320 x 200 each pixel fills a block of 2 x 2 or 4 x 4. Returns 0 when it was
// read; -1 (and the page untouched) when the header is not that of an 8-bit,
// one-plane picture 320 pixels wide. A short file leaves the rest of the page
// as it was.
int load_pcx(DataFile& file, int page);
// Writes the page (the driver's whole screen) with the current palette to `name` (a temporary file
// renamed over the target once complete). False when it could not be written;
// an old file of that name is then left as it was.
bool save_pcx(const std::string& name, int page);

template <typename PutRow>
void decode_pcx_rows(const uint8_t* data, std::size_t size, PutRow&& put_row) {
    uint8_t row[PCX_WIDTH];
    int filled = 0;
    int y = 0;
    std::size_t i = 0;
    while (i < size && y < PCX_HEIGHT) {
        uint8_t b = data[i++];
        int count = 1;
        uint8_t value = b;
        if (b >= 0xC0) {
            count = b & 0x3F;
            if (i >= size) break;
            value = data[i++];
        }
        while (count-- > 0 && y < PCX_HEIGHT) {
            row[filled++] = value;
            if (filled == PCX_WIDTH) {
                put_row(y++, row);
                filled = 0;
            }
        }
    }
}

}  // namespace kelvara
