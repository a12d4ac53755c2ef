#include "app/startup.h"

#include "app/shell_state.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kelvara {

namespace {

struct StartupState {
    ShellHooks hooks;
    LaunchOptions options;
    std::vector<void (*)()> exit_routines;
    bool exit_done = false;
};

StartupState g_startup;

}  // namespace

ShellHooks& shell_hooks() { return g_startup.hooks; }
LaunchOptions& launch_options() { return g_startup.options; }

void reset_startup() { g_startup = StartupState{}; }

FileKind file_kind(const std::string& path) {
    // Substring tests, case as written: "scene.plg.bak" is a PLG file, "SCENE.PLG" a world file.
    if (path.find(".plg") != std::string::npos) return FileKind::PLG;
    if (path.find(".fig") != std::string::npos) return FileKind::FIGURE;
    return FileKind::WORLD;
}

std::string cut_program_name(const std::string& argument0) {
    // Only a dot in the last part of the path starts an extension: "./build/kelvara"
    // keeps its whole name, "C:\\VR\\KELVARA.EXE" loses ".EXE".
    std::size_t dot = argument0.rfind('.');
    std::size_t separator = argument0.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return argument0;
    return argument0.substr(0, dot);
}

ConfigChoice choose_configuration(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments[0].size() == 2 && arguments[0][0] == '/' &&
        std::toupper(static_cast<unsigned char>(arguments[0][1])) == 'C') {
        // "/C" with nothing after it: the configuration file is named by an empty word,
        // which cannot be opened, so the defaults stand.
        return {arguments.size() > 1 ? arguments[1] : std::string(), std::min<std::size_t>(2, arguments.size())};
    }
    return {"kelvara.cfg", 0};
}

namespace {

bool parse_count(const std::string& text, long minimum, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < minimum) return false;
    value = v;
    return true;
}

}  // namespace

bool parse_launch_options(const std::vector<std::string>& arguments, LaunchOptions& options,
                          std::vector<std::string>& remaining, std::string& error) {
    remaining.clear();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            remaining.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::string value;
        bool has_inline_value = false;
        if (std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_inline_value = true;
        }
        auto take_value = [&](const char* what) {
            if (has_inline_value) return true;
            if (i + 1 >= arguments.size()) {
                error = "option --" + name + " needs " + what;
                return false;
            }
            value = arguments[++i];
            return true;
        };
        long number = 0;
        if (name == "help") {
            options.show_help = true;
        } else if (name == "version") {
            options.show_version = true;
        } else if (name == "headless") {
            options.headless = true;
        } else if (name == "frames" || name == "bench" || name == "max-polygons") {
            if (!take_value("a number")) return false;
            if (!parse_count(value, 1, number) || (name == "max-polygons" && number > 10000000)) {
                error = "option --" + name + " needs a positive whole number, not '" + value + "'";
                return false;
            }
            if (name == "frames") options.frames = number;
            else if (name == "bench") options.bench_frames = number;
            else options.max_polygons = static_cast<int>(number);
        } else if (name == "script") {
            if (!take_value("a file name")) return false;
            options.script_file = value;
        } else if (name == "keys") {
            if (!take_value("a list of keys")) return false;
            options.keys = value;
        } else if (name == "screenshot") {
            if (!take_value("a file name")) return false;
            options.screenshot = value;
        } else {
            error = "unknown option '" + a + "' (see --help)";
            return false;
        }
    }
    return true;
}

void register_exit_routine(void (*routine)()) { g_startup.exit_routines.push_back(routine); }

void run_exit_routines() {
    while (!g_startup.exit_routines.empty()) {
        void (*routine)() = g_startup.exit_routines.back();
        g_startup.exit_routines.pop_back();
        routine();
    }
}

}  // namespace kelvara

namespace kelvara {

namespace {

const char* const USAGE =
    "Usage: kelvara [/C config] [switches] [files...] [options]\n"
    "\n"
    "Kelvara reads the configuration file (kelvara.cfg, or the one named after /C), then every\n"
    "argument from left to right: a switch (after \"/\" or \"-\"), a PLG file (\".plg\" in the\n"
    "name), a figure file (\".fig\") or a world file (anything else).\n"
    "\n"
    "Switches (any case):\n"
    "  1, 2       shutter-glasses switcher on the first / second serial port\n"
    "  A          depth-sort polygons by their average vertex depth\n"
    "  B          palette option 1\n"
    "  C value    stereo screen distance\n"
    "  E value    stereo eye spacing\n"
    "  G          use the glove           H   use the head tracker\n"
    "  J          depth-sort objects as units\n"
    "  M          split-screen stereo (both eyes side by side)\n"
    "  P          plain depth sort (clears A and J)\n"
    "  R          swap the eyes\n"
    "  S value    world scale for stereo (may have a fraction)\n"
    "  W          stereo on two separate displays\n"
    "  X          shutter-glasses stereo\n"
    "\n"
    "Options:\n"
    "  --help                this text\n"
    "  --version             the version\n"
    "  --headless            no window: frames are drawn in memory\n"
    "  --frames N            draw N frames, then end\n"
    "  --max-polygons N      room for N polygons per object list (default 800)\n"
    "  --script FILE         feed keys and mouse from FILE (a virtual clock makes runs repeatable)\n"
    "  --keys \"K1 K2 ...\"    the same for keys only\n"
    "  --screenshot FILE     write the shown picture to FILE at exit (PNG for .png, else PCX)\n"
    "  --bench N             draw N frames and print frames per second\n"
    "\n"
    "Environment: KELVARA names the directory in which data files are looked for.\n";

}  // namespace

int kelvara_main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<std::string> old_arguments;
    std::string error;
    LaunchOptions& options = launch_options();
    if (!parse_launch_options(arguments, options, old_arguments, error)) {
        std::fprintf(stderr, "kelvara: %s\n", error.c_str());
        return 2;
    }
    if (options.show_help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (options.show_version) {
        std::printf("kelvara %s\n", KELVARA_VERSION);
        return 0;
    }
    shell().program_name = cut_program_name(argc > 0 ? argv[0] : "kelvara");
    return 0;
}

}  // namespace kelvara
