// The presenter: the 4:3 picture area, headless pictures, and (when a display
// is there) the window itself with its events.
#include "platform/presenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/video_driver.h"
#include "platform/keyboard.h"
#include "platform/png_image.h"
#include "platform/stereo_present.h"

namespace kelvara {
namespace {

class Presenter : public ::testing::Test {
protected:
    // Window, keyboard queue, video driver and stereo settings are module state that outlives a
    // test. Without these resets the page source set below and the closed key input would carry
    // over into the next test.
    void TearDown() override {
        reset_presenter();
        reset_keyboard();
        reset_video_driver();
        reset_stereo_present();
    }
};

TEST_F(Presenter, PictureKeepsFourToThreeInAnyWindow) {
    // The larger 4:3 area that fits is centred, with divisions rounding down: in 321x200 the width
    // is 200 x 4 / 3 = 266 and the left margin (321 - 266) / 2 = 27. At 1x1 the height rounds to
    // 0. A window of no width gives an empty rectangle at the origin, not one centred at y 250.
    struct Case {
        int w, h;
        PictureRect r;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},  {1280, 720, {160, 0, 960, 720}},
        {960, 1000, {0, 140, 960, 720}}, {321, 200, {27, 0, 266, 200}},
        {1, 1, {0, 0, 1, 0}},          {0, 500, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PictureRect r = picture_rect(c.w, c.h);
        EXPECT_EQ(std::tie(r.x, r.y, r.w, r.h), std::tie(c.r.x, c.r.y, c.r.w, c.r.h))
            << c.w << "x" << c.h;
    }
}

TEST_F(Presenter, HeadlessKeepsPicturesWithoutAWindow) {
    ASSERT_TRUE(presenter_open(true));
    EXPECT_TRUE(presenter_headless());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    const uint32_t rgb[6] = {1, 2, 3, 4, 5, 6};
    present_rgb(0, rgb, 3, 2);
    int w = 0, h = 0;
    EXPECT_EQ(presented_picture(0, &w, &h), std::vector<uint32_t>(rgb, rgb + 6));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    present_rgb(1, rgb, 3, 2);  // window 1 is not open yet
    EXPECT_TRUE(presented_picture(1).empty());
    ASSERT_TRUE(presenter_open_window(1));
    // Three bytes make one pixel, red in the high byte: 0x11, 0x22, 0x33 become 0x112233.
    const uint8_t bytes[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    present_rgb_bytes(1, bytes, 2, 1);
    EXPECT_EQ(presented_picture(1), (std::vector<uint32_t>{0x112233, 0x445566}));
    EXPECT_FALSE(wait_event(50));      // returns at once: nothing can arrive
    EXPECT_EQ(read_key_word(), 0);    // and the keyboard knows it
    EXPECT_FALSE(quit_requested());
    request_quit();
    EXPECT_TRUE(quit_requested());
    presenter_close();
    EXPECT_FALSE(presenter_is_open());
    EXPECT_FALSE(quit_requested());
}

// An empty DISPLAY counts as none. A set one does not prove that a window can be opened, so the
// caller has a second skip for that.
bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d != nullptr && *d != '\0';
}

// The event only waits in SDL's queue, which keeps a copy of it; the keyboard sees the key once
// pump_events runs.
void push_key(SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

TEST_F(Presenter, WindowShowsTheShowPageAndDeliversKeys) {
    if (!have_display()) GTEST_SKIP() << "no display";
    if (!presenter_open(false)) GTEST_SKIP() << "no window could be opened";
    ASSERT_TRUE(load_video_driver("vd256.gdv"));
    VideoDriver& d = *video_driver();
    d.clear_page(2, 0x4A);
    d.draw_text(10, 10, 15, "window", 0);
    d.set_show_page(2);
    present_frame();
    int w = 0, h = 0;
    EXPECT_EQ(presented_picture(0, &w, &h), page_rgb(d, 2));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    // With the red-cyan presentation on, window 0 shows the picture of the eye pages.
    set_anaglyph_presentation(true);
    // The eyes get pages 2 and 3, filled with different colours, so the combined picture cannot
    // equal page 2 alone.
    set_stereo_page_source([](int* left, int* right) { *left = 2, *right = 3; });
    d.clear_page(3, 0x9F);
    present_frame();
    const std::vector<uint8_t>& red_cyan = anaglyph_picture();
    ASSERT_EQ(red_cyan.size(), 320u * 200 * 3);
    EXPECT_EQ(presented_picture(0)[0],
              (uint32_t{red_cyan[0]} << 16) | (uint32_t{red_cyan[1]} << 8) | red_cyan[2]);
    EXPECT_NE(presented_picture(0), page_rgb(d, 2));
    set_anaglyph_presentation(false);

    // F11 must leave no key word behind: after Up and q the queue is empty. The flags still show
    // left shift although q came last without a modifier, so they do not simply follow the latest
    // event.
    push_key(SDLK_UP, KMOD_LSHIFT);
    push_key(SDLK_F11, KMOD_NONE);  // the window's own key
    push_key(SDLK_q, KMOD_NONE);
    pump_events();
    ASSERT_TRUE(key_available());
    EXPECT_EQ(shift_flags(), KEY_SHIFT_LEFT);
    EXPECT_EQ(read_key_word(), 0x4800);
    EXPECT_EQ(read_key_word(), 0x1071);
    EXPECT_FALSE(key_available());

    ASSERT_TRUE(presenter_open_window(1));
    // Output 4 receives the fill and the show page, and output 3 is selected again before
    // presenting; window 1 must still show page 1 of the second output.
    d.select_stereo_output(4);
    d.clear_page(1, 0x2C);
    d.set_show_page(1);
    d.select_stereo_output(3);
    present_frame();
    EXPECT_EQ(presented_picture(1), page_rgb(d, 1, 1));

    // The event leaves the window id at 0, and the close alone is enough to request quitting.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    EXPECT_TRUE(wait_event(1000));
    EXPECT_TRUE(quit_requested());
    EXPECT_EQ(read_key_word(), 0);  // input is closed: readers get 0 at once
}

}  // namespace
}  // namespace kelvara
