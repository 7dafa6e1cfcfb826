// gamepad.cpp — game controllers as keys: pads opened as they are plugged in and closed as
// they go, each control's state, and a key down while any control of any pad holds it.
#include "platform/gamepad.h"

#include <array>
#include <iterator>
#include <vector>

namespace platform {
namespace {

constexpr size_t button_count = std::size(pad_buttons);
constexpr size_t control_count = button_count + std::size(pad_axes);

struct Pad {
    SDL_GameController* controller;
    SDL_JoystickID id;
    std::array<bool, control_count> held{};  // buttons first, then axis directions
};
std::vector<Pad> pads;
bool subsystem_started = false;
// How many controls of all pads hold each key; the key goes down at 1 and up at 0.
std::array<uint8_t, 0x10000> holders{};

uint16_t control_code(size_t c) { return c < button_count ? pad_buttons[c].code : pad_axes[c - button_count].code; }

void set_control(Pad& pad, size_t c, bool on, PadKeyHandler on_key) {
    if (pad.held[c] == on) return;
    pad.held[c] = on;
    uint16_t code = control_code(c);
    if (on && holders[code]++ == 0) on_key(code, true);
    if (!on && --holders[code] == 0) on_key(code, false);
}

void release_all(Pad& pad, PadKeyHandler on_key) {
    for (size_t c = 0; c < control_count; c++) set_control(pad, c, false, on_key);
}

Pad* find_pad(SDL_JoystickID id) {
    for (Pad& p : pads)
        if (p.id == id) return &p;
    return nullptr;
}

void close_pad(SDL_JoystickID id, PadKeyHandler on_key) {
    for (auto it = pads.begin(); it != pads.end(); ++it)
        if (it->id == id) {
            release_all(*it, on_key);
            SDL_GameControllerClose(it->controller);
            pads.erase(it);
            return;
        }
}

}  // namespace

void gamepads_open() {
    if (!subsystem_started) subsystem_started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void gamepads_close(PadKeyHandler on_key) {
    while (!pads.empty()) close_pad(pads.back().id, on_key);
    if (subsystem_started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    subsystem_started = false;
}

bool gamepad_event(const SDL_Event& e, PadKeyHandler on_key) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {  // which: the device index
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (!c) return true;
            SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            if (find_pad(id))
                SDL_GameControllerClose(c);  // told twice: it was there when the subsystem started
            else
                pads.push_back({c, id, {}});
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED:  // which: the instance id
            close_pad(e.cdevice.which, on_key);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (Pad* pad = find_pad(e.cbutton.which))
                for (size_t c = 0; c < button_count; c++)
                    if (pad_buttons[c].button == e.cbutton.button)
                        set_control(*pad, c, e.type == SDL_CONTROLLERBUTTONDOWN, on_key);
            return true;
        case SDL_CONTROLLERAXISMOTION:
            if (Pad* pad = find_pad(e.caxis.which))
                for (size_t a = 0; a < std::size(pad_axes); a++) {
                    if (pad_axes[a].axis != e.caxis.axis) continue;
                    const int toward = e.caxis.value * pad_axes[a].direction;  // travel in its direction
                    const size_t c = button_count + a;
                    if (toward > pad_axis_press) set_control(*pad, c, true, on_key);
                    if (toward < pad_axis_release) set_control(*pad, c, false, on_key);
                }
            return true;
        default: return false;
    }
}

}  // namespace platform
