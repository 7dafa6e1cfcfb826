// sdl_library.h — SDL2 opened when the window or its game controllers first need it, so that a
// run that shows nothing never loads it (nor the display libraries it pulls in).
#pragma once

#include <string>

namespace platform {

// Opens SDL2 once; later calls return at once. False, with *error set to one line (the
// library's name and why it cannot be loaded), when it is not there.
bool load_sdl(std::string* error);

}  // namespace platform
