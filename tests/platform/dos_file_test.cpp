#include "platform/dos_file.h"
#include "app/shell_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelvara {
namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvara-dos-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "Worlds");
        old_ = fs::current_path();
        fs::current_path(dir_);
        reset_shell_state();
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
        reset_shell_state();
    }
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    fs::path dir_, old_;
};

TEST_F(DosFileTest, NamesMatchWithoutRegardToCaseAndEitherSeparator) {
    write("Worlds/cube.plg", "x");
    EXPECT_EQ(resolve_dos_path("WORLDS\\CUBE.PLG"), "Worlds/cube.plg");
    EXPECT_EQ(resolve_dos_path("worlds/Cube.Plg"), "Worlds/cube.plg");
    EXPECT_EQ(resolve_dos_path("Worlds/cube.plg"), "Worlds/cube.plg");
    EXPECT_EQ(resolve_dos_path("missing\\file.plg"), "missing/file.plg");
    EXPECT_NE(DataFile::open("WORLDS\\CUBE.PLG"), nullptr);
    EXPECT_EQ(DataFile::open("worlds\\nothing.plg"), nullptr);
    EXPECT_EQ(DataFile::open("Worlds"), nullptr);  // a directory is not a data file
}

TEST_F(DosFileTest, ExactNameWinsOverOtherCases) {
    write("a.wld", "lower");
    write("A.WLD", "upper");
    auto f = DataFile::open("A.WLD");
    ASSERT_NE(f, nullptr);
    std::string line;
    ASSERT_TRUE(f->gets(line, 100));
    EXPECT_EQ(line, "upper");
}

TEST_F(DosFileTest, TextModeTurnsCrLfIntoLfAndStopsAtCtrlZ) {
    write("dos.plg", "one\r\ntwo\r\nlone\rcr\r\n\x1a" "after");
    auto text = DataFile::open("dos.plg");
    ASSERT_NE(text, nullptr);
    std::string line;
    std::vector<std::string> lines;
    while (text->gets(line, 100)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n", "lone\rcr\n"}));

    auto binary = DataFile::open("dos.plg", DataFile::Mode::BINARY);
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->size(), 25u);  // binary mode keeps every byte
}

TEST_F(DosFileTest, GetsStopsAtTheLimitAndGetcUngetcStep) {
    auto f = DataFile::from_bytes("abcdef\nxy");
    std::string part;
    ASSERT_TRUE(f->gets(part, 4));
    EXPECT_EQ(part, "abcd");
    ASSERT_TRUE(f->gets(part, 100));
    EXPECT_EQ(part, "ef\n");
    EXPECT_EQ(f->getc(), 'x');
    f->ungetc('x');
    EXPECT_EQ(f->getc(), 'x');
    EXPECT_EQ(f->getc(), 'y');
    EXPECT_EQ(f->getc(), EOF);
    f->ungetc(EOF);
    EXPECT_EQ(f->getc(), EOF);
    EXPECT_FALSE(f->gets(part, 100));
}

TEST(MakePath, PrefixOnlyForBareNames) {
    EXPECT_EQ(make_path_with("", "room.wld"), "room.wld");
    EXPECT_EQ(make_path_with("C:\\WORLDS", "room.wld"), "C:\\WORLDS/room.wld");
    EXPECT_EQ(make_path_with("/srv/worlds", "room.wld"), "/srv/worlds/room.wld");
    EXPECT_EQ(make_path_with("/srv/worlds", "sub\\room.wld"), "sub\\room.wld");
    EXPECT_EQ(make_path_with("/srv/worlds", "sub/room.wld"), "sub/room.wld");
    std::string long_prefix(120, 'p');
    EXPECT_EQ(make_path_with(long_prefix, "x").size(), MAX_PATH_LENGTH);
    shell().directory_prefix = "/data";
    EXPECT_EQ(make_path("cube.plg"), "/data/cube.plg");
    reset_shell_state();
}

TEST_F(DosFileTest, AtomicWriterReplacesOnlyOnCommit) {
    write("save.plg", "old");
    {
        AtomicWriter w("save.plg");
        ASSERT_TRUE(w.ok());
        w.printf("new %d", 1);
        // Abandoned: not committed.
    }
    std::ifstream in("save.plg");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "old");
    {
        AtomicWriter w("SAVE.PLG");  // finds the existing file whatever its case
        ASSERT_TRUE(w.printf("new %d", 2));
        ASSERT_TRUE(w.commit());
    }
    std::ifstream again("save.plg");
    std::string replaced((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(replaced, "new 2");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);  // no temporaries left
}

TEST_F(DosFileTest, AtomicWriterInMissingDirectoryFails) {
    AtomicWriter w("no/such/dir/file.plg");
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.commit());
}

}  // namespace
}  // namespace kelvara
