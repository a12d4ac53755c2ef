// Test support for the keyboard commands and popups: the built-in 256-colour
// memory driver with a log of the calls a popup makes (fills, text, cursor),
// and a fixture that puts every module the commands touch back to its start
// state, installs that driver in graphics mode and scripts the keyboard;
// WorldUiTest adds a world (renderer, split tree, the commands installed) and
// a scratch directory holding a copy of tests/data/cmds as the current one.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell_state.h"
#include "app/tasks.h"
#include "devices/pointer.h"
#include "devices/switcher.h"
#include "devices/video_driver.h"
#include "files/statements.h"
#include "platform/keyboard.h"
#include "reset_all.h"
#include "devices/memory_video.h"
#include "drawn_world.h"
#include "platform/mouse.h"
#include "platform/ports.h"
#include "render/forwarding_driver.h"
#include "platform/presenter.h"
#include "platform/clock.h"
#include "platform/script.h"
#include "render/colour.h"
#include "render/compose.h"
#include "render/pipeline.h"
#include "render/stereo.h"
#include "render/view.h"
#include "ui/commands.h"
#include "ui/keys.h"
#include "ui/menus.h"
#include "ui/selection.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara::ui_testing {

// One filled rectangle as the popup asked for it (inclusive corners; for a
// polygon, its corner extremes).
struct FilledRect {
    int x1, y1, x2, y2, colour;
};
struct DrawnText {
    int x, y, colour;
    std::string text;
};

class PopupDriver : public testing_support::ForwardingDriver {
public:
    PopupDriver() : ForwardingDriver(256) {}

    std::vector<FilledRect> fills;
    std::vector<DrawnText> texts;
    int cursor_draws = 0;
    int cursor_erases = 0;
    int last_cursor_x = -1, last_cursor_y = -1, last_cursor_page = -1;

    void clear_log() {
        fills.clear();
        texts.clear();
        cursor_draws = cursor_erases = 0;
    }

    void wait_vsync() override {}
    void fill_rect(int l, int t, int r, int b, int page, int colour) override {
        fills.push_back({l, t, r, b, colour});
        ForwardingDriver::fill_rect(l, t, r, b, page, colour);
    }
    void fill_polygon(int count, const ScreenPoint* points, int colour) override {
        FilledRect r{points[0].x, points[0].y, points[0].x, points[0].y, colour};
        for (int i = 1; i < count; ++i) {
            r.x1 = std::min<int>(r.x1, points[i].x);
            r.y1 = std::min<int>(r.y1, points[i].y);
            r.x2 = std::max<int>(r.x2, points[i].x);
            r.y2 = std::max<int>(r.y2, points[i].y);
        }
        fills.push_back(r);
        ForwardingDriver::fill_polygon(count, points, colour);
    }
    void draw_text(int x, int y, int colour, const char* text, int mirrored) override {
        texts.push_back({x, y, colour, text});
        ForwardingDriver::draw_text(x, y, colour, text, mirrored);
    }
    void draw_cursor(int x, int y, int zero, int page) override {
        ++cursor_draws;
        last_cursor_x = x;
        last_cursor_y = y;
        last_cursor_page = page;
        ForwardingDriver::draw_cursor(x, y, zero, page);
    }
    void erase_cursor(int page) override {
        ++cursor_erases;
        ForwardingDriver::erase_cursor(page);
    }
};

