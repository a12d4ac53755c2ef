/*
 * Checks the log's opening, closing and two dump formats through its free functions. The log is
 * shared by the whole process, so the fixture resets it before and after each test. Format tests
 * open a scratch file, write one dump and read the text back through contents().
 */
#include "diag/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kelvara {
namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_log();
        // The process id keeps test processes running at the same time from sharing a file.
        path_ = ::testing::TempDir() + "kelvara-log-" + std::to_string(::getpid()) + ".txt";
    }
    void TearDown() override {
        reset_log();
        std::remove(path_.c_str());
    }
    std::string contents() {
        // The log is still open here, so buffered text must reach the file before it is read.
        flush_log();
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path_;
};

TEST_F(LogTest, ClosedLogDropsEverything) {
    log_printf("nothing %d\n", 1);
    log_text_dump("abc");
    log_memory_dump("abc", 3);
    EXPECT_FALSE(log_is_open());
}

TEST_F(LogTest, StdoutInCapitalsIsNeverClosed) {
    ASSERT_EQ(open_log("STDOUT"), 1);
    EXPECT_TRUE(log_is_open());
    close_log();
    EXPECT_FALSE(log_is_open());
    EXPECT_NE(std::fputs("", stdout), EOF);  // standard output still usable
}

TEST_F(LogTest, UnopenableFileLeavesTheLogClosed) {
    EXPECT_EQ(open_log("/no/such/dir/log.txt"), 0);
    EXPECT_FALSE(log_is_open());
}

TEST_F(LogTest, TextDumpShowsControlAndBlankCharactersInHex) {
    ASSERT_EQ(open_log(path_.c_str()), 1);
    log_text_dump("A \t\\");
    // Each character fills four columns: blank and tab become \20 and \09, while the backslash
    // stays as it is.
    EXPECT_EQ(contents(), "0000:    A \\20 \\09   \\\n");
}

TEST_F(LogTest, TextDumpBreaksLinesEvery16Characters) {
    ASSERT_EQ(open_log(path_.c_str()), 1);
    log_text_dump("0123456789abcdefXY");
    std::string text = contents();
    EXPECT_NE(text.find("\n0016:    X   Y\n"), std::string::npos) << text;
}

TEST_F(LogTest, MemoryDumpOf20BytesPadsTheLastLine) {
    ASSERT_EQ(open_log(path_.c_str()), 1);
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
    // Replaces 'D' with a control code, which the text column shows as a dot.
    bytes[3] = 7;
    log_memory_dump(bytes, 20);
    std::string text = contents();
    std::istringstream lines(text);
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(header, "Dump of 20=14 bytes");
    // Cut the address column; the rest is fixed width.
    first = first.substr(first.find(": ") + 2);
    second = second.substr(second.find(": ") + 2);
    EXPECT_EQ(first, "41 42 43 07 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50   ABC.EFGH IJKLMNOP");
    EXPECT_EQ(second, "51 52 53 54" + std::string(40, ' ') + "QRST");
    // Both text columns start at 51: 23 + 2 + 23 + 3 on the full line, 11 + 40 on the short one.
    EXPECT_EQ(first.find("ABC"), second.find("QRST"));
}

}  // namespace
}  // namespace kelvara
