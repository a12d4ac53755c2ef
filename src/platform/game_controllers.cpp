/*
 * Keeps up to GAME_PORT_STICKS SDL devices open in slots and copies their axes and buttons into
 * the emulated game port, the slot index being the stick number. Opening the module and later
 * device events both lead to take_sticks, which frees the slots of detached devices, fills free
 * ones and refreshes the port. Between such events update_game_controllers has to be called to
 * carry movement over. A slot counts as taken while its joystick pointer is set.
 */
#include "platform/game_controllers.h"

#include <SDL.h>

#include "platform/game_port.h"
#include "platform/sdl_start.h"

namespace kelvara {

namespace {

struct Slot {
    SDL_JoystickID id = -1;
    SDL_GameController* controller = nullptr;  // null for a plain joystick
    SDL_Joystick* joystick = nullptr;
};

struct ControllersState {
    bool open = false;
    Slot slots[GAME_PORT_STICKS];
};

ControllersState g;

bool is_open(SDL_JoystickID id) {
    for (const Slot& s : g.slots)
        if (s.joystick && s.id == id) return true;
    return false;
}

void close_slot(int index) {
    Slot& s = g.slots[index];
    // A controller owns the joystick got from it, so closing the controller is enough; closing
    // that joystick as well would release it twice.
    if (s.controller) SDL_GameControllerClose(s.controller);
    else if (s.joystick) SDL_JoystickClose(s.joystick);
    s = Slot{};
    game_port_connect(index, false);
}

// A slot for device `device_index` if it is not open yet and a slot is free.
void open_device(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    // SDL reports one game controller through both joystick and controller events, so the same
    // device can come up repeatedly; its instance id stops it taking a second slot.
    if (id < 0 || is_open(id)) return;
    int index = 0;
    while (index < GAME_PORT_STICKS && g.slots[index].joystick) ++index;
    if (index == GAME_PORT_STICKS) return;
    Slot& s = g.slots[index];
    [[maybe_unused]] LibraryAllocations library;
    if (SDL_IsGameController(device_index)) {
        s.controller = SDL_GameControllerOpen(device_index);
        s.joystick = s.controller ? SDL_GameControllerGetJoystick(s.controller) : nullptr;
    } else {
        s.joystick = SDL_JoystickOpen(device_index);
    }
    if (!s.joystick) {
        if (s.controller) SDL_GameControllerClose(s.controller);
        s = Slot{};
        return;
    }
    s.id = SDL_JoystickInstanceID(s.joystick);
    game_port_connect(index, true);
}

// Pulled-out controllers give up their slot; free slots take the connected
// controllers that have none, in SDL's order.
void take_sticks() {
    // Detached devices go first, so that a waiting third controller can take the freed slot in the
    // same pass.
    for (int i = 0; i < GAME_PORT_STICKS; ++i)
        if (g.slots[i].joystick && !SDL_JoystickGetAttached(g.slots[i].joystick)) close_slot(i);
    const int count = SDL_NumJoysticks();
    for (int d = 0; d < count; ++d) open_device(d);
    update_game_controllers();
}

int axis_of(const Slot& s, int axis) {
    if (s.controller)
        return SDL_GameControllerGetAxis(s.controller, axis == 0 ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_LEFTY);
    // An axis the joystick lacks reads 0, which is centred.
    return axis < SDL_JoystickNumAxes(s.joystick) ? SDL_JoystickGetAxis(s.joystick, axis) : 0;
}

bool button_of(const Slot& s, int button) {
    if (s.controller)
        return SDL_GameControllerGetButton(s.controller, button == 0 ? SDL_CONTROLLER_BUTTON_A : SDL_CONTROLLER_BUTTON_B) != 0;
    return button < SDL_JoystickNumButtons(s.joystick) && SDL_JoystickGetButton(s.joystick, button) != 0;
}

}  // namespace

bool open_game_controllers() {
    if (g.open) return true;
    if (!start_sdl_subsystem(SDL_INIT_GAMECONTROLLER)) return false;
    // Set before take_sticks, because the update_game_controllers call at its end returns at once
    // while open is false.
    g.open = true;
    take_sticks();
    return true;
}

void close_game_controllers() {
    if (!g.open) return;
    // Devices are closed while their subsystem still runs; close_slot also unplugs the sticks from
    // the port.
    for (int i = 0; i < GAME_PORT_STICKS; ++i)
        if (g.slots[i].joystick) close_slot(i);
    stop_sdl_subsystem(SDL_INIT_GAMECONTROLLER);
    g = ControllersState{};
}

bool game_controllers_open() { return g.open; }

bool game_controller_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        if (g.open) take_sticks();
        // The event counts as handled even while the module is closed.
        return true;
    default:
        return false;
    }
}

void update_game_controllers() {
    if (!g.open) return;
    for (int i = 0; i < GAME_PORT_STICKS; ++i) {
        const Slot& s = g.slots[i];
        if (!s.joystick) continue;
        game_port_set_position(i, axis_of(s, 0), axis_of(s, 1));
        game_port_set_buttons(i, (button_of(s, 0) ? 1u : 0u) | (button_of(s, 1) ? 2u : 0u));
    }
}

void reset_game_controllers() { close_game_controllers(); }

}  // namespace kelvara