inline void reset_ui_world() {
    reset_all_modules();
    left_show_page = 0;
    right_show_page = 1;
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_ui_world();
        driver = new PopupDriver;
        install_video_driver(driver);  // the driver table owns it
        driver->enter_graphics(0x14);
        driver->clear_page(0, 0);
        driver->set_draw_page(0);
        driver->set_show_page(0);
    }
    void TearDown() override { reset_ui_world(); }

    // Keys as the BIOS delivers them: a character key, or a scan-code key.
    static void press(uint16_t word, uint8_t flags = 0) { push_key_word(word, flags); }
    static void press_char(char c) { push_key_word(static_cast<uint8_t>(c), 0); }
    static void type(const std::string& text) {
        for (char c : text) press_char(c);
    }

    // The main loop's handling of one key: current_key set, the command, then
    // current_key copied into last_key.
    static void main_loop_key(KeyCode key) {
        shell().current_key = key;
        handle_key(key);
        shell().last_key = shell().current_key;
    }

    // Pixels of a colour inside a rectangle of the shown page (inclusive).
    int count_colour(int colour, int x1, int y1, int x2, int y2) {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (driver->read_pixel(0, x, y) == colour) ++n;
        return n;
    }

    // The emulated mouse, opened as start-up opens the screen mouse: it becomes
    // current_pointer and menu_pointer, and counts as a mouse.
    static PointerDevice* open_mouse() {
        mouse_connect(true);
        PointerDevice* mouse = open_screen_mouse("mouse");
        if (mouse) {
            shell().current_pointer = shell().menu_pointer = mouse;
            ++shell().screen_pointer_count;
        }
        return mouse;
    }

    // Script lines (mouse, key, type, wait) that the mouse and keyboard follow,
    // one input pass at a time; keys already typed are read first.
    static void script_input(const std::string& lines) {
        std::vector<ScriptEvent> events;
        std::string error;
        ASSERT_TRUE(parse_script(lines, "test", events, error)) << error;
        load_script(std::move(events),
                    ScriptSink{[](uint16_t word, uint8_t flags) { push_key_word(word, flags); },
                               [](int x, int y, int buttons) {
                                   mouse_move_to(x, y);
                                   mouse_set_buttons(static_cast<uint16_t>(buttons));
                               },
                               nullptr});
    }

    PopupDriver* driver = nullptr;
};

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A world for the commands: the virtual clock, default colours, the renderer,
// the split tree with its refiling, the world_objects list and the commands
// installed; the current directory is a scratch copy of tests/data/cmds, so
// that files are typed by their short names (the prompts take few characters).
class WorldUiTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        set_clock_mode(ClockMode::VIRTUAL);
        shell().max_colour = 255;
        set_default_colours();
        start_drawn_world();
        shell().world_objects = new_object_list();
        install_command_hooks();

        previous_dir_ = std::filesystem::current_path();
        scratch_ = std::filesystem::temp_directory_path() / ("kelvara-ui-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KELVARA_TEST_DATA) / "cmds"))
            std::filesystem::copy_file(entry.path(), scratch_ / entry.path().filename());
        std::filesystem::current_path(scratch_);
        clear_flags();
    }

    void TearDown() override {
        std::filesystem::current_path(previous_dir_);
        std::error_code error;
        std::filesystem::remove_all(scratch_, error);
        free_world();
        UiTest::TearDown();
    }

    // Segments have no owner but their trees: each root found through an object is freed.
    static void free_world() {
        std::set<Segment*> roots;
        for_each_world_object([&](WorldObject* o) {
            if (Segment* s = get_object_segment(o)) roots.insert(root_segment(s));
        });
        for (Segment* root : roots) delete_segment_tree(root, nullptr);
        delete_list(shell().world_objects);
        shell().world_objects = nullptr;
        reset_splits();
    }

    static void clear_flags() {
        shell().redraw_needed = 0;
        shell().background_restore_needed = 0;
    }

    static std::vector<WorldObject*> world() {
        std::vector<WorldObject*> objects;
        for_each_world_object([&](WorldObject* o) { objects.push_back(o); });
        return objects;
    }

    // The texts that popups drew (prompt texts, messages, list lines), in order.
    std::vector<std::string> popup_texts() const {
        std::vector<std::string> out;
        for (const DrawnText& t : driver->texts)
            if (t.colour == POPUP_TEXT_COLOUR) out.push_back(t.text);
        return out;
    }
    bool showed(const std::string& text) const {
        for (const std::string& t : popup_texts())
            if (t == text) return true;
        return false;
    }

    std::filesystem::path previous_dir_;
    std::filesystem::path scratch_;
};

}  // namespace kelvara::ui_testing
