/*
 * Turns a bare driver name into an opened shared library and looks up symbols in it. A name that
 * passes the check in open_driver_library is tried in the driver directories in turn, and the
 * first directory holding a matching regular file settles the result, whether or not that file
 * then loads. The returned DriverLibrary carries the handle that driver_symbol needs. No state is
 * kept here: the directory list is worked out afresh when needed.
 */
#include "platform/driver_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/message_text.h"

namespace kelvara {

namespace {

std::string program_directory() {
    char buffer[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> driver_directories() {
    // A non-empty variable replaces the whole list and counts as one directory: a value such as
    // "a:b" is not split at the colon.
    if (const char* env = std::getenv("KELVARA_DRIVERS"); env != nullptr && *env != '\0') return {env};
    std::vector<std::string> dirs;
    if (std::string exe = program_directory(); !exe.empty()) dirs.push_back(exe + "/drivers");
#ifdef KELVARA_DRIVER_DIR
    dirs.emplace_back(KELVARA_DRIVER_DIR);
#endif
    return dirs;
}

bool regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file of that name in the directory: as written, else without regard to case.
std::string find_in(const std::string& dir, const std::string& name) {
    const std::string exact = dir + "/" + name;
    if (regular_file(exact)) return exact;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return {};
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        // Of several names differing only in case, the first one readdir returns wins, and that
        // order is not defined.
        if (::strcasecmp(e->d_name, name.c_str()) == 0 && regular_file(dir + "/" + e->d_name)) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The directories searched, in order, for a message.
std::string driver_directories_text() {
    std::string text;
    for (const std::string& d : driver_directories()) {
        if (!text.empty()) text += ", ";
        text += d;
    }
    return text.empty() ? "(none)" : text;
}

}  // namespace

DriverLibrary open_driver_library(const std::string& name, std::string& error) {
    error.clear();
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
        error = "driver '" + message_quote(name) +
                "' refused: a driver is named by its file name alone, and is looked for only in the driver directory";
        return {};
    }
    for (const std::string& dir : driver_directories()) {
        const std::string path = find_in(dir, name);
        if (path.empty()) continue;
        // RTLD_NOW makes an unresolved function fail here rather than at its first call;
        // RTLD_LOCAL keeps one driver's symbols out of the lookup for libraries loaded later.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            error = "driver '" + path + "' cannot be loaded: " + (why ? why : "unknown error");
            return {};
        }
        return {handle, path};
    }
    error = "driver '" + message_quote(name) + "' not found in " + driver_directories_text();
    return {};
}

void* driver_symbol(const DriverLibrary& library, const char* symbol) {
    return library.handle ? ::dlsym(library.handle, symbol) : nullptr;
}

}  // namespace kelvara
