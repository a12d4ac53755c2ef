// Running the real `kelvara` program in end-to-end tests, and checking what it
// leaves behind against the references in tests/data/e2e.
//
//   class MyTest : public kelvara::e2e::E2eTest {};
//   TEST_F(MyTest, Something) {
//       write_file("fly.txt", "wait 1\nkey Up\nshot a.png\n");
//       Outcome run = kelvara({"--headless", "--script", "fly.txt", "demo.wld"}, demo_dir());
//       ASSERT_EQ(run.status, 0) << run.output;
//       EXPECT_TRUE(picture_matches("demo_flight", "a.png"));  // tests/data/e2e/demo_flight.png
//       run = demo_script("first.txt");  // tests/data/e2e/first.txt on the demo world
//   }
//
// Every test runs the program in a scratch directory of its own (removed
// afterwards), with no standard input and under `timeout`, so a hang fails the
// test instead of blocking the run. Pictures are compared pixel for pixel by
// colour, other files byte for byte. With KELVARA_UPDATE_GOLDEN=1 the
// references are written instead (the switch of tests/golden.h); a mismatch
// copies the actual file to golden-actual/ in the working directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "golden.h"
#include "platform/png_image.h"

namespace kelvara::e2e {

// Seconds a single run may take before `timeout` ends it (the sanitizer build is slow).
constexpr int RUN_TIMEOUT_SECONDS = 60;
// The exit status `timeout` gives a run it had to end.
constexpr int TIMED_OUT = 124;
// The name under which the scratch directory links the load path.
constexpr const char* LOAD_PATH_LINK = "data";

inline std::string source_path(const std::string& relative) {
    return std::string(KELVARA_SOURCE_DIR) + "/" + relative;
}
// tests/data/e2e, where the worlds, scripts and references of these tests live.
inline std::string data_path(const std::string& name = "") {
    return std::string(KELVARA_TEST_DATA) + "/e2e" + (name.empty() ? "" : "/" + name);
}
// The bundled demo world.
inline std::string demo_dir() { return source_path("data/demo"); }
// The small world to fly through (flight.wld), its block and its scripts.
inline std::string flight_dir() { return std::string(KELVARA_TEST_DATA) + "/ui"; }

// Rows above the frame-rate line, which is the only text that may differ
// between two frames of the same view.
inline bool same_above_frame_rate(const PngImage& a, const PngImage& b) {
    constexpr int ROWS = 165;
    if (a.width != b.width || a.height != b.height || a.height < ROWS) return false;
    for (long i = 0; i < long{a.width} * ROWS; ++i)
        if (a.rgb[i] != b.rgb[i]) return false;
    return true;
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
    int status = -1;      // the exit status; TIMED_OUT when it had to be ended; -1: no status
    std::string output;   // standard output and error together
};

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara-e2e-" + name + "-" + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }

