// Key reading, popup boxes, the text prompt, the pointer cursor nesting, the
// palette chart and the menu convention, on the memory driver with a scripted
// keyboard.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "golden.h"
#include "ui_fixture.h"

namespace kelvara::ui_testing {
namespace {

using MenusTest = UiTest;

// ---- read_key ------------------------------------------------------------------------

struct KeyCase {
    // The keyboard word carries the scan code in its high byte and the character in its low byte.
    // Special keys have a low byte of 0.
    uint16_t word;
    uint8_t flags;
    KeyCode expected;
    const char* what;
};

TEST_F(MenusTest, KeyWordsBecomeKeyCodesWithTheShiftMarkOnlyOnSpecialKeys) {
    // With a character in the low byte, the code is that byte alone and Shift is ignored. With a
    // low byte of 0 the whole word is the code, and either Shift key adds 1: 0x4900 becomes
    // 0x4901.
    const KeyCase cases[] = {
        {0x1E41, KEY_SHIFT_LEFT, 65, "Shift+A gives the character alone"},
        {0x1E61, 0, 97, "a keeps its case"},
        {0x1C0D, 0, 13, "Enter"},
        {0x011B, KEY_SHIFT_RIGHT, 27, "Escape, Shift ignored"},
        {0x0E08, 0, 8, "Backspace"},
        {0x4900, 0, 0x4900, "Page Up"},
        {0x4900, KEY_SHIFT_LEFT, 0x4901, "Shift+Page Up (left Shift)"},
        {0x4800, KEY_SHIFT_RIGHT, 0x4801, "Shift+Up (right Shift)"},
        {0x7300, KEY_CTRL, 0x7300, "Ctrl+Left: Ctrl is not marked"},
        {0x8400, 0, 0x8400, "Ctrl+Page Up"},
        {0x4B00, KEY_ALT | KEY_CAPS_LOCK, 0x4B00, "other flags leave the code alone"},
    };
    for (const KeyCase& c : cases) {
        press(c.word, c.flags);
        EXPECT_EQ(read_key(), c.expected) << c.what;
    }
    // Each row supplied its own key, so the input never ran dry. Otherwise read_key would have
    // cleared running.
    EXPECT_EQ(shell().running, 1);
}

TEST_F(MenusTest, ReadKeyOnClosedInputEndsTheRunAndReturnsZero) {
    // No key waiting and no way for one to come: the keyboard reports input closed.
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(shell().running, 0);
}

TEST_F(MenusTest, KeyLetterUpperCasesTheLowByte) {
    EXPECT_EQ(key_letter('y'), 'Y');
    EXPECT_EQ(key_letter('Y'), 'Y');
    EXPECT_EQ(key_letter('3'), '3');
    // The low byte of 0x4800 is 0, which can match neither a letter in a menu nor the Y of a
    // question.
    EXPECT_EQ(key_letter(0x4800), 0);  // a special key answers nothing
}

// ---- Boxes --------------------------------------------------------------------------------

TEST_F(MenusTest, PopupBoxIsCentredOnAMultipleOfEightWithItsShadow) {
    // centre (160, 100): x = (160 - 50) AND 0x0FF8 = 104, y = 100 - 12 = 88.
    const PopupOrigin o = draw_popup_box(100, 24);
    EXPECT_EQ(o.x, 104);
    EXPECT_EQ(o.y, 88);
    ASSERT_EQ(driver->fills.size(), 2u);
    const FilledRect shadow = driver->fills[0];
    // The fill order matters: the shadow goes first and the box covers most of it. The box reaches
    // 5 pixels beyond the content on each side, 104 - 5 = 99 to 104 + 100 + 5 = 209, and the
    // shadow is the same rectangle moved by 3 right and down.
    const FilledRect box = driver->fills[1];
    EXPECT_EQ(shadow.colour, POPUP_SHADOW_COLOUR);
    EXPECT_EQ(shadow.x1, 102);
    EXPECT_EQ(shadow.y1, 86);
    EXPECT_EQ(shadow.x2, 212);
    EXPECT_EQ(shadow.y2, 120);
    EXPECT_EQ(box.colour, POPUP_BOX_COLOUR);
    EXPECT_EQ(box.x1, 99);
    EXPECT_EQ(box.y1, 83);
    EXPECT_EQ(box.x2, 209);
    EXPECT_EQ(box.y2, 117);
    // The box colour is on the page, and the shadow shows right of and below it.
    EXPECT_EQ(driver->read_pixel(0, 150, 100), POPUP_BOX_COLOUR);
    // A backdrop in a third colour, so that a pixel that neither box nor shadow has touched can be
    // recognised. The box is then drawn again on top of it.
    driver->fill_rect(0, 0, 319, 199, 0, 7);
    driver->fills.clear();
    draw_popup_box(100, 24);
    EXPECT_EQ(driver->read_pixel(0, 211, 100), POPUP_SHADOW_COLOUR);
    EXPECT_EQ(driver->read_pixel(0, 150, 119), POPUP_SHADOW_COLOUR);
    EXPECT_EQ(driver->read_pixel(0, 98, 100), 7);  // no shadow on the left
}

TEST_F(MenusTest, PopupBoxSetsBothStereoShowPagesToTheDrawPage) {
    // The composer's draw page and the driver's must agree here: the show pages are compared with
    // the page number, and the pixels with the page really drawn on.
    compose_state().draw_page = 2;
    driver->set_draw_page(2);
    draw_popup_box(40, 8);
    EXPECT_EQ(left_show_page.load(), 2);
    EXPECT_EQ(right_show_page.load(), 2);
    EXPECT_EQ(driver->read_pixel(2, 160, 100), POPUP_BOX_COLOUR);
    EXPECT_EQ(driver->read_pixel(0, 160, 100), 0);
}

TEST_F(MenusTest, PopupBoxWiderThanTheScreenStartsAtTheLeftEdge) {
    // Centring gives 160 - 200 = -40. Masking that with 0x0FF8 would yield 4056, far off the
    // screen, so a negative start has to be held at 0 before it can be used.
    const PopupOrigin o = draw_popup_box(400, 8);
    EXPECT_EQ(o.x, 0);
    ASSERT_EQ(driver->fills.size(), 2u);
    EXPECT_EQ(driver->fills[1].x1, 0);    // clipped to the screen
    EXPECT_EQ(driver->fills[1].x2, 319);
}

TEST_F(MenusTest, MessageBoxFitsItsTextWithEightPixelsAround) {
    show_message("Really quit?");
    // w = 8 x 12 + 16 = 112, h = 24: x = (160 - 56) AND 0x0FF8 = 104, y = 88.
    ASSERT_EQ(driver->texts.size(), 1u);
    // The text sits 8 pixels inside the content corner (104, 88), and its 12 characters fill x 112
    // to 207, the range counted below.
    EXPECT_EQ(driver->texts[0].x, 112);
    EXPECT_EQ(driver->texts[0].y, 96);
    EXPECT_EQ(driver->texts[0].colour, POPUP_TEXT_COLOUR);
    EXPECT_EQ(driver->texts[0].text, "Really quit?");
    ASSERT_EQ(driver->fills.size(), 2u);
    EXPECT_EQ(driver->fills[1].x1, 99);
    EXPECT_EQ(driver->fills[1].x2, 221);
    EXPECT_GT(count_colour(POPUP_TEXT_COLOUR, 112, 96, 207, 103), 0);
}

TEST_F(MenusTest, ListBoxWidthIsTheLongestLineCappedAtThreeHundredPixels) {
    struct Case {
        std::vector<std::string> lines;
        int width;
    };
    // At 8 pixels a character, 37 characters need 296 and still fit. 38 would need 304 and are cut
    // to 300, the same width as for 40.
    const std::vector<Case> cases = {
        {{"abc", "abcdefgh", "ab"}, 64},
        {{std::string(37, 'x')}, 296},
        {{std::string(38, 'x')}, 300},
        {{"short", std::string(40, 'y')}, 300},
    };
    for (const Case& c : cases) {
        driver->clear_log();
        show_text_list(c.lines);
        ASSERT_EQ(driver->fills.size(), 2u);
        const FilledRect box = driver->fills[1];
        const int height = 8 * static_cast<int>(c.lines.size());
        // The same centring and rounding down to a multiple of 8 as for any popup: width 64 gives
        // x = 128, and both 296 and 300 give x = 8.
        const int x = ((160 - (c.width >> 1)) & 0x0FF8);
        EXPECT_EQ(box.x1, x - 5) << c.width;
        EXPECT_EQ(box.x2, x + c.width + 5) << c.width;
        EXPECT_EQ(box.y2 - box.y1, height + 10);
        ASSERT_EQ(driver->texts.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(driver->texts[i].x, x);
            EXPECT_EQ(driver->texts[i].y, 100 - (height >> 1) + 8 * static_cast<int>(i));
        }
    }
}

TEST_F(MenusTest, LongListLinesRunPastTheRightEdgeOfTheBox) {
    // Cleared first, so that text-coloured pixels found right of the box can only come from this
    // list.
    driver->clear_page(0, 0);
    show_text_list(std::vector<std::string>{std::string(40, 'W')});
    // Box from x = 8 - 5 to 8 + 300 + 5 = 313; the 40 characters reach x = 327.
    EXPECT_GT(count_colour(POPUP_TEXT_COLOUR, 314, 96, 319, 103), 0);
}

TEST_F(MenusTest, HelpSizedListIsCentredVertically) {
    show_text_list(help_lines());
    ASSERT_EQ(driver->texts.size(), 21u);
    EXPECT_EQ(driver->texts[0].y, 100 - 84);  // h = 168
    EXPECT_EQ(driver->texts[20].y, 100 - 84 + 160);
    // 37 characters are 296 pixels wide, half of that is 148, and 160 - 148 = 12 is rounded down
    // to 8.
    EXPECT_EQ(driver->texts[0].x, (160 - 148) & 0x0FF8);  // longest line: 37 characters
}

// ---- Prompt ---------------------------------------------------------------------------------

struct PromptCase {
    // The list must contain an ending key, 13 or 27. Without one the prompt would run out of
    // input, which ends the run and returns Escape with an empty text.
    std::vector<uint16_t> keys;  // character keys as they are, specials as words
    int max_length;
    KeyCode ending;
    std::string text;
    const char* what;
};

TEST_F(MenusTest, PromptEditingRules) {
    // Only the codes 32 to 126 are typed. The limit counts characters in the buffer and not keys
    // pressed, so a Backspace makes room for another one.
    const std::vector<PromptCase> cases = {
        {{'a', 'b', 'c', 13}, 10, 13, "abc", "plain typing, Enter"},
        {{8, 8, 'x', 13}, 10, 13, "x", "Backspace in an empty prompt does nothing"},
        {{'a', 'b', 8, 'c', 13}, 10, 13, "ac", "Backspace removes the last character"},
        {{'a', 'b', 'c', 'd', 'e', 13}, 3, 13, "abc", "typing past the limit is ignored"},
        {{'a', 'b', 'c', 'd', 8, 'z', 13}, 3, 13, "abz", "room again after a Backspace"},
        {{'a', 'b', 'c', 27}, 10, 27, "abc", "Escape keeps what was typed"},
        {{27}, 10, 27, "", "Escape at once"},
        {{' ', '~', 13}, 10, 13, " ~", "32 and 126 are typed"},
        {{31, 127, 200, 9, 0x4800, 0x4B00, 'q', 13}, 10, 13, "q", "everything else is ignored"},
        {{'1', 13}, 0, 13, "", "no room at all"},
    };
    for (const PromptCase& c : cases) {
        for (uint16_t k : c.keys) press(k);
        // Old content in the buffer must not appear in the result: the prompt starts from an empty
        // field.
        std::string buffer = "left over";
        EXPECT_EQ(prompt_string("File to load? ", buffer, c.max_length), c.ending) << c.what;
        EXPECT_EQ(buffer, c.text) << c.what;
    }
    EXPECT_EQ(shell().running, 1);
}

TEST_F(MenusTest, PromptBoxHoldsThePromptAndTheField) {
    type("ab");
    press(13);
    std::string buffer;
    prompt_string("X,Y,Z: ", buffer, 15);
    // w = 8 x 7 + 8 x 15 + 10 = 186, h = 18: x = (160 - 93) AND 0x0FF8 = 64, y = 91.
    ASSERT_GE(driver->fills.size(), 2u);
    EXPECT_EQ(driver->fills[1].x1, 59);
    EXPECT_EQ(driver->fills[1].x2, 64 + 186 + 5);
    EXPECT_EQ(driver->fills[1].y1, 86);
    EXPECT_EQ(driver->fills[1].y2, 91 + 18 + 5);
    ASSERT_GE(driver->texts.size(), 3u);
    EXPECT_EQ(driver->texts[0].text, "X,Y,Z: ");
    EXPECT_EQ(driver->texts[0].x, 64);
    EXPECT_EQ(driver->texts[0].y, 91);
    // The whole buffer is drawn again after each character, so the log holds a and then ab, not a
    // and b.
    EXPECT_EQ(driver->texts[1].text, "a");
    EXPECT_EQ(driver->texts[1].x, 64 + 56);  // the field follows the prompt
    EXPECT_EQ(driver->texts[2].text, "ab");
}

TEST_F(MenusTest, PromptBackspaceClearsTheFieldInTheBoxColour) {
    press('W');
    press(8);
    press(13);
    std::string buffer;
    prompt_string("Name: ", buffer, 5);
    // The field cleared over the old one-character width, then the empty buffer drawn.
    const FilledRect clear = driver->fills.back();
    EXPECT_EQ(clear.colour, POPUP_BOX_COLOUR);
    // The field begins right after the six characters of the prompt: 6 x 8 = 48 pixels.
    const int field_x = driver->texts[0].x + 48;
    EXPECT_EQ(clear.x1, field_x);
    // Fill bounds are inclusive, so the cleared area is one pixel wider than the 8 pixel
    // character, which ends at field_x + 7.
    EXPECT_EQ(clear.x2, field_x + 8);
    EXPECT_EQ(clear.y2 - clear.y1, 8);
    EXPECT_EQ(count_colour(POPUP_TEXT_COLOUR, field_x, clear.y1, field_x + 7, clear.y1 + 7), 0);
}

TEST_F(MenusTest, PromptWhoseInputClosesReturnsEscapeWithNothingTyped) {
    type("abc");  // and then no more keys: input closed
    std::string buffer;
    // A typed Escape keeps the text entered so far. Escape that stands for closed input empties
    // it, so the two cases can be told apart by the buffer.
    EXPECT_EQ(prompt_string("File? ", buffer, 10), KEY_ESCAPE);
    EXPECT_EQ(buffer, "");
    EXPECT_EQ(shell().running, 0);
}

// ---- Pointer cursor --------------------------------------------------------------------------

TEST_F(MenusTest, WithoutAMousePopupsLeaveTheCursorHiddenAndTheDepthAtMinusOne) {
    // The cursor is visible at depth 0 and hidden below it; hiding subtracts 1 and showing adds 1.
    // Without a mouse nobody makes the first show, so the paired calls inside the popups go to -2
    // and back to -1 and never draw.
    EXPECT_EQ(pointer_cursor().depth, -1);
    press(13);
    std::string buffer;
    show_message("Hello");
    show_text_list(help_lines());
    prompt_string("Name: ", buffer, 5);
    show_palette_chart();
    // Hiding returns the page the cursor belongs to, and the matching show needs it back. The
    // calls have to come in pairs, or the depth would drift.
    const int page = hide_pointer_cursor();
    show_pointer_cursor(page);
    EXPECT_EQ(pointer_cursor().depth, -1);
    EXPECT_EQ(driver->cursor_draws, 0);
    EXPECT_EQ(driver->cursor_erases, 0);
}

TEST_F(MenusTest, ShowingTheCursorOnceMakesItVisibleOnThatPage) {
    // A different page is selected beforehand, so that the check for page 2 below proves that
    // showing the cursor switches the draw page.
    driver->set_draw_page(1);
    show_pointer_cursor(2);
    EXPECT_EQ(pointer_cursor().depth, 0);
    EXPECT_EQ(pointer_cursor().page, 2);
    EXPECT_EQ(driver->cursor_draws, 1);
    EXPECT_EQ(driver->last_cursor_x, 160);
    EXPECT_EQ(driver->last_cursor_y, 100);
    EXPECT_EQ(driver->last_cursor_page, 2);
    EXPECT_EQ(driver->draw_page_index(), 2);  // the page is selected for drawing
    EXPECT_EQ(hide_pointer_cursor(), 2);
    EXPECT_EQ(driver->cursor_erases, 1);
}

TEST_F(MenusTest, NestedPopupsEraseAndRedrawTheCursorOnce) {
    show_pointer_cursor(0);  // the mouse start-up
    driver->clear_log();
    // A message shown while a list box is up.
    const int page = hide_pointer_cursor();
    show_text_list(help_lines());
    show_message("Mouse not available");
    show_pointer_cursor(page);
    EXPECT_EQ(driver->cursor_erases, 1);
    EXPECT_EQ(driver->cursor_draws, 1);
    EXPECT_EQ(pointer_cursor().depth, 0);
    // Each popup on its own erases and redraws once.
    driver->clear_log();
    show_message("Spotlight");
    EXPECT_EQ(driver->cursor_erases, 1);
    EXPECT_EQ(driver->cursor_draws, 1);
}

TEST_F(MenusTest, MovingTheCursorRedrawsItOnlyWhileItIsShown) {
    show_pointer_cursor(1);
    driver->clear_log();
    // A visible cursor is erased at its old place before it is drawn at the new one, on the page
    // it was shown on. Hence one call of each kind.
    move_pointer_cursor(30, 40);
    EXPECT_EQ(driver->cursor_erases, 1);
    EXPECT_EQ(driver->cursor_draws, 1);
    EXPECT_EQ(driver->last_cursor_x, 30);
    EXPECT_EQ(driver->last_cursor_page, 1);

    const int page = hide_pointer_cursor();
    driver->clear_log();
    move_pointer_cursor(50, 60);  // hidden: only remembered
    EXPECT_EQ(driver->cursor_erases, 0);
    EXPECT_EQ(driver->cursor_draws, 0);
    show_pointer_cursor(page);
    EXPECT_EQ(driver->last_cursor_x, 50);
    EXPECT_EQ(driver->last_cursor_y, 60);
}

TEST_F(MenusTest, FrameComposerHidesAndShowsThroughTheInstalledHooks) {
    install_menu_hooks();
    show_pointer_cursor(0);
    // The composer's own functions reach the cursor only through the installed hooks, so the depth
    // falling to -1 shows that the connection is made.
    const int page = hide_cursor_for_drawing();
    EXPECT_EQ(pointer_cursor().depth, -1);
    show_cursor_after_drawing(page);
    EXPECT_EQ(pointer_cursor().depth, 0);
}

// ---- Palette chart -----------------------------------------------------------------------------

TEST_F(MenusTest, PaletteChartShowsEveryColourInASixteenBySixteenGrid) {
    shell().background_restore_needed = 0;
    // A known colour around the chart, so that the pixels just outside its right and lower edges
    // can be checked.
    driver->fill_rect(0, 0, 319, 199, 0, 7);
    driver->clear_log();
    show_palette_chart();
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            // The sample point lies inside each swatch, away from the line that two rows share.
            // Colours count along the rows: row 1, column 1 is 17.
            EXPECT_EQ(driver->read_pixel(0, 10 * column + 4, 8 * row + 3), 16 * row + column)
                << row << "," << column;
        }
    }
    ASSERT_EQ(driver->fills.size(), 256u);
    // Fill number 17 is row 1, column 1, which also fixes the drawing order: row by row, left to
    // right. The upper rows must come first for the next row to win the shared line.
    EXPECT_EQ(driver->fills[17].x1, 10);
    EXPECT_EQ(driver->fills[17].y1, 8);
    EXPECT_EQ(driver->fills[17].x2, 19);
    EXPECT_EQ(driver->fills[17].y2, 16);  // overlaps the next row by one line
    EXPECT_EQ(driver->fills[255].x2, 159);
    EXPECT_EQ(driver->fills[255].y2, 128);
    // Swatches are 10 pixels wide with no gap, each row overlapping the next by
    // one line: the chart covers x 0..159 and y 0..128.
    EXPECT_EQ(driver->read_pixel(0, 9, 11), 16);
    EXPECT_EQ(driver->read_pixel(0, 10, 11), 17);
    EXPECT_EQ(driver->read_pixel(0, 4, 8), 16);  // the overlap line belongs to the next row
    EXPECT_EQ(driver->read_pixel(0, 159, 128), 255);
    EXPECT_EQ(driver->read_pixel(0, 160, 128), 7);
    EXPECT_EQ(driver->read_pixel(0, 159, 129), 7);
    EXPECT_EQ(shell().background_restore_needed, 1);
}

