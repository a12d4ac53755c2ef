#include "platform/sdl_start.h"

#include <SDL.h>

namespace kelvara {

bool start_sdl_subsystem(std::uint32_t flags) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program handles its own signals
    [[maybe_unused]] LibraryAllocations library;   // bus connections, device enumeration
    return SDL_InitSubSystem(flags) == 0;
}

void stop_sdl_subsystem(std::uint32_t flags) {
    SDL_QuitSubSystem(flags);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

}  // namespace kelvara
