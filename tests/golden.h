// Golden-image checks for tests: a page of the current video driver, or an
// RGB frame, compared pixel for pixel with tests/data/golden/<name>.png.
//
//   EXPECT_TRUE(kelvara::golden::page_matches("horizon_level"));      // shown page
//   EXPECT_TRUE(kelvara::golden::page_matches("popup", 2));           // page 2
//   EXPECT_TRUE(kelvara::golden::rgb_matches("anaglyph", rgb, w, h));
//
// Pages are compared by colour index (the reference is an indexed PNG holding
// the palette too), RGB frames by colour. With KELVARA_UPDATE_GOLDEN=1 in the
// environment the reference is written instead and the check passes. On a
// mismatch the message gives the number of differing pixels and the first
// one, and the actual picture is written to golden-actual/<name>.png in the
// test's working directory (the build directory under ctest).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "devices/video_driver.h"
#include "platform/png_image.h"

namespace kelvara::golden {

inline std::string reference_path(const std::string& name) {
    return std::string(KELVARA_TEST_DATA) + "/golden/" + name + ".png";
}

inline bool updating() {
    const char* v = std::getenv("KELVARA_UPDATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

inline std::string actual_path(const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories("golden-actual", ec);
    return (std::filesystem::current_path(ec) / "golden-actual" / (name + ".png")).string();
}

// Writes the reference (update mode) or the actual picture (mismatch) with `write`.
template <typename Write>
::testing::AssertionResult written(const std::string& path, Write write) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (!write(path)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess() << "wrote " << path;
}

// Compares w x h values; `same(i)` tells whether pixel i matches, `describe(i)`
// prints both values of pixel i.
template <typename Same, typename Describe>
::testing::AssertionResult compare(const std::string& name, int w, int h, int ref_w, int ref_h,
                                   Same same, Describe describe) {
    if (w != ref_w || h != ref_h)
        return ::testing::AssertionFailure() << name << ": size " << w << "x" << h
                                             << ", reference " << ref_w << "x" << ref_h;
    long differing = 0, first = -1;
    for (long i = 0; i < long{w} * h; ++i)
        if (!same(i)) {
            if (first < 0) first = i;
            ++differing;
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    std::ostringstream msg;
    msg << name << ": " << differing << " pixels differ; first at (" << first % w << ", "
        << first / w << "): ";
    describe(first, msg);
    return ::testing::AssertionFailure() << msg.str();
}

// Update mode: writes the reference with `write`. Otherwise reads it and
// hands it to `check`; on a mismatch writes the actual picture for inspection.
template <typename Write, typename Check>
::testing::AssertionResult against_reference(const std::string& name, Write write, Check check) {
    const std::string ref = reference_path(name);
    if (updating()) return written(ref, write);
    PngImage image;
    ::testing::AssertionResult result =
        read_png(ref, image) ? check(image)
                             : ::testing::AssertionFailure()
                                   << "no reference " << ref
                                   << " (KELVARA_UPDATE_GOLDEN=1 writes it)";
    if (!result) {
        const std::string actual = actual_path(name);
        written(actual, write);
        result << " (actual picture in " << actual << ")";
    }
    return result;
}

// Page `page` of the loaded driver (-1: the page shown) against <name>.png.
inline ::testing::AssertionResult page_matches(const std::string& name, int page = -1,
                                               int display = 0) {
    VideoDriver* driver = video_driver();
    if (driver == nullptr) return ::testing::AssertionFailure() << "no video driver loaded";
    if (page < 0) page = driver->show_page_of(display);
    const VideoDriverInfo* info = driver->get_driver_info();
    const int w = info->right - info->left + 1, h = info->bottom - info->top + 1;
    const std::vector<uint8_t> actual = page_indices(*driver, page, display);
    const uint8_t* palette = driver->palette();
    auto write = [&](const std::string& path) { return write_page_png(path, *driver, page, display); };
    return against_reference(name, write, [&](const PngImage& image) {
        auto same = [&](long i) {
            return image.indexed ? image.indices[i] == actual[i]
                                 : image.rgb[i] == palette_rgb(palette, actual[i]);
        };
        auto describe = [&](long i, std::ostream& out) {
            out << "colour " << int{actual[i]};
            if (image.indexed)
                out << ", reference colour " << int{image.indices[i]};
            else
                out << ", reference RGB 0x" << std::hex << image.rgb[i] << std::dec;
        };
        return compare(name, w, h, image.width, image.height, same, describe);
    });
}

// An RGB frame of 0x00RRGGBB words against <name>.png.
inline ::testing::AssertionResult rgb_matches(const std::string& name, const uint32_t* rgb, int w,
                                              int h) {
    auto write = [&](const std::string& path) { return write_png_rgb(path, rgb, w, h); };
    return against_reference(name, write, [&](const PngImage& image) {
        auto same = [&](long i) { return (rgb[i] & 0xFFFFFF) == image.rgb[i]; };
        auto describe = [&](long i, std::ostream& out) {
            out << std::hex << "RGB 0x" << (rgb[i] & 0xFFFFFF) << ", reference 0x" << image.rgb[i]
                << std::dec;
        };
        return compare(name, w, h, image.width, image.height, same, describe);
    });
}

}  // namespace kelvara::golden
