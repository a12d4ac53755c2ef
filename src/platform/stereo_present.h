// How the pages of the stereo types reach the person in front of the screen:
//  - the split screen (both eyes side by side on one page) needs nothing here:
//    the window shows the page as it is;
//  - two displays (the drivers' stereo outputs 0 and 1) are shown in two
//    windows, the first display's show page in window 0, the second's in
//    window 1;
//  - shutter glasses get the driver's show page, which the switcher flips field
//    by field; with the anaglyph switcher the window instead shows the two eye
//    pages of each frame together as one red-cyan picture (red: left eye,
//    cyan: right eye) that paper glasses separate.
// Headless, the pictures are kept in memory so that they can be compared.
// This module reads pages and the palette from the driver; it never draws into
// them.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvara {

// Red-cyan picture of two indexed pages through a palette of 6-bit RGB triples:
// red = the left pixel's brightness, green and blue = the right pixel's own green
// and blue. `rgb` receives width x height x 3 bytes (8-bit channels).
void make_anaglyph(const std::uint8_t* left_pixels, const std::uint8_t* right_pixels,
                   const std::uint8_t* palette, int width, int height, std::uint8_t* rgb);

// Turns the anaglyph presentation on or off (the anaglyph switcher's start and
// quit). While it is off present_stereo_pair does nothing.
void set_anaglyph_presentation(bool on);
bool anaglyph_presentation();

// After each shutter-glasses frame: with the anaglyph presentation on, builds the
// red-cyan picture of the two pages from the driver and hands it to window 0.
void present_stereo_pair(int left_page, int right_page);
// The same for the pages the page source names now (the switcher's two show
// pages, which popups set to the page they draw on): what window 0 shows while
// the anaglyph presentation owns it. Nothing without a page source.
void present_anaglyph();
void set_stereo_page_source(void (*source)(int* left_page, int* right_page));

// The last red-cyan picture (the driver's screen, 3 bytes a pixel; empty before the
// first) and its size.
const std::vector<std::uint8_t>& anaglyph_picture(int* width = nullptr, int* height = nullptr);
// Number of red-cyan pictures built since the reset.
std::uint32_t anaglyph_picture_count();

// The picture goes to the window through this hook (window 0, 8-bit RGB,
// width, height); the presenter sets it when it opens. Unset (headless), it is
// only kept in memory.
void set_rgb_presenter_hook(void (*hook)(int window, const std::uint8_t* rgb, int width, int height));

// Two displays: opens the second window for the driver's display 1 when the
// window is up (headless nothing is opened; both displays stay in memory).
void prepare_stereo_outputs();

// Presentation off, picture dropped, hook cleared (tests).
void reset_stereo_present();

}  // namespace kelvara
