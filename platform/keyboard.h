// keyboard.h — the window's keys as a PC keyboard sends them: scan code set 1 by physical
// position, from the one table of them (scancodes.inc), which the web page's is written from.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>

namespace platform {

// The set 1 code of a key: 0x00nn, or 0xE0nn for a grey key sent with the E0 prefix; 0 for a
// key a PC keyboard does not have.
uint16_t set1_code(SDL_Scancode sc);

}  // namespace platform
