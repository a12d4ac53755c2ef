// The house's own rules, checked on the source tree: every module reset that a
// header under src/ declares is called by reset_all_modules().
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gathers reset names from the headers by regular expression, then searches the text of
// tests/reset_all.h for a call of each, so a forgotten reset fails by name.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ResetAllModules, CallsEveryResetDeclaredUnderSrc) {
    const fs::path src = fs::path(KELVARA_SOURCE_DIR) / "src";
    // Only a declaration at the start of a line, returning void and taking no arguments, is
    // collected; an indented member is not.
    const std::regex declared(R"(\nvoid (reset_[a-z0-9_]+)\(\);)");
    std::set<std::string> resets;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.path().extension() != ".h") continue;
        const std::string text = read_file(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), declared), end; it != end; ++it)
            resets.insert((*it)[1]);
    }
    ASSERT_FALSE(resets.empty());
    const std::string all = read_file(fs::path(KELVARA_SOURCE_DIR) / "tests" / "reset_all.h");
    // The indent before and "();" after the name stop it from matching inside a longer one.
    for (const std::string& name : resets)
        EXPECT_NE(all.find("    " + name + "();"), std::string::npos) << name << " is not called by reset_all_modules()";
}

}  // namespace
