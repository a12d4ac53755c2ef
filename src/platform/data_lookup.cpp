/*
 * Turns a name into the path of an existing file by testing candidates in turn with
 * data_file_exists and returning the first that passes. The state behind this is a stack of naming
 * places: NamingFile pushes and pops it, and its back entry supplies the directory for the second
 * candidate and holds the current line number.
 */
#include "platform/data_lookup.h"

#include <filesystem>
#include <system_error>

#include "platform/dos_file.h"

#ifndef KELVARA_DATA_DIR
#define KELVARA_DATA_DIR "/usr/local/share/kelvara"
#endif
#ifndef KELVARA_DATA_DIR_FROM_BIN
#define KELVARA_DATA_DIR_FROM_BIN "../share/kelvara"
#endif

namespace kelvara {
namespace {

namespace fs = std::filesystem;

struct LookupState {
    std::vector<NamingPlace> naming;  // innermost last
};
LookupState g_lookup;

bool is_bare(const std::string& name) { return name.find_first_of("\\/") == std::string::npos; }
bool is_absolute(const std::string& name) { return !name.empty() && (name[0] == '/' || name[0] == '\\'); }

// Resolving first turns "\" into "/", so one separator is enough to search for: "a.wld" gives ".",
// "/a.wld" gives "/", "/w/a.wld" gives "/w".
std::string directory_of(const std::string& path) {
    std::string host = resolve_dos_path(path);
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory == ".") return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

bool data_file_exists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    // The error_code overload makes a failed lookup count as false instead of throwing.
    return fs::is_regular_file(resolve_dos_path(path), error);
}

std::vector<std::string> installed_data_directories() {
    std::vector<std::string> dirs;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // A program at /opt/k/bin/x with the default setting gives /opt/k/share/kelvara. If the link
    // cannot be read, only the built-in directory remains.
    if (!error) dirs.push_back((program.parent_path() / KELVARA_DATA_DIR_FROM_BIN).lexically_normal().string());
    dirs.emplace_back(KELVARA_DATA_DIR);
    std::vector<std::string> existing;
    for (const std::string& dir : dirs) {
        bool seen = false;
        // Two spellings of one directory are kept once, at the earlier position.
        for (const std::string& e : existing) seen = seen || fs::equivalent(e, dir, error);
        if (!seen && fs::is_directory(dir, error)) existing.push_back(dir);
    }
    return existing;
}

std::string find_data_file(const std::string& name, Lookup lookup, bool* found) {
    const std::string first = lookup == Lookup::THROUGH_LOAD_PATH ? make_path(name) : name;
    auto answer = [&](const std::string& path, bool was_found) {
        if (found) *found = was_found;
        return path;
    };
    if (name.empty()) return answer(first, false);
    if (data_file_exists(first)) return answer(first, true);
    if (!is_absolute(name) && !g_lookup.naming.empty()) {
        // Joins the name as given, not `first`, so neither the load path prefix nor make_path's
        // length cut applies here.
        const std::string beside = join(g_lookup.naming.back().directory, name);
        if (data_file_exists(beside)) return answer(beside, true);
    }
    if (is_bare(name)) {
        for (const std::string& dir : installed_data_directories()) {
            const std::string installed = join(dir, name);
            if (data_file_exists(installed)) return answer(installed, true);
        }
    }
    return answer(first, false);
}

NamingFile::NamingFile(const std::string& path) { g_lookup.naming.push_back({path, directory_of(path), 0}); }
NamingFile::~NamingFile() {
    // Pops whatever is innermost, so scopes must end in reverse order. The stack can already be
    // empty if reset_data_lookup ran meanwhile.
    if (!g_lookup.naming.empty()) g_lookup.naming.pop_back();
}

std::string naming_directory() { return g_lookup.naming.empty() ? std::string() : g_lookup.naming.back().directory; }

// Points into the vector, so it must not be kept across a NamingFile's start or end, or a reset.
const NamingPlace* naming_place() { return g_lookup.naming.empty() ? nullptr : &g_lookup.naming.back(); }

void set_naming_line(int line) {
    if (!g_lookup.naming.empty()) g_lookup.naming.back().line = line;
}

void reset_data_lookup() { g_lookup = LookupState{}; }

}  // namespace kelvara