    const std::filesystem::path& dir() const { return dir_; }
    // The program that kelvara() runs: the one built, unless a test installs one.
    void use_program(const std::string& path) { program_ = path; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void write_file(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string file_text(const std::string& name) const { return read_file(dir_ / name); }
    // Copies a file of tests/data/e2e into the scratch directory.
    void copy_data(const std::string& name, const std::string& as = "") const {
        std::filesystem::copy_file(data_path(name), dir_ / (as.empty() ? name : as),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Copies every file of a folder of the sources (as "data/hand") into `to`.
    static void copy_source_folder(const std::string& folder, const std::filesystem::path& to) {
        for (const auto& entry : std::filesystem::directory_iterator(source_path(folder)))
            std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // Runs kelvara with the arguments in the scratch directory. A non-empty
    // `load_path` is the directory in which the program looks for the data files
    // named without a directory: the scratch directory links it as "data", and
    // KELVARA names that link, so the paths the program composes stay short
    // wherever the sources are (a path holds at most 99 characters).
    // Arguments that begin with "/" are switches, so files are named relative to
    // the scratch directory or the load path, never by absolute paths.
    Outcome kelvara(const std::vector<std::string>& arguments, const std::string& load_path = "") const {
        std::string command = "cd " + quoted(dir_.string()) + " && " + shell_prefix_;
        if (load_path.empty()) {
            command += "env -u KELVARA ";
        } else {
            std::error_code error;
            std::filesystem::remove(dir_ / LOAD_PATH_LINK, error);
            std::filesystem::create_directory_symlink(load_path, dir_ / LOAD_PATH_LINK, error);
            command += std::string("KELVARA=") + LOAD_PATH_LINK + " ";
        }
        command += "timeout " + std::to_string(RUN_TIMEOUT_SECONDS) + " " + quoted(program_);
        for (const std::string& a : arguments) command += " " + quoted(a);
        command += " < /dev/null > run.log 2>&1";
        Outcome run;
        const int raw = std::system(command.c_str());
        if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
        run.output = file_text("run.log");
        return run;
    }

    // Shell text put before the program's command, inside its shell (limits
    // such as "ulimit -f 4; "); empty by default.
    void set_shell_prefix(const std::string& prefix) { shell_prefix_ = prefix; }

    // The demo world, headless, driven by a script of tests/data/e2e; the other
    // arguments come before the world.
    Outcome demo_script(const std::string& script, const std::vector<std::string>& arguments = {}) const {
        std::vector<std::string> all = {"--headless", "--script", data_path(script)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back("demo.wld");
        return kelvara(all, demo_dir());
    }

    // A picture the program wrote against tests/data/e2e/<reference>.png, by colour.
    ::testing::AssertionResult picture_matches(const std::string& reference,
                                               const std::string& name) const {
        PngImage picture;
        const std::string file = path(name);
        if (!read_png(file, picture)) return ::testing::AssertionFailure() << "no picture " << file;
        PngImage expected;
        if (golden::updating()) return written(reference + ".png", file);
        if (!read_png(data_path(reference + ".png"), expected))
            return mismatch(reference + ".png", file,
                            ::testing::AssertionFailure()
                                << "no reference " << data_path(reference + ".png")
                                << " (KELVARA_UPDATE_GOLDEN=1 writes it)");
        auto same = [&](long i) { return picture.rgb[i] == expected.rgb[i]; };
        auto describe = [&](long i, std::ostream& out) {
            out << std::hex << "RGB 0x" << picture.rgb[i] << ", reference 0x" << expected.rgb[i]
                << std::dec;
        };
        ::testing::AssertionResult result = golden::compare(
            reference, picture.width, picture.height, expected.width, expected.height, same, describe);
        return result ? result : mismatch(reference + ".png", file, result);
    }

    // A file the program wrote against tests/data/e2e/<reference>, byte for byte.
    ::testing::AssertionResult file_matches(const std::string& reference, const std::string& name) const {
        const std::string file = path(name);
        if (!std::filesystem::exists(file)) return ::testing::AssertionFailure() << "no file " << file;
        if (golden::updating()) return written(reference, file);
        if (!std::filesystem::exists(data_path(reference)))
            return mismatch(reference, file,
                            ::testing::AssertionFailure() << "no reference " << data_path(reference)
                                                          << " (KELVARA_UPDATE_GOLDEN=1 writes it)");
        const std::string actual = read_file(file), expected = read_file(data_path(reference));
        if (actual == expected) return ::testing::AssertionSuccess();
        std::size_t at = 0;
        while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
        return mismatch(reference, file,
                        ::testing::AssertionFailure()
                            << reference << ": " << actual.size() << " bytes, reference "
                            << expected.size() << "; first difference at byte " << at);
    }

    // Two pictures of the scratch directory with the same colours everywhere.
    ::testing::AssertionResult same_pictures(const std::string& a, const std::string& b) const {
        PngImage first, second;
        if (!read_png(path(a), first)) return ::testing::AssertionFailure() << "no picture " << a;
        if (!read_png(path(b), second)) return ::testing::AssertionFailure() << "no picture " << b;
        if (first.width != second.width || first.height != second.height || first.rgb != second.rgb)
            return ::testing::AssertionFailure() << a << " and " << b << " differ";
        return ::testing::AssertionSuccess();
    }

private:
    static ::testing::AssertionResult written(const std::string& reference, const std::string& file) {
        return golden::written(data_path(reference), [&](const std::string& target) {
            std::error_code error;
            return std::filesystem::copy_file(file, target,
                                              std::filesystem::copy_options::overwrite_existing, error);
        });
    }
    static ::testing::AssertionResult mismatch(const std::string& reference, const std::string& file,
                                               ::testing::AssertionResult result) {
        std::error_code error;
        std::filesystem::create_directories("golden-actual", error);
        const std::filesystem::path actual =
            std::filesystem::current_path(error) / "golden-actual" / ("e2e_" + reference);
        std::filesystem::copy_file(file, actual, std::filesystem::copy_options::overwrite_existing, error);
        return result << " (actual file in " << actual.string() << ")";
    }

    std::filesystem::path dir_;
    std::string program_ = KELVARA_BINARY;
    std::string shell_prefix_;
};

}  // namespace kelvara::e2e
