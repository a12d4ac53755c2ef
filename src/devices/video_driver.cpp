#include "devices/video_driver.h"

#include <cctype>
#include <memory>

#include "devices/memory_video.h"

namespace kelvara {

int16_t palette_option = 0;

namespace {
std::unique_ptr<VideoDriver> g_driver;

// The file part of a driver name, lower-cased: what follows the last "\",
// "/" or drive ":".
std::string driver_file_part(const std::string& name) {
    const std::size_t cut = name.find_last_of("\\/:");
    std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return file;
}
}  // namespace

VideoDriver* video_driver() { return g_driver.get(); }

void install_video_driver(VideoDriver* driver) { g_driver.reset(driver); }

bool load_video_driver(const std::string& name) {
    const std::string file = driver_file_part(name);
    if (file == "vd256.gdv") {
        install_video_driver(new MemoryVideoDriver(256));
        return true;
    }
    if (file == "vd16.gdv") {
        install_video_driver(new MemoryVideoDriver(16));
        return true;
    }
    return false;
}

void reset_video_driver() {
    g_driver.reset();
    palette_option = 0;
}

}  // namespace kelvara
