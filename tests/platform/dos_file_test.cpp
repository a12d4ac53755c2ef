/*
 * Exercises the file layer against real files: finding names whatever their case or separator,
 * reading text and binary data, prefixing bare names, and replacing files through AtomicWriter.
 * The fixture makes a fresh scratch directory the current one, so the short relative names in the
 * tests land there. The writer tests follow one path: construct, print, commit, and let the object
 * go out of scope before the result is read back. Links, pipes and devices get their own cases,
 * because a writer that replaced them by name would destroy them.
 */
#include "platform/dos_file.h"
#include "app/shell_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace kelvara {
namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs running at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("kelvara-dos-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "Worlds");
        // Saved before the change of directory, since TearDown has to go back there.
        old_ = fs::current_path();
        fs::current_path(dir_);
        reset_shell_state();
    }
    void TearDown() override {
        // Leave the scratch directory before removing it, so that the process is not left in a
        // directory that no longer exists.
        fs::current_path(old_);
        fs::remove_all(dir_);
        reset_shell_state();
    }
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed when this returns.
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
    // With nothing on disk to match, the name still comes back with its separators turned, so a
    // caller can use it to create a file.
    EXPECT_EQ(resolve_dos_path("missing\\file.plg"), "missing/file.plg");
    EXPECT_NE(DataFile::open("WORLDS\\CUBE.PLG"), nullptr);
    EXPECT_EQ(DataFile::open("worlds\\nothing.plg"), nullptr);
    EXPECT_EQ(DataFile::open("Worlds"), nullptr);  // a directory is not a data file
}

// On a file system that tells case apart, these are two files, and both match when case is
// ignored. The content read shows which one was opened.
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
    // The literal is split after \x1a because the 'a' of "after" would otherwise be read as
    // another hex digit. The lengths are 5 + 5 + 9 + 1 + 5 = 25 bytes, the size expected below in
    // binary mode.
    write("dos.plg", "one\r\ntwo\r\nlone\rcr\r\n\x1a" "after");
    auto text = DataFile::open("dos.plg");
    ASSERT_NE(text, nullptr);
    std::string line;
    std::vector<std::string> lines;
    while (text->gets(line, 100)) lines.push_back(line);
    // A CR goes only when an LF follows it, so the one inside "lone\rcr" stays.
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n", "lone\rcr\n"}));

    auto binary = DataFile::open("dos.plg", DataFile::Mode::BINARY);
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->size(), 25u);  // binary mode keeps every byte
}

TEST_F(DosFileTest, GetsStopsAtTheLimitAndGetcUngetcStep) {
    auto f = DataFile::from_bytes("abcdef\nxy");
    std::string part;
    // The limit counts characters delivered, with no place kept back for a terminator: 4 gives
    // "abcd", and the next call goes on at 'e'.
    ASSERT_TRUE(f->gets(part, 4));
    EXPECT_EQ(part, "abcd");
    ASSERT_TRUE(f->gets(part, 100));
    EXPECT_EQ(part, "ef\n");
    EXPECT_EQ(f->getc(), 'x');
    f->ungetc('x');
    EXPECT_EQ(f->getc(), 'x');
    EXPECT_EQ(f->getc(), 'y');
    EXPECT_EQ(f->getc(), EOF);
    // Pushing back EOF must not step back, or the next getc would return 'y' a second time.
    f->ungetc(EOF);
    EXPECT_EQ(f->getc(), EOF);
    EXPECT_FALSE(f->gets(part, 100));
}

TEST(MakePath, PrefixOnlyForBareNames) {
    EXPECT_EQ(make_path_with("", "room.wld"), "room.wld");
    EXPECT_EQ(make_path_with("C:\\WORLDS", "room.wld"), "C:\\WORLDS/room.wld");
    EXPECT_EQ(make_path_with("/srv/worlds", "room.wld"), "/srv/worlds/room.wld");
    // A name that holds either separator already says where it lies and passes through unchanged,
    // backslash included.
    EXPECT_EQ(make_path_with("/srv/worlds", "sub\\room.wld"), "sub\\room.wld");
    EXPECT_EQ(make_path_with("/srv/worlds", "sub/room.wld"), "sub/room.wld");
    // 120 characters, a separator and "x" would make 122; the result is held to MAX_PATH_LENGTH.
    std::string long_prefix(120, 'p');
    EXPECT_EQ(make_path_with(long_prefix, "x").size(), MAX_PATH_LENGTH);
    shell().directory_prefix = "/data";
    EXPECT_EQ(make_path("cube.plg"), "/data/cube.plg");
    // This test does not use the fixture, so it must clear the prefix itself or later tests would
    // inherit it.
    reset_shell_state();
}

TEST_F(DosFileTest, AtomicWriterReplacesOnlyOnCommit) {
    write("save.plg", "old");
    {
        // Leaving the scope destroys the writer without a commit, which must drop the new text and
        // its temporary file.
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
    // The two entries are Worlds and save.plg. A third would be a leftover temporary, or a second
    // file made under the upper-case name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);  // no temporaries left
}

TEST_F(DosFileTest, AtomicWriterInMissingDirectoryFails) {
    AtomicWriter w("no/such/dir/file.plg");
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.commit());
}

