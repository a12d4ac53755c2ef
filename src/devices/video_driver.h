// The video driver table: the choice of the built-in driver by the `videodev`
// name, and the palette option every set_palette call passes. The operation
// table `VideoDriver` and the slot of the driver in use are in
// platform/video_interface.h (included here), below the presenter.
//
// Callers never touch display memory: they fill, draw, copy and flip pages only
// through `VideoDriver`. The drivers themselves (memory pages, font, fills,
// cursor) live in devices/memory_video.h and are reached only through the table.
#pragma once

#include <cstdint>
#include <string>

#include "platform/video_interface.h"

namespace kelvara {


// The driver slot itself (video_driver(), install_video_driver()) is in
// platform/video_interface.h, below the presenter that shows its pages.

// Chooses the built-in driver by the `videodev` name: any directory part and
// case are ignored ("vd256.gdv", "VD16.GDV", "drivers\\vd256.gdv"). Returns
// false when no built-in driver has that name (the driver in place stays).
//   "vd256.gdv"  320 x 200, 256 colours, 4 pages (the default)
//   "vd16.gdv"   320 x 200, the 16 PC colours, 4 pages
//   "vd640.gdv"  640 x 400, 256 colours, 4 pages
//   "vd1280.gdv" 1280 x 800, 256 colours, 4 pages
// The larger ones show the same picture as vd256.gdv, sharper: the same
// palette and the same shape on a 4:3 screen.
// Their drawing rules are described in devices/memory_video.h.
bool load_video_driver(const std::string& name);
// The 256-colour built-in driver of that screen size ("vd640.gdv" for 640 x 400),
// or an empty name when there is none.
std::string video_driver_for_size(int width, int height);

// Value of switch B, passed as the last argument of every set_palette call.
extern int16_t palette_option;

// Drops the driver and restores this module's initial state (tests).
void reset_video_driver();

}  // namespace kelvara
