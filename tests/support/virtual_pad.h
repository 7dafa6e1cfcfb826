// virtual_pad.h — a game controller for the tests that link SDL: one of SDL's virtual
// joysticks with every button and axis of the standard controller.
#pragma once

#include <SDL.h>

// Attaches it and opens it as a joystick (whose buttons and axes the test then sets); null,
// with SDL's error, when it cannot. Its device index is the last one.
inline SDL_Joystick* AttachVirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "test pad";
    int device = SDL_JoystickAttachVirtualEx(&desc);
    return device < 0 ? nullptr : SDL_JoystickOpen(device);
}