// Reads to the end of the file. On a FIFO the open waits for a writer, and the end comes when the
// last writer closes.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DosFileTest, OnlyRegularFilesWithinTheBoundAreRead) {
    ASSERT_EQ(::mkfifo("pipe.wld", 0600), 0);
    write("big.wld", "x");
    // One byte over the bound, the smallest size that must be refused.
    fs::resize_file("big.wld", MAX_DATA_FILE_SIZE + 1);  // sparse: no disk used
    write("fits.wld", "y");
    fs::resize_file("fits.wld", 1 << 20);
    struct Case {
        const char* name;
        const char* message;  // empty: read
    };
    for (const Case& c : {Case{"/dev/zero", "'/dev/zero' is not a regular file; not read"},
                          Case{"/dev/null", "'/dev/null' is not a regular file; not read"},
                          Case{"pipe.wld", "'pipe.wld' is not a regular file; not read"},  // no writer: no wait
                          Case{"big.wld", "'big.wld' is larger than 64 MiB; not read"},
                          Case{"fits.wld", ""}}) {
        testing::internal::CaptureStderr();
        std::unique_ptr<DataFile> file = DataFile::open(c.name, DataFile::Mode::BINARY);
        std::string messages = testing::internal::GetCapturedStderr();
        // An empty message stands for success, so the file must open exactly when no message is
        // expected.
        EXPECT_EQ(file != nullptr, !*c.message) << c.name;
        if (*c.message) {
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        } else {
            EXPECT_EQ(file->size(), std::size_t{1} << 20);
        }
    }
}

TEST_F(DosFileTest, AtomicWriterThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
    fs::create_directories("real");
    write("real/picture.pcx", "old");
    // Mode 0640 is checked again after the commit: the replaced file must keep its permissions.
    fs::permissions("real/picture.pcx", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real/picture.pcx", "near.pcx");  // relative to the link's directory
    fs::create_symlink(dir_ / "near.pcx", "far.pcx");    // a link to a link
    {
        AtomicWriter w("far.pcx");
        ASSERT_TRUE(w.printf("new"));
        ASSERT_TRUE(w.commit());
    }
    // Renaming a temporary onto the name given would have turned the link into a regular file; the
    // writer has to follow both links first.
    EXPECT_TRUE(fs::is_symlink("far.pcx"));
    EXPECT_TRUE(fs::is_symlink("near.pcx"));
    EXPECT_EQ(contents("real/picture.pcx"), "new");
    EXPECT_EQ(fs::status("real/picture.pcx").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only picture.pcx may be in the target's directory, so no temporary stays beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator("real"), fs::directory_iterator{}), 1);
    // A link to nothing yet: the file it names is created.
    fs::create_symlink("real/later.pcx", "dangling.pcx");
    {
        AtomicWriter w("dangling.pcx");
        ASSERT_TRUE(w.printf("made"));
        ASSERT_TRUE(w.commit());
    }
    EXPECT_TRUE(fs::is_symlink("dangling.pcx"));
    EXPECT_EQ(contents("real/later.pcx"), "made");
}

TEST_F(DosFileTest, AtomicWriterWritesIntoDevicesAndFifosThemselves) {
    ASSERT_EQ(::mkfifo("pipe.pcx", 0600), 0);
    {
        AtomicWriter w("pipe.pcx");  // no reader: fails at once instead of waiting
        EXPECT_FALSE(w.ok());
        EXPECT_FALSE(w.commit());
    }
    std::string received;
    // The reader blocks inside contents until a writer opens the pipe, hence its own thread.
    std::thread reader([&] { received = contents("pipe.pcx"); });
    {
        // The reader may open after the writer tries; try until it is there.
        bool written = false;
        // Up to 500 tries with 2 ms between them give the reader about a second to open its end.
        for (int attempt = 0; attempt < 500 && !written; ++attempt) {
            AtomicWriter w("pipe.pcx");
            if (w.ok()) written = w.printf("through the pipe") && w.commit();
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(written);
    }
    // The join must come before received is looked at, since the other thread fills it.
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_EQ(fs::status("pipe.pcx").type(), fs::file_type::fifo);
    {
        AtomicWriter w("/dev/null");
        EXPECT_TRUE(w.printf("gone") && w.commit());
    }
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    {
        AtomicWriter w("/dev/full");  // a device that is full: the failure is seen
        // The result is not checked here because buffering decides whether the print or the commit
        // meets the error; commit must return false in both cases.
        w.printf("%s", std::string(100000, 'x').c_str());
        EXPECT_FALSE(w.commit());
    }
    {
        AtomicWriter w(dir_.string());  // a directory is not a file to write
        EXPECT_FALSE(w.ok());
    }
}

}  // namespace
}  // namespace kelvara
