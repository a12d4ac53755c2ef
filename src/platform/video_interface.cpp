/*
 * Owns one driver and lends it out as a raw pointer.
 */
#include "platform/video_interface.h"

#include <memory>

namespace kelvara {
namespace {

std::unique_ptr<VideoDriver> g_driver;

}  // namespace

VideoDriver* video_driver() { return g_driver.get(); }

// Deletes the previous driver, so pointers lent earlier become invalid.
void install_video_driver(VideoDriver* driver) { g_driver.reset(driver); }

}  // namespace kelvara
