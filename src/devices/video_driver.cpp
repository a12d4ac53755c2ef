#include "devices/video_driver.h"

#include <memory>

namespace kelvara {

int16_t palette_option = 0;

namespace {
std::unique_ptr<VideoDriver> g_driver;
}

VideoDriver* video_driver() { return g_driver.get(); }

void install_video_driver(VideoDriver* driver) { g_driver.reset(driver); }

void reset_video_driver() {
    g_driver.reset();
    palette_option = 0;
}

}  // namespace kelvara
