#include "ui/menus.h"

#include <algorithm>
#include <cctype>

#include "app/shell_state.h"
#include "app/tasks.h"
#include "devices/switcher.h"
#include "devices/video_driver.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "render/compose.h"

namespace kelvara {

namespace {

// ---- Module state ----------------------------------------------------------------------
struct MenusState {
    PointerCursorState cursor;
};
MenusState g_menus;

// Lengths beyond this are not measured further: such a text is far wider than
// any screen, and the box arithmetic stays within int.
constexpr std::size_t MAX_MEASURED_LENGTH = 1024;

int text_width(std::size_t length) {
    return static_cast<int>(std::min(length, MAX_MEASURED_LENGTH)) * POPUP_CHAR_CELL;
}

// The rectangle with both corners included, clipped to the screen, on the
// page being drawn. (A four-point polygon leaves out the right column and the
// bottom row on drivers that fill polygons by the top-left rule, so popups use
// the driver's rectangle, which includes all four edges.)
void fill_box(int x1, int y1, int x2, int y2, int colour) {
    VideoDriver* driver = video_driver();
    if (!driver) return;
    const VideoDriverInfo* info = driver->get_driver_info();
    x1 = std::clamp<int>(x1, info->left, info->right);
    x2 = std::clamp<int>(x2, info->left, info->right);
    y1 = std::clamp<int>(y1, info->top, info->bottom);
    y2 = std::clamp<int>(y2, info->top, info->bottom);
    driver->begin_drawing(0);
    driver->fill_rect(x1, y1, x2, y2, driver->draw_page_index(), colour);
    driver->end_drawing();
}

void draw_popup_text(int x, int y, std::string_view text) {
    VideoDriver* driver = video_driver();
    if (!driver) return;
    std::string line(text);  // the driver takes a zero-terminated string
    driver->begin_drawing(0);
    driver->draw_text(x, y, POPUP_TEXT_COLOUR, line.c_str(), 0);
    driver->end_drawing();
}

// Makes what was just drawn visible in the window at once: popups stay on the
// page until the next frame, and the user must see them while a key is awaited.
void show_popup_now() {
    if (video_driver()) present_frame();
}

void show_message_text(const char* text) { show_message(text); }

}  // namespace

// ---- Keys ----------------------------------------------------------------------------

KeyCode read_key() {
    const uint16_t word = read_key_word();  // waits; pumps the window meanwhile
    // The shift state in force when this key was pressed (what the BIOS reports
    // for a key already waiting; a key typed during the wait brings its own).
    const uint8_t flags = read_key_shift_flags();
    if (word == 0) {
        // Input is closed (window closed, script used up): the run ends the
        // normal way, and the caller sees a key that answers nothing.
        shell().running = 0;
        return 0;
    }
    if ((word & 0xFF) != 0) return static_cast<KeyCode>(word & 0xFF);
    const bool shifted = (flags & KEY_SHIFT) != 0;
    return static_cast<KeyCode>(word | (shifted ? 1 : 0));
}

char key_letter(KeyCode key) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(key & 0xFF)));
}

// ---- Popups ----------------------------------------------------------------------------

PopupOrigin draw_popup_box(int width, int height) {
    VideoDriver* driver = video_driver();
    if (!driver) return {};
    const VideoDriverInfo* info = driver->get_driver_info();
    // The text starts on a multiple of 8 pixels. A box wider than the screen
    // would start left of it; it is held at the left edge instead.
    int x = info->centre_x - (width >> 1);
    if (x < 0) x = 0;
    x &= 0x0FF8;
    const int y = info->centre_y - (height >> 1);

    // While shutter glasses switch, both eyes see the page that holds the popup.
    left_show_page = compose_state().draw_page;
    right_show_page = compose_state().draw_page;

    const int page = hide_pointer_cursor();
    fill_box(x - 2, y - 2, x + width + 8, y + height + 8, POPUP_SHADOW_COLOUR);
    fill_box(x - 5, y - 5, x + width + 5, y + height + 5, POPUP_BOX_COLOUR);
    show_pointer_cursor(page);
    return {x, y};
}

void show_message(std::string_view text) {
    const int page = hide_pointer_cursor();
    const PopupOrigin o = draw_popup_box(text_width(text.size()) + 16, 24);
    draw_popup_text(o.x + 8, o.y + 8, text);
    show_pointer_cursor(page);
    show_popup_now();
}

