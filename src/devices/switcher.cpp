/*
 * Shows the left and right eye's pages in turn and switches the glasses in step, through an output
 * port or a loaded driver. load_switcher chooses between the two and registers the matching exit
 * routine. switch_field then does the work in two phases per field: phase 1 picks the next eye and
 * its page, phase 0 switches the glasses and publishes which eye was shown. Most state sits in
 * g_switcher, which interrupt code also uses, so other code reaches it with interrupts off. Page
 * numbers and shown flags pass through atomics instead.
 */
#include "devices/switcher.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "devices/timer.h"
#include "devices/video_driver.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "platform/stereo_present.h"

namespace kelvara {

// Phase 0 adds 1 for a right field and 2 for a left one. Bits pile up until a reader clears them.
std::atomic<std::int16_t> shown_field_flags{0};
// Both page numbers are read again at each switch, so a new value takes effect when that eye's
// turn comes.
std::atomic<std::int16_t> left_show_page{0};
std::atomic<std::int16_t> right_show_page{1};

namespace {

// The start value matches neither eye's default value, so the first field
// shows the left page.
constexpr std::int16_t START_EYE_VALUE = 1;

// pending_eye_flag carries the eye chosen in phase 1 over to phase 0. port_image remembers the
// whole byte last sent, since a write changes only the masked bits.
struct SwitcherState {
    SwitcherSettings settings;
    std::int16_t current_eye_value = START_EYE_VALUE;
    std::int16_t pending_eye_flag = 0;
    SwitcherEntry driver = nullptr;  // null: the built-in port switcher
    std::uint8_t port_image = 0;
    std::uint16_t last_port = 0;
    std::uint8_t last_output = 0;
    std::uint32_t outputs = 0;
};

SwitcherState g_switcher;
// Both stay null until share_glove_port sets them; switcher_write needs both to use the glove's
// image.
const std::uint16_t* g_glove_port = nullptr;
std::uint8_t* g_glove_image = nullptr;
void (*g_terminate)(int) = nullptr;
bool g_anaglyph = false;

// Drops any path and lowers the case, so C:\DRV\Anaglyph gives anaglyph. An extension is kept and
// must match.
std::string name_key(const std::string& name) {
    std::size_t start = name.find_last_of("\\/:");
    std::string key = start == std::string::npos ? name : name.substr(start + 1);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// A local static is built on first use, so registration works even during the start-up of other
// globals.
std::map<std::string, SwitcherEntry>& builtin_drivers() {
    static std::map<std::string, SwitcherEntry> drivers;
    return drivers;
}

void register_builtins() { builtin_drivers()["anaglyph"] = anaglyph_switcher; }

void show_page(std::int16_t page) {
    if (VideoDriver* d = video_driver()) d->set_show_page(page);
}

bool equal_without_case(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    // Both strings must end together; otherwise a mere prefix such as seg would match sega.
    return i == a.size() && b[i] == '\0';
}

}  // namespace

// The whole structure is copied with interrupts off so that switch_field cannot see half old and
// half new values.
void set_switcher_settings(const SwitcherSettings& settings) {
    InterruptsOff off;
    g_switcher.settings = settings;
}

SwitcherSettings switcher_settings() { return read_with_interrupts_off(g_switcher.settings); }

void set_switcher_port(std::uint16_t port) {
    InterruptsOff off;
    g_switcher.settings.switcher_port = port;
}

// Expects phase 1, then phase 0; other phases do nothing. Any current value except the left one
// leads to the left eye next, so the two eye values must differ for the eyes to alternate.
void switch_field(std::int16_t phase) {
    SwitcherState& s = g_switcher;
    const auto left_value = static_cast<std::int16_t>(s.settings.left_eye_value);
    const auto right_value = static_cast<std::int16_t>(s.settings.right_eye_value);
    if (phase == 1) {
        // The next eye's page goes to the display one interrupt before the field
        // ends; the adapter takes it up at the retrace.
        if (s.current_eye_value == left_value) {
            s.current_eye_value = right_value;
            // A driver's answer to command 2 decides who shows the page: nonzero leaves it to this
            // code, 0 leaves the display alone. The second argument is 0 for right and 1 for left.
            if (s.driver == nullptr || s.driver(2, 0) != 0) show_page(right_show_page.load());
            s.pending_eye_flag = 1;
        } else {
            s.current_eye_value = left_value;
            if (s.driver == nullptr || s.driver(2, 1) != 0) show_page(left_show_page.load());
            s.pending_eye_flag = 2;
        }
    } else if (phase == 0) {
        // The last interrupt of the field: the glasses change just before the retrace.
        if (s.driver != nullptr) {
            s.driver(3, s.current_eye_value == left_value ? 1 : 0);
        } else {
            switcher_write(static_cast<std::uint16_t>(s.current_eye_value));
        }
        shown_field_flags.fetch_or(s.pending_eye_flag);
        // Cleared so that a second phase 0 without a new phase 1 reports no further field.
        s.pending_eye_flag = 0;
    }
}

// Replaces only the masked bits of the port's byte. With image 0xF0, mask 0x03 and value 0xFF, the
// output is 0xF3.
void switcher_write(std::uint16_t value) {
    InterruptsOff off;
    SwitcherState& s = g_switcher;
    const std::uint8_t mask = static_cast<std::uint8_t>(s.settings.switcher_mask);
    const std::uint8_t bits = static_cast<std::uint8_t>(value) & mask;
    // When the glove uses the same port, its image is updated in place, so neither side's next
    // output undoes the other's bits.
    if (g_glove_port != nullptr && g_glove_image != nullptr && *g_glove_port == s.settings.switcher_port) {
        *g_glove_image = static_cast<std::uint8_t>((*g_glove_image & ~mask) | bits);
        s.port_image = *g_glove_image;
    } else {
        s.port_image = static_cast<std::uint8_t>((s.port_image & ~mask) | bits);
    }
    s.last_port = s.settings.switcher_port;
    s.last_output = s.port_image;
    ++s.outputs;
    port_out(s.last_port, s.last_output);
}

void switcher_exit() {
    std::uint16_t value;
    {
        // The guard covers only the copy; switcher_write takes its own.
        InterruptsOff off;
        value = g_switcher.settings.exit_value;
    }
    switcher_write(value);
}

// Asks for the driver at exit time, so it stops the one then installed, and does nothing if the
// port switcher has replaced it.
void switcher_quit() {
    SwitcherEntry driver;
    {
        InterruptsOff off;
        driver = g_switcher.driver;
    }
    if (driver != nullptr) driver(1, 0);
}

bool load_switcher(const std::string& name) {
    // Compares the full name, not the key, so a path ending in sega is looked up as a driver
    // instead.
    if (equal_without_case(name, "sega")) {
        {
            InterruptsOff off;
            g_switcher.driver = nullptr;
        }
        register_device_exit_routine(switcher_exit);
        return true;
    }
    if (builtin_drivers().empty()) register_builtins();
    auto found = builtin_drivers().find(name_key(name));
    if (found == builtin_drivers().end()) {
        std::fprintf(stderr, "Cannot read switcher driver %s\n", name.c_str());
        // A hook may return, unlike std::exit; the caller then gets false and the previous driver
        // stays installed.
        if (g_terminate != nullptr) {
            g_terminate(0);
        } else {
            std::exit(0);
        }
        return false;
    }
    {
        InterruptsOff off;
        g_switcher.driver = found->second;
    }
    // Command 0 starts the driver; switcher_quit sends the matching command 1.
    found->second(0, 0);
    register_device_exit_routine(switcher_quit);
    return true;
}

void register_switcher_driver(const std::string& name, SwitcherEntry entry) {
    // The built-ins must go in first: load_switcher adds them only to an empty map, so an early
    // registration would otherwise keep anaglyph out. An existing key is replaced.
    if (builtin_drivers().empty()) register_builtins();
    builtin_drivers()[name_key(name)] = entry;
}

SwitcherEntry switcher_driver() { return read_with_interrupts_off(g_switcher.driver); }

void set_switcher_termination_hook(void (*hook)(int status)) { g_terminate = hook; }

// Both pointers change together, and what they point to must stay alive until the next call,
// because each port write reads through them.
void share_glove_port(const std::uint16_t* glove_output_port, std::uint8_t* glove_port_image) {
    InterruptsOff off;
    g_glove_port = glove_output_port;
    g_glove_image = glove_port_image;
}

std::uint8_t switcher_port_image() { return read_with_interrupts_off(g_switcher.port_image); }

std::int16_t current_eye_value() { return read_with_interrupts_off(g_switcher.current_eye_value); }

std::uint16_t last_switcher_port() { return read_with_interrupts_off(g_switcher.last_port); }

std::uint8_t last_switcher_output() { return read_with_interrupts_off(g_switcher.last_output); }

std::uint32_t switcher_output_count() { return read_with_interrupts_off(g_switcher.outputs); }

std::int16_t anaglyph_switcher(std::int16_t command, std::int16_t) {
    switch (command) {
        case 0:
            g_anaglyph = true;
            // The pages are fetched through this callback at the time of use, so later page
            // changes need no new call. It is set before the presentation is turned on.
            set_stereo_page_source([](int* left, int* right) {
                *left = left_show_page.load();
                *right = right_show_page.load();
            });
            set_anaglyph_presentation(true);
            return 0;
        case 1:
            g_anaglyph = false;
            set_anaglyph_presentation(false);
            return 0;
        default:
            // Both eyes' pages are shown together, so the display keeps its page.
            return 0;
    }
}

bool anaglyph_active() { return g_anaglyph; }

// Does not send the installed driver its stop command; the anaglyph state is switched off directly
// below.
void reset_switcher() {
    {
        InterruptsOff off;
        g_switcher = SwitcherState{};
        g_glove_port = nullptr;
        g_glove_image = nullptr;
    }
    shown_field_flags.store(0);
    left_show_page.store(0);
    right_show_page.store(1);
    g_terminate = nullptr;
    g_anaglyph = false;
    set_anaglyph_presentation(false);
    // Emptied and refilled so that drivers added by register_switcher_driver are gone and a
    // replaced anaglyph entry is restored.
    builtin_drivers().clear();
    register_builtins();
}

}  // namespace kelvara
