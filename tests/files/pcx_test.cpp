#include "files/pcx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/video_driver.h"
#include "platform/dos_file.h"
#include "devices/memory_video.h"

namespace kelvara {
namespace {

std::vector<uint8_t> zero_palette() { return std::vector<uint8_t>(768, 0); }

// The image data between the header and the palette block.
std::vector<uint8_t> image_data(const std::vector<uint8_t>& file) {
    return std::vector<uint8_t>(file.begin() + PCX_HEADER_SIZE, file.end() - 769);
}

TEST(PcxEncode, HeaderFields) {
    std::vector<uint8_t> h = pcx_header();
    ASSERT_EQ(h.size(), 128u);
    EXPECT_EQ(h[0], 10);
    EXPECT_EQ(h[1], 5);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(h[3], 8);
    EXPECT_EQ(h[8] | h[9] << 8, 319);
    EXPECT_EQ(h[10] | h[11] << 8, 199);
    EXPECT_EQ(h[12], 75);
    EXPECT_EQ(h[14], 75);
    EXPECT_EQ(h[64], 0x13);
    EXPECT_EQ(h[65], 1);
    EXPECT_EQ(h[66] | h[67] << 8, 320);
}

TEST(PcxEncode, PageOfOneColourIs1015FullRunsAndOneOf55) {
    std::vector<uint8_t> pixels(64000, 5);
    std::vector<uint8_t> data = image_data(encode_pcx(pixels.data(), zero_palette().data()));
    ASSERT_EQ(data.size(), 2u * 1016);
    for (int i = 0; i < 1015; ++i) {
        ASSERT_EQ(data[2 * i], 0xFF) << i;
        ASSERT_EQ(data[2 * i + 1], 5) << i;
    }
    EXPECT_EQ(data[2030], 0xF7);
    EXPECT_EQ(data[2031], 5);
}

TEST(PcxEncode, LonePixelsAndLongRuns) {
    std::vector<uint8_t> pixels(64000, 0);
    pixels[0] = 0xC5;  // a lone pixel with the top bits set needs a count
    pixels[1] = 0x41;  // a lone plain pixel is written alone
    for (int i = 2; i < 72; ++i) pixels[i] = 9;  // 70 equal pixels: 63 + 7
    std::vector<uint8_t> data = image_data(encode_pcx(pixels.data(), zero_palette().data()));
    const std::vector<uint8_t> start = {0xC1, 0xC5, 0x41, 0xFF, 9, 0xC7, 9};
    ASSERT_GE(data.size(), start.size());
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 7), start);
}

TEST(PcxEncode, PaletteBlockIsSixBitValuesTimesFour) {
    std::vector<uint8_t> pixels(64000, 0);
    std::vector<uint8_t> palette = zero_palette();
    palette[0] = 63;
    palette[1] = 1;
    palette[767] = 32;
    std::vector<uint8_t> file = encode_pcx(pixels.data(), palette.data());
    std::size_t block = file.size() - 769;
    EXPECT_EQ(file[block], 12);
    EXPECT_EQ(file[block + 1], 252);
    EXPECT_EQ(file[block + 2], 4);
    EXPECT_EQ(file[block + 768], 128);
}

TEST(PcxDecode, RoundTripAndTheZeroCount) {
    std::vector<uint8_t> pixels(64000);
    for (int i = 0; i < 64000; ++i) pixels[i] = static_cast<uint8_t>((i / 7) * 13);
    std::vector<uint8_t> file = encode_pcx(pixels.data(), zero_palette().data());
    std::vector<uint8_t> decoded(64000, 1);
    int rows = 0;
    decode_pcx_rows(file.data() + PCX_HEADER_SIZE, file.size() - PCX_HEADER_SIZE,
                    [&](int y, const uint8_t* row) {
                        std::copy(row, row + 320, decoded.begin() + y * 320);
                        ++rows;
                    });
    EXPECT_EQ(rows, 200);
    EXPECT_EQ(decoded, pixels);

    // 0xC0 consumes the byte after it and adds no pixel; an incomplete row is dropped.
    std::vector<uint8_t> data = {0xC0, 0x77};
    for (int i = 0; i < 5; ++i) data.insert(data.end(), {0xFF, 3});  // 315 pixels
    data.insert(data.end(), {0xC5, 4, 0xC2, 6});                     // 320, then 2 more
    std::vector<std::vector<uint8_t>> got;
    decode_pcx_rows(data.data(), data.size(), [&](int, const uint8_t* row) { got.emplace_back(row, row + 320); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], 3);
    EXPECT_EQ(got[0][314], 3);
    EXPECT_EQ(got[0][315], 4);
    EXPECT_EQ(got[0][319], 4);
}

// ---- Through the video driver ---------------------------------------------------------------

class PcxPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_video_driver();
        driver = new MemoryVideoDriver(256);
        install_video_driver(driver);  // the driver table owns it
        driver->enter_graphics(0x14);
        dir = std::filesystem::temp_directory_path() / ("kelvara-pcx-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
        reset_video_driver();
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    // Every pixel of the page has the colour.
    bool page_is(int page, uint8_t colour) const {
        for (int y = 0; y < PCX_HEIGHT; ++y)
            for (int x = 0; x < PCX_WIDTH; ++x)
                if (driver->read_pixel(page, x, y) != colour) return false;
        return true;
    }

    static std::unique_ptr<DataFile> bytes_file(const std::vector<uint8_t>& bytes) {
        return DataFile::from_bytes(std::string(bytes.begin(), bytes.end()), DataFile::Mode::BINARY);
    }

    MemoryVideoDriver* driver = nullptr;
    std::filesystem::path dir;
};