void show_text_list(std::span<const std::string_view> lines) {
    std::size_t longest = 0;
    for (std::string_view line : lines) longest = std::max(longest, line.size());
    const int height = static_cast<int>(std::min(lines.size(), MAX_MEASURED_LENGTH)) *
                       POPUP_CHAR_CELL;
    const int width = std::min(text_width(longest), LIST_BOX_MAX_WIDTH);

    const int page = hide_pointer_cursor();
    const PopupOrigin o = draw_popup_box(width, height);
    // Lines are not clipped to the box: a long one runs past its right edge.
    int y = o.y;
    for (std::string_view line : lines) {
        draw_popup_text(o.x, y, line);
        y += POPUP_CHAR_CELL;
    }
    show_pointer_cursor(page);
    show_popup_now();
}

void show_text_list(const std::vector<std::string>& lines) {
    std::vector<std::string_view> views(lines.begin(), lines.end());
    show_text_list(std::span<const std::string_view>(views));
}

KeyCode prompt_string(std::string_view prompt, std::string& buffer, int max_length) {
    const std::size_t limit = max_length > 0 ? static_cast<std::size_t>(max_length) : 0;
    const int page = hide_pointer_cursor();
    const PopupOrigin o =
        draw_popup_box(text_width(prompt.size()) + text_width(limit) + 10, 18);
    draw_popup_text(o.x, o.y, prompt);
    const int field_x = o.x + text_width(prompt.size());
    buffer.clear();
    show_popup_now();

    KeyCode key;
    for (;;) {
        key = read_key();
        if (key == 0) {  // input closed: nothing typed counts
            buffer.clear();
            key = KEY_ESCAPE;
            break;
        }
        if (key == KEY_ESCAPE || key == KEY_ENTER) break;
        if (key == KEY_BACKSPACE && !buffer.empty()) {
            fill_box(field_x, o.y, field_x + text_width(buffer.size()),
                              o.y + POPUP_CHAR_CELL, POPUP_BOX_COLOUR);
            buffer.pop_back();
            draw_popup_text(field_x, o.y, buffer);
            show_popup_now();
        } else if (key >= 32 && key <= 126 && buffer.size() < limit) {
            buffer.push_back(static_cast<char>(key));
            draw_popup_text(field_x, o.y, buffer);
            show_popup_now();
        }
        // Anything else, special keys included, is ignored.
    }
    show_pointer_cursor(page);
    return key;
}

void show_palette_chart() {
    const int page = hide_pointer_cursor();
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            // Swatches of 10 x 8 on the 320 x 200 screen, the same share of a larger one.
            fill_box(layout_x(10 * column), layout_y(8 * row), layout_x(10 * column + 10) - 1, layout_y(8 * row + 8),
                     16 * row + column);
        }
    }
    show_pointer_cursor(page);
    shell().background_restore_needed = 1;
    show_popup_now();
}

// ---- Menus ----------------------------------------------------------------------------

char read_menu_key(std::span<const std::string_view> items) {
    show_text_list(items);
    return key_letter(read_key());
}

int menu_item_for_letter(std::span<const std::string_view> items, char letter) {
    if (letter == 0) return -1;
    const char wanted = key_letter(static_cast<unsigned char>(letter));
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].empty() && key_letter(static_cast<unsigned char>(items[i][0])) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int choose_menu_item(std::span<const std::string_view> items) {
    return menu_item_for_letter(items, read_menu_key(items));
}

// ---- Pointer cursor ----------------------------------------------------------------------

int hide_pointer_cursor() {
    PointerCursorState& c = g_menus.cursor;
    VideoDriver* driver = video_driver();
    if (c.depth >= 0 && driver) driver->erase_cursor(c.page);
    c.depth = static_cast<int16_t>(c.depth - 1);
    return c.page;
}

void show_pointer_cursor(int page) {
    PointerCursorState& c = g_menus.cursor;
    c.depth = static_cast<int16_t>(c.depth + 1);
    if (c.depth != 0) return;
    c.page = static_cast<int16_t>(page);
    if (VideoDriver* driver = video_driver()) {
        driver->set_draw_page(page);
        driver->draw_cursor(c.x, c.y, 0, page);
    }
}

void move_pointer_cursor(int x, int y) {
    PointerCursorState& c = g_menus.cursor;
    c.x = static_cast<int16_t>(x);
    c.y = static_cast<int16_t>(y);
    if (c.depth != 0) return;
    if (VideoDriver* driver = video_driver()) {
        driver->set_draw_page(c.page);
        driver->erase_cursor(c.page);
        driver->draw_cursor(c.x, c.y, 0, c.page);
    }
}

const PointerCursorState& pointer_cursor() { return g_menus.cursor; }

// ---- Wiring --------------------------------------------------------------------------------

void install_menu_hooks() {
    CursorHooks cursor;
    cursor.hide = &hide_pointer_cursor;
    cursor.show = &show_pointer_cursor;
    set_cursor_hooks(cursor);
    set_task_popup_hooks(TaskPopupHooks{&show_message_text, &read_key});
}

void reset_menus() { g_menus = MenusState{}; }

}  // namespace kelvara
