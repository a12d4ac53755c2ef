// docs/architecture.md is true to the code: every module it names exists and
// every module is named; every dependency it draws is an include, and every
// include between folders is drawn; the start-up code's step comments refer to
// steps of its numbered list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Compares text with text: each test takes lists out of docs/architecture.md by string search or
// regular expression and holds them against what a scan of src finds. fenced() and arrow() turn
// the document's blocks into pairs, and includes_by_folder() gathers the include lines to match,
// so the arrow test can check both directions. The document's backticks, block names, headings and
// numbering are therefore input to these tests, and a change of layout there can fail them.
const fs::path SOURCE = KELVARA_SOURCE_DIR;

// A file that cannot be opened gives an empty string and no error, so callers notice it only
// through their own checks for missing content.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string& architecture() {
    // Read once, on the first call; the static also keeps the text alive for the regex iterators
    // and references that point into it.
    static const std::string text = read_file(SOURCE / "docs" / "architecture.md");
    return text;
}

// The lines of the fenced block of that kind (```deps ... ```).
std::vector<std::string> fenced(const std::string& kind) {
    std::vector<std::string> lines;
    const std::string& text = architecture();
    const std::string open = "```" + kind + "\n";
    std::size_t at = text.find(open);
    if (at == std::string::npos) return lines;
    // Without a closing fence the inner find returns npos, the count becomes huge and substr stops
    // at the end of the document.
    std::istringstream in(text.substr(at + open.size(), text.find("```", at + open.size()) - at - open.size()));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The line must contain " -> "; "app -> files" gives {"app", "files"}.
std::pair<std::string, std::string> arrow(const std::string& line) {
    const std::size_t at = line.find(" -> ");
    return {line.substr(0, at), line.substr(at + 4)};
}

// Every include "x/..." in the sources of each folder: folder -> included header paths.
std::map<std::string, std::set<std::string>> includes_by_folder() {
    std::map<std::string, std::set<std::string>> out;
    // The backslash before the last quote keeps the raw string from ending there, since a bare )"
    // would close it.
    const std::regex include(R"(#include "([a-z_]+/[a-z_0-9]+\.h)\")");
    for (const auto& entry : fs::recursive_directory_iterator(SOURCE / "src")) {
        const fs::path& p = entry.path();
        if (p.extension() != ".h" && p.extension() != ".cpp") continue;
        const fs::path relative = fs::relative(p, SOURCE / "src");
        // A file directly in src has a one-part relative path and so belongs to no folder. Deeper
        // files count for their topmost folder.
        if (relative.begin() == relative.end() || std::next(relative.begin()) == relative.end()) continue;
        const std::string folder = relative.begin()->string();
        const std::string text = read_file(p);
        for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it)
            out[folder].insert((*it)[1]);
    }
    return out;
}

std::string folder_of(const std::string& header) { return header.substr(0, header.find('/')); }

TEST(Architecture, EveryModuleNamedExistsAndEveryModuleIsNamed) {
    // A folder that is not in this list is checked in neither direction, so a new folder under src
    // has to be added here.
    const std::set<std::string> folders = {"ui", "app", "files", "render", "devices", "world", "math", "platform", "diag"};
    const std::regex named(R"(`([a-z]+)/([a-z_0-9]+)`)");
    std::set<std::string> in_doc;
    const std::string& text = architecture();
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
        if (!folders.count((*it)[1])) continue;
        const std::string module = std::string((*it)[1]) + "/" + std::string((*it)[2]);
        in_doc.insert(module);
        EXPECT_TRUE(fs::exists(SOURCE / "src" / (module + ".h"))) << module << " is named but src/" << module
                                                                << ".h does not exist";
    }
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::directory_iterator(SOURCE / "src" / folder)) {
            if (entry.path().extension() != ".h") continue;
            const std::string module = folder + "/" + entry.path().stem().string();
            EXPECT_TRUE(in_doc.count(module)) << module << " is not on the map";
        }
    }
}

TEST(Architecture, EveryArrowDrawnIsAnIncludeAndEveryIncludeIsDrawn) {
    const auto includes = includes_by_folder();
    std::set<std::pair<std::string, std::string>> drawn;
    for (const std::string& line : fenced("deps")) drawn.insert(arrow(line));
    ASSERT_FALSE(drawn.empty());
    // These pairs permit one exact header, not the whole folder behind it, unlike the pairs in
    // drawn.
    std::set<std::pair<std::string, std::string>> headers_allowed;  // folder -> one header
    for (const char* kind : {"flags", "upward"})
        for (const std::string& line : fenced(kind)) headers_allowed.insert(arrow(line));

    for (const auto& [from, to] : drawn) {
        bool found = false;
        auto it = includes.find(from);
        if (it != includes.end())
            for (const std::string& header : it->second) found = found || folder_of(header) == to;
        EXPECT_TRUE(found) << from << " -> " << to << " is drawn but no file of src/" << from << " includes src/" << to;
    }
    for (const auto& [from, to] : headers_allowed) {
        auto it = includes.find(from);
        EXPECT_TRUE(it != includes.end() && it->second.count(to)) << from << " -> " << to << " is listed but not included";
    }
    for (const auto& [from, headers] : includes) {
        for (const std::string& header : headers) {
            const std::string to = folder_of(header);
            if (to == from || to == "kelvara") continue;  // within the folder; the drivers' public interface
            EXPECT_TRUE(drawn.count({from, to}) || headers_allowed.count({from, header}))
                << "src/" << from << " includes " << header << ", an arrow the map does not draw";
        }
    }
}

TEST(Architecture, TheStartUpStepCommentsReferToTheNumberedList) {
    const std::string& text = architecture();
    const std::size_t section = text.find("## The start-up sequence");
    ASSERT_NE(section, std::string::npos);
    // The search starts past the heading itself. "\n## " needs a space after two hashes, so a
    // "###" subheading does not end the section.
    const std::string list = text.substr(section, text.find("\n## ", section + 1) - section);
    int steps = 0;
    // A line counts only if its number is the next one expected: 1, 2, 4 gives 2 steps, so a gap
    // or repeat shows up in the total below.
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::stoi(line) == steps + 1)
            ++steps;
    EXPECT_EQ(steps, 27);

    const std::string code = read_file(SOURCE / "src" / "app" / "startup.cpp");
    // Matches forms like "// 3, 4 and 5:" or "// 7 to 9 open". A comment such as "// 64 bytes" has
    // the same form and would be taken for step 64.
    const std::regex step_comment(R"(// ([0-9]+)((, | and | to )([0-9]+))*(:| [a-z]))");
    int comments = 0;
    for (std::sregex_iterator it(code.begin(), code.end(), step_comment), end; it != end; ++it) {
        // A repeated group keeps only its last match, so the numbers are read again from the whole
        // match. "3, 4 and 5:" splits into words, stoi ignores the trailing punctuation, and "and"
        // is skipped.
        std::istringstream numbers(it->str().substr(3));
        ++comments;
        for (std::string word; numbers >> word;) {
            if (!std::isdigit(static_cast<unsigned char>(word[0]))) continue;
            const int n = std::stoi(word);
            EXPECT_TRUE(n >= 1 && n <= steps) << it->str() << " names a step the list does not have";
        }
    }
    // Keeps the loop from passing merely because the pattern found few or no comments.
    EXPECT_GE(comments, 15);
}

}  // namespace
