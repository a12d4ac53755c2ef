// What the world files could not use, said without a word on the screen: each
// file not found and each line not understood goes to the debugging log with
// its file and line when it happens, and once per run, after graphics mode has
// ended, the error stream names the files not found and counts the lines.
//
// The place (file and line) comes from the file lookup's naming file
// (platform/data_lookup.h). Nothing here reads a file or changes the world.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kelvara {

// A file that a statement names was found nowhere. `what` is the statement's
// word for it: "object", "figure", "include", "palette" or "frame".
void note_missing_file(const char* what, const std::string& name);
// A line that was read but not understood (an unknown keyword, a function
// that is not in the table, a file not found); `why` says which.
void note_not_understood(const std::string& why);

struct MissingFile {
    std::string what, name, place;  // place: "FILE:LINE", or "FILE" without a line
};
const std::vector<MissingFile>& missing_files();  // each name once, in the order met
int lines_not_understood();

// The exit lines: one per missing file, then (with `summary`) the count of
// lines not understood with how to list them. Nothing when there is nothing to say.
void write_notices(std::FILE* out, bool summary = true);

void reset_notices();

}  // namespace kelvara
