// Starting and stopping SDL's subsystems the program's way: SDL installs no
// signal handlers of its own (the program handles its signals itself), what
// the libraries under SDL keep until the process ends is not reported as a
// leak by sanitised builds, and SDL as a whole is shut down with the last
// subsystem that was running. The window (platform/presenter.h) and the game
// controllers (platform/game_controllers.h) start their subsystems here.
//
// Main thread only. This module knows nothing of windows or devices.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kelvara {

// While one exists, the leak checker of sanitised builds ignores new
// allocations: those that the display and device libraries under SDL keep
// until the process ends. Nothing of ours may be allocated inside such a scope.
struct LibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
    LibraryAllocations() { __lsan_disable(); }
    ~LibraryAllocations() { __lsan_enable(); }
    LibraryAllocations(const LibraryAllocations&) = delete;
    LibraryAllocations& operator=(const LibraryAllocations&) = delete;
#endif
};

// SDL_InitSubSystem with the flags (SDL_INIT_...); false when SDL cannot start them.
bool start_sdl_subsystem(std::uint32_t flags);
// SDL_QuitSubSystem with the flags, and SDL_Quit once nothing runs any more.
void stop_sdl_subsystem(std::uint32_t flags);

}  // namespace kelvara
