/*
 * Formats up to three lines of text from the current view, the area lookup and the glove's
 * reading, and sends each through one shadowed-text routine, which draws nothing without a video
 * driver. The area name comes through a settable hook. No text is kept between calls.
 */
#include "render/overlay.h"

#include <cstdio>
#include <cstring>

#include "app/shell_state.h"
#include "devices/pointer.h"
#include "devices/video_driver.h"
#include "render/compose.h"
#include "render/view.h"
#include "world/split.h"

namespace kelvara {

namespace {

constexpr int POSITION_COLOUR = 15;

const char* (*g_area_name_hook)(const Area*) = nullptr;

constexpr const char* GESTURE_NAMES[12] = {
    "FLAT", "THUMB_IN", "INDEX_IN", "MIDDLE_IN", "RING_IN", "PINCH",
    "FIST", "THUMB_OUT", "POINT", "BADFINGER", "RING_OUT", "??????"};

}  // namespace

void draw_shadowed_text(int x, int y, int colour, const char* text) {
    VideoDriver* driver = video_driver();
    if (driver == nullptr) return;
    // The shadow goes first, so the text paints over it where they overlap.
    driver->draw_text(x, y, colour <= 8 ? 15 : 0, text, 0);
    driver->draw_text(x + 1, y + 1, colour, text, 0);
}

const char* gesture_name(int gesture) {
    // Negative and too large numbers both take the last entry, keeping the index inside the table.
    if (gesture < 0 || gesture > 11) gesture = 11;
    return GESTURE_NAMES[gesture];
}

void draw_position_text() {
    if (!compose_state().show_position || current_view == nullptr) return;
    const View& v = *current_view;
    // The block stands where it does on the 320 x 200 screen; its lines keep
    // their spacing in text cells.
    const int x = layout_x(2), y = layout_y(3);
    char line[80];
    std::snprintf(line, sizeof line, "Pos(x,z): %ld,%ld", static_cast<long>(v.x), static_cast<long>(v.z));
    draw_shadowed_text(x, y, POSITION_COLOUR, line);

    const Area* area = find_area(split_root(), v.x, v.y, v.z);
    // Null for an unnamed area or an unset hook too, so both read "Not in any area".
    const char* name = (area != nullptr && g_area_name_hook != nullptr) ? g_area_name_hook(area) : nullptr;
    if (name != nullptr) {
        std::snprintf(line, sizeof line, "Area: %s", name);
    } else {
        std::snprintf(line, sizeof line, "Not in any area");
    }
    draw_shadowed_text(x, y + 12, POSITION_COLOUR, line);

    if (shell().use_glove && shell().glove_device != nullptr) {
        PointerReading reading;
        pointer_last_reading(shell().glove_device, &reading);
        std::snprintf(line, sizeof line, "Glove: %s", gesture_name(reading.gesture));
        const int length = static_cast<int>(std::strlen(line));
        // Right-aligned at 8 pixels a character: "Glove: FIST" has 11, so it starts 88 pixels left
        // of layout_x(300).
        draw_shadowed_text(layout_x(300) - 8 * length, y, POSITION_COLOUR, line);
    }
}

void set_area_name_hook(const char* (*hook)(const Area* area)) { g_area_name_hook = hook; }

void reset_overlay() {
    g_area_name_hook = nullptr;
}

}  // namespace kelvara
