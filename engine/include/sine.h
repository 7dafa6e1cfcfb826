// sine.h — the sine table: one turn of 4096 entries plus a repeated first quarter.
#pragma once

#include <cstdint>

// Entry i = 4096*sin(2*pi*i/4096) rounded, with the mirrored quarters built from
// 1023 - k (so entry 1024 = 4096, entry 2047 = 0); entries 4096..5119 repeat 0..1023.
#if defined(__EMSCRIPTEN__)
extern int32_t sintab[5120];  // filled at start-up in the web page (sine.cpp)
#else
extern const int32_t sintab[5120];
#endif