// ---- Menus -------------------------------------------------------------------------------------

TEST_F(MenusTest, MenuChoosesTheItemByItsFirstLetterInEitherCase) {
    constexpr std::array<std::string_view, 4> items = {"Background", "Reflection", "Logo",
                                                       "Screen clear"};
    struct Case {
        uint16_t key;
        int chosen;
    };
    // Besides the letters in both cases, three kinds of key choose nothing: a letter that starts
    // no item, a special key, whose letter is 0, and Enter.
    const Case cases[] = {{'r', 1}, {'R', 1}, {'b', 0}, {'S', 3}, {'z', -1}, {0x4800, -1}, {13, -1}};
    for (const Case& c : cases) {
        press(c.key);
        driver->clear_log();
        EXPECT_EQ(choose_menu_item(items), c.chosen) << c.key;
        EXPECT_EQ(driver->texts.size(), items.size());  // the items were shown
    }
}

TEST_F(MenusTest, MenuKeyIsTheUpperCasedLetter) {
    constexpr std::array<std::string_view, 2> items = {"Absolute", "Cosine-lit"};
    press('n');
    EXPECT_EQ(read_menu_key(items), 'N');  // a key that is no item's initial still comes back
    EXPECT_EQ(menu_item_for_letter(items, 'c'), 1);
    // 0 is what a special key or closed input turns into. It must not match an item.
    EXPECT_EQ(menu_item_for_letter(items, 0), -1);
}

