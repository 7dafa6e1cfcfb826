// gamepad.h — game controllers as keys for the window: which control stands for which key,
// and the state of the pads plugged in, so that a key is down while any control holds it.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace platform {

// What a control stands for: a key code as the window sends it (0x00nn, or 0xE0nn for a grey
// key sent with the E0 prefix), or the pause.
constexpr uint16_t pad_pause = 0xFFFF;

struct PadButton {
    SDL_GameControllerButton button;
    uint16_t code;
};
// A stick or trigger axis held past half its travel in one direction (-1 or +1).
struct PadAxis {
    SDL_GameControllerAxis axis;
    int direction;
    uint16_t code;
};
// D-pad and left stick: the arrow keys; shoulders: keypad - and +; triggers: Insert and
// Delete; Back: Escape; Start: pause.
inline constexpr PadButton pad_buttons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0xE048},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0xE050},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0xE04B},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0xE04D},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x4A}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x4E},
    {SDL_CONTROLLER_BUTTON_BACK, 0x01},         {SDL_CONTROLLER_BUTTON_START, pad_pause},
};
inline constexpr PadAxis pad_axes[] = {
    {SDL_CONTROLLER_AXIS_LEFTY, -1, 0xE048},       {SDL_CONTROLLER_AXIS_LEFTY, +1, 0xE050},
    {SDL_CONTROLLER_AXIS_LEFTX, -1, 0xE04B},       {SDL_CONTROLLER_AXIS_LEFTX, +1, 0xE04D},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, +1, 0xE052}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, +1, 0xE053},
};
// An axis holds its key from past half its travel until it comes back inside a third of it.
constexpr int pad_axis_press = 16384, pad_axis_release = 10923;

using PadKeyHandler = void (*)(uint16_t code, bool down);

// Starts SDL's game controller support; the pads already plugged in arrive as device events.
// Without it (no joystick support) the window simply has no pads.
void gamepads_open();
// Closes every pad, releasing the keys they hold through on_key, and the subsystem.
void gamepads_close(PadKeyHandler on_key);
// Takes a controller event (a pad plugged in or out, a button, an axis) and reports through
// on_key each key that goes down or up for all pads together. False for any other event.
bool gamepad_event(const SDL_Event& e, PadKeyHandler on_key);

}  // namespace platform
