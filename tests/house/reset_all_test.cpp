// The house's own rules, checked on the source tree: every module reset that a
// header under src/ declares is called by reset_all_modules().
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ResetAllModules, CallsEveryResetDeclaredUnderSrc) {
    const fs::path src = fs::path(KELVARA_SOURCE_DIR) / "src";
    // Lines "void reset_<name>();" (a plain scan: <regex> trips GCC's
    // maybe-uninitialized warning in the sanitizer build).
    const std::string start = "\nvoid reset_";
    std::set<std::string> resets;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.path().extension() != ".h") continue;
        const std::string text = read_file(entry.path());
        for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
            const std::size_t name = at + 1 + std::string("void ").size();
            std::size_t end = name;
            while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) ||
                                         std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            if (text.compare(end, 4, "();\n") == 0 || text.compare(end, 3, "();") == 0)
                resets.insert(text.substr(name, end - name));
        }
    }
    ASSERT_FALSE(resets.empty());
    const std::string all = read_file(fs::path(KELVARA_SOURCE_DIR) / "tests" / "reset_all.h");
    for (const std::string& name : resets)
        EXPECT_NE(all.find("    " + name + "();"), std::string::npos) << name << " is not called by reset_all_modules()";
}

}  // namespace
