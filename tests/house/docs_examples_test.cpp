// Every example in the documents is a file that the tests use: a code block
// line "# NAME" (NAME a .txt, .cfg or .wld file) starts the text of
// docs/examples/NAME (docs/examples/world/NAME for world files), which runs to
// the next such line or the end of the block; the text must be the file's,
// and every file there must be shown somewhere. Every block that is a script
// reads without an error. (tests/e2e runs the example files.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/script.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool is_code(const std::string& line) { return line.rfind("    ", 0) == 0; }

// The code blocks of a Markdown text, their lines without the indent. Blank
// lines between indented lines belong to the block.
std::vector<std::vector<std::string>> code_blocks(const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    std::vector<std::vector<std::string>> blocks;
    bool previous_blank = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_code(lines[i]) || !previous_blank) {
            previous_blank = lines[i].empty();
            continue;
        }
        std::vector<std::string> block;
        std::size_t j = i;
        for (; j < lines.size(); ++j) {
            if (is_code(lines[j])) {
                block.push_back(lines[j].substr(4));
            } else if (lines[j].empty() && j + 1 < lines.size() && is_code(lines[j + 1])) {
                block.push_back("");
            } else {
                break;
            }
        }
        blocks.push_back(block);
        i = j;
        previous_blank = j < lines.size() && lines[j].empty();
    }
    return blocks;
}

std::string example_name(const std::string& line) {
    if (line.rfind("# ", 0) != 0) return {};
    std::size_t end = 2;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_' ||
                                 line[end] == '.'))
        ++end;
    const std::string name = line.substr(2, end - 2);
    for (const char* extension : {".txt", ".cfg", ".wld"})
        if (name.size() > 4 && name.compare(name.size() - 4, 4, extension) == 0) return name;
    return {};
}

const fs::path SOURCE = KELVARA_SOURCE_DIR;

std::vector<fs::path> documents() {
    std::vector<fs::path> docs = {SOURCE / "README.md", SOURCE / "DEVELOPERS.md"};
    for (const auto& entry : fs::directory_iterator(SOURCE / "docs"))
        if (entry.path().extension() == ".md") docs.push_back(entry.path());
    return docs;
}

fs::path example_file(const std::string& name) {
    const bool world = name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") != 0;
    return SOURCE / "docs" / "examples" / (world ? "world/" + name : name);
}

TEST(DocsExamples, EveryMarkedExampleIsItsFileAndEveryFileIsShown) {
    std::set<std::string> shown;
    for (const fs::path& doc : documents()) {
        for (const auto& block : code_blocks(read_file(doc))) {
            std::map<std::string, std::string> texts;
            std::string current;
            for (const std::string& line : block) {
                if (const std::string name = example_name(line); !name.empty()) current = name;
                if (!current.empty()) texts[current] += line + "\n";
            }
            for (auto& [name, text] : texts) {
                while (text.size() > 1 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') text.pop_back();
                shown.insert(name);
                const fs::path file = example_file(name);
                ASSERT_TRUE(fs::exists(file)) << doc.filename() << " shows " << name << ", which is not " << file;
                EXPECT_EQ(text, read_file(file)) << doc.filename() << ": the example " << name << " differs from " << file;
            }
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(SOURCE / "docs" / "examples")) {
        const std::string name = entry.path().filename().string();
        if (example_name("# " + name).empty()) continue;  // PLG files the world example names
        EXPECT_TRUE(shown.count(name)) << entry.path() << " is shown in no document";
    }
}

// A block is a script when each of its lines is blank, a comment, or begins with a script verb.
bool is_script(const std::vector<std::string>& block) {
    bool any = false;
    for (const std::string& line : block) {
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb) || verb[0] == '#') continue;
        if (verb != "key" && verb != "type" && verb != "mouse" && verb != "wait" && verb != "shot" &&
            verb != "joystick" && verb != "glove")
            return false;
        any = true;
    }
    return any;
}

TEST(DocsExamples, EveryScriptInTheDocumentsReads) {
    int scripts = 0;
    for (const fs::path& doc : documents()) {
        for (const auto& block : code_blocks(read_file(doc))) {
            if (!is_script(block)) continue;
            ++scripts;
            std::string text;
            for (const std::string& line : block) text += line + "\n";
            std::vector<kelvara::ScriptEvent> events;
            std::string error;
            EXPECT_TRUE(kelvara::parse_script(text, doc.filename().string(), events, error))
                << error << "\n" << text;
        }
    }
    EXPECT_GT(scripts, 0);
}

}  // namespace
