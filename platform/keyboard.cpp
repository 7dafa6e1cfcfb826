// keyboard.cpp — SDL's scancodes (physical keys) to scan code set 1, through the table of
// scancodes.inc.
#include "platform/keyboard.h"

#include <array>

namespace platform {
namespace {

constexpr std::array<uint16_t, SDL_NUM_SCANCODES> set1_by_scancode = [] {
    std::array<uint16_t, SDL_NUM_SCANCODES> codes{};
#define SET1_KEY(code, sdl, web) codes[SDL_SCANCODE_##sdl] = code;
#include "platform/scancodes.inc"
#undef SET1_KEY
    return codes;
}();

}  // namespace

uint16_t set1_code(SDL_Scancode sc) { return sc >= 0 && sc < SDL_NUM_SCANCODES ? set1_by_scancode[sc] : 0; }

}  // namespace platform