TEST_F(PcxPageTest, SavedPageLoadsBackExactlyAndLeavesTheNextPageAlone) {
    for (int y = 0; y < PCX_HEIGHT; ++y)
        for (int x = 0; x < PCX_WIDTH; ++x) driver->write_pixel(0, x, y, static_cast<uint8_t>((x / 3) ^ (y * 7)));
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 64);
    driver->set_palette(palette, 256, 0);
    ASSERT_TRUE(save_pcx(path("page.pcx"), 0));

    // The file is what the encoder makes of the page and the palette.
    std::vector<uint8_t> pixels(PCX_WIDTH * PCX_HEIGHT);
    for (int y = 0; y < PCX_HEIGHT; ++y)
        for (int x = 0; x < PCX_WIDTH; ++x) pixels[y * PCX_WIDTH + x] = driver->read_pixel(0, x, y);
    std::ifstream in(path("page.pcx"), std::ios::binary);
    std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, encode_pcx(pixels.data(), palette));

    driver->clear_page(1, 9);
    driver->clear_page(2, 11);
    driver->clear_page(3, 13);
    auto file = DataFile::open(path("page.pcx"), DataFile::Mode::BINARY);
    ASSERT_TRUE(file);
    ASSERT_EQ(load_pcx(*file, 1), 0);
    int differing = 0;
    for (int y = 0; y < PCX_HEIGHT; ++y)
        for (int x = 0; x < PCX_WIDTH; ++x)
            if (driver->read_pixel(1, x, y) != driver->read_pixel(0, x, y)) ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(page_is(2, 11));  // the palette block after the image is not read into memory
    EXPECT_TRUE(page_is(3, 13));
}

TEST_F(PcxPageTest, PicturesOfAnotherShapeAreRefusedAndThePageKept) {
    std::vector<uint8_t> pixels(PCX_WIDTH * PCX_HEIGHT, 7);
    std::vector<uint8_t> palette(768, 0);
    const std::vector<uint8_t> good = encode_pcx(pixels.data(), palette.data());
    struct Case {
        const char* what;
        std::size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"4 bits per pixel", 3, 4},
        {"two planes", 65, 2},
        {"640 wide", 9, 2},   // x max 0x27F
        {"x min 1", 4, 1},    // 319 wide
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        driver->clear_page(2, 3);
        EXPECT_EQ(load_pcx(*bytes_file(bytes), 2), -1) << c.what;
        EXPECT_TRUE(page_is(2, 3)) << c.what;
    }
    // A file too short for its header is refused the same way.
    driver->clear_page(2, 3);
    EXPECT_EQ(load_pcx(*bytes_file(std::vector<uint8_t>(good.begin(), good.begin() + 100)), 2), -1);
    EXPECT_TRUE(page_is(2, 3));
    // The unchanged header reads.
    EXPECT_EQ(load_pcx(*bytes_file(good), 2), 0);
    EXPECT_TRUE(page_is(2, 7));
}

TEST_F(PcxPageTest, ShortFileFillsOnlyTheRowsItHolds) {
    // 50 runs of 63 are 3150 pixels: nine whole rows and 270 pixels of the tenth.
    std::vector<uint8_t> bytes = pcx_header();
    for (int k = 0; k < 50; ++k) bytes.insert(bytes.end(), {0xFF, 42});
    driver->clear_page(0, 1);
    ASSERT_EQ(load_pcx(*bytes_file(bytes), 0), 0);
    EXPECT_EQ(driver->read_pixel(0, 319, 8), 42);
    EXPECT_EQ(driver->read_pixel(0, 0, 9), 1);  // the incomplete row is not written
    EXPECT_EQ(driver->read_pixel(0, 5, 150), 1);
}

TEST_F(PcxPageTest, FramePictureFromAnotherEncoderDecodes) {
    // tests/data/cmds/frame.pcx was written by an encoder of its own (make_frame_pcx.py).
    auto file = DataFile::open(std::string(KELVARA_TEST_DATA) + "/cmds/frame.pcx", DataFile::Mode::BINARY);
    ASSERT_TRUE(file);
    driver->clear_page(3, 200);
    ASSERT_EQ(load_pcx(*file, 3), 0);
    EXPECT_EQ(driver->read_pixel(3, 0, 0), 0x8F);      // bright outer edge
    EXPECT_EQ(driver->read_pixel(3, 319, 199), 0x8F);
    EXPECT_EQ(driver->read_pixel(3, 39, 100), 0x4F);   // gold lip beside the opening
    EXPECT_EQ(driver->read_pixel(3, 160, 29), 0x4F);
    EXPECT_EQ(driver->read_pixel(3, 40, 30), 0);       // the opening
    EXPECT_EQ(driver->read_pixel(3, 279, 169), 0);
    EXPECT_EQ(driver->read_pixel(3, 160, 12), 0x9C);   // the inlaid dotted line
}

TEST_F(PcxPageTest, FailedSaveLeavesTheOldFileAsItWas) {
    // A directory in the way: the complete file cannot take its place.
    std::filesystem::create_directory(dir / "taken");
    std::ofstream(dir / "taken" / "inside") << "old";
    EXPECT_FALSE(save_pcx(path("taken"), 0));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    // A directory that does not exist.
    EXPECT_FALSE(save_pcx(path("missing/shot.pcx"), 0));
    // Nothing else was left in the directory.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);

    // A successful save replaces a longer old file whole.
    std::ofstream(path("old.pcx")) << std::string(100000, 'x');
    driver->clear_page(0, 5);
    ASSERT_TRUE(save_pcx(path("old.pcx"), 0));
    EXPECT_EQ(std::filesystem::file_size(path("old.pcx")), 128u + 2 * 1016 + 769);
}

}  // namespace
}  // namespace kelvara
