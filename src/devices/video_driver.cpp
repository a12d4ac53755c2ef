/*
 * Looks a driver name or a screen size up in one fixed table. Loading by name builds a memory
 * driver from the matching row and installs it, while a failed lookup installs nothing. The size
 * lookup only returns a name, in the form load_video_driver accepts.
 */
#include "devices/video_driver.h"

#include <cctype>
#include <memory>

#include "devices/memory_video.h"

namespace kelvara {

int16_t palette_option = 0;

namespace {

// The file part of a driver name, lower-cased: what follows the last "\",
// "/" or drive ":".
std::string driver_file_part(const std::string& name) {
    const std::size_t cut = name.find_last_of("\\/:");
    std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
    // The cast is needed because tolower is undefined for negative char values.
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return file;
}
}  // namespace

namespace {

struct BuiltInDriver {
    const char* name;
    int colours, width, height;
};
constexpr BuiltInDriver BUILT_IN_DRIVERS[] = {
    {"vd256.gdv", 256, 320, 200},
    {"vd16.gdv", 16, 320, 200},
    {"vd640.gdv", 256, 640, 400},
    {"vd1280.gdv", 256, 1280, 800},
};

}  // namespace

bool load_video_driver(const std::string& name) {
    const std::string file = driver_file_part(name);
    for (const BuiltInDriver& d : BUILT_IN_DRIVERS) {
        if (file != d.name) continue;
        install_video_driver(new MemoryVideoDriver(d.colours, d.width, d.height));
        return true;
    }
    return false;
}

std::string video_driver_for_size(int width, int height) {
    // Two rows are 320 x 200; the colour test keeps vd16.gdv from matching, whatever the table's
    // order.
    for (const BuiltInDriver& d : BUILT_IN_DRIVERS)
        if (d.colours == 256 && d.width == width && d.height == height) return d.name;
    return {};
}

void reset_video_driver() {
    install_video_driver(nullptr);
    palette_option = 0;
}

}  // namespace kelvara