TEST_F(MenusTest, TaskFunctionsGetTheRealPopups) {
    install_menu_hooks();
    // The key is already waiting when the message is shown. It is still there for read_key
    // afterwards, so showing a message does not consume a key.
    press('k');
    task_popup_hooks().show_message("key 7");
    ASSERT_EQ(driver->texts.size(), 1u);
    EXPECT_EQ(driver->texts[0].text, "key 7");
    EXPECT_EQ(task_popup_hooks().read_key(), 'k');
}

// ---- Pictures ------------------------------------------------------------------------------------

// Sky and ground behind the popups, as a frame would leave them.
void paint_backdrop(PopupDriver& d) {
    d.fill_rect(0, 0, 319, 99, 0, 3);
    d.fill_rect(0, 100, 319, 199, 0, 0x88);
}

TEST_F(MenusTest, HelpScreenPicture) {
    paint_backdrop(*driver);
    show_text_list(help_lines());
    EXPECT_TRUE(golden::page_matches("ui_help", 0));
}

TEST_F(MenusTest, PromptPicture) {
    paint_backdrop(*driver);
    type("12,-5");
    // The Backspace removes the 5, so the picture also covers the field after a character has been
    // cleared and the rest drawn again.
    press(8);
    press(13);
    std::string buffer;
    prompt_string("X,Y,Z: ", buffer, 15);
    EXPECT_EQ(buffer, "12,-");
    EXPECT_TRUE(golden::page_matches("ui_prompt", 0));
}

}  // namespace
}  // namespace kelvara::ui_testing
