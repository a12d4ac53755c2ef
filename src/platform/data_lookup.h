// Where the data files that users and world files name are found. A name is
// looked for, in this order:
//   1. where its format says: through the load path (`make_path`), or as
//      written (files named by `include`);
//   2. beside the file that names it (the innermost file being read, see
//      `NamingFile`), when the name is not an absolute path;
//   3. for a bare name (no "\" or "/"), in the installed data directory: the
//      one beside the program (../share/kelvara from its bin directory), then
//      the one the program was built for (KELVARA_DATA_DIR).
// A name is found when its DOS-rule path (dos_file.h) is an existing regular
// file. Nothing here reads a file or knows a format; it only chooses paths.
#pragma once

#include <string>
#include <vector>

namespace kelvara {

enum class Lookup { THROUGH_LOAD_PATH, AS_WRITTEN };

// The path to open for `name`: the first of the places above where it is
// found; when it is found nowhere, the path of the first place, so that a
// message names what the format looked for. `found` (if given) tells which.
std::string find_data_file(const std::string& name, Lookup lookup = Lookup::THROUGH_LOAD_PATH,
                           bool* found = nullptr);

// True when the path (after the DOS rules) names an existing regular file.
bool data_file_exists(const std::string& path);

// The installed data directories that exist, in the order they are searched.
std::vector<std::string> installed_data_directories();

// While one lives, the files that `path` names are also looked for in its
// directory. Scopes nest (an included file names files beside itself).
class NamingFile {
public:
    explicit NamingFile(const std::string& path);
    ~NamingFile();
    NamingFile(const NamingFile&) = delete;
    NamingFile& operator=(const NamingFile&) = delete;
};
// The directory of the innermost naming file ("." for a file in the current
// directory); empty when no file is being read.
std::string naming_directory();
// The innermost naming file's path as it was opened and the number of the line
// being read (0: not counted by lines); null when no file is being read.
struct NamingPlace {
    std::string path;
    std::string directory;
    int line = 0;
};
const NamingPlace* naming_place();
void set_naming_line(int line);

void reset_data_lookup();

}  // namespace kelvara
