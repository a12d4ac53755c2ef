// Loadable driver libraries: a driver named in a world file is a shared
// library found by its bare file name in the program's driver directory, and
// nowhere else, so that a world file can never make the program run code from
// a place of its choosing.
//
// The driver directory: the one named by the environment variable
// KELVARA_DRIVERS when it is set; otherwise "drivers" beside the program file,
// then the installed driver directory (KELVARA_DRIVER_DIR at build time). A name
// is matched exactly, then without regard to case. A name with a directory part
// ("/" or "\\"), an empty name and "." or ".." are refused.
//
// Libraries are opened once and never closed. This module knows nothing of
// what the drivers do; it hands back the addresses of the symbols asked for.
#pragma once

#include <string>

namespace kelvara {

struct DriverLibrary {
    void* handle = nullptr;
    std::string path;
};

// Opens the library `name` from the driver directory. On failure returns a
// library with a null handle and a message for the user in `error`.
DriverLibrary open_driver_library(const std::string& name, std::string& error);
// A symbol of an opened library, or null.
void* driver_symbol(const DriverLibrary& library, const char* symbol);

}  // namespace kelvara
