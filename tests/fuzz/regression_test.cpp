// Replays every saved fuzzing input (fuzz/regression/<reader>: the inputs
// that once crashed or broke a reader, and hostile inputs made by hand)
// through the entry its harness uses (fuzz/entries.h), so that the normal
// build keeps every reader's fixes.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/entries.h"

namespace kelvara::fuzz {
namespace {

namespace fs = std::filesystem;

// The files of fuzz/regression/<reader>, in name order.
std::vector<fs::path> inputs(const std::string& reader) {
    std::vector<fs::path> files;
    fs::path dir = fs::path(KELVARA_SOURCE_DIR) / "fuzz" / "regression" / reader;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Replay : public ::testing::TestWithParam<const char*> {};

TEST_P(Replay, EverySavedInputRunsThroughItsReader) {
    Entry entry = entry_named(GetParam());
    ASSERT_NE(entry, nullptr);
    int replayed = 0;
    for (const fs::path& file : inputs(GetParam())) {
        SCOPED_TRACE(file.string());
        std::string bytes = bytes_of(file);
        EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no saved input for " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Readers, Replay,
                         ::testing::Values("plg", "figure", "world", "pcx", "script", "maps"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kelvara::fuzz
