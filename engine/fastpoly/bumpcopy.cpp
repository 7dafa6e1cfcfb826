// bumpcopy.cpp — the page copy of the bump-map scene: the page's top rows in the frame's middle.
#include <cstring>

#include "engine/fastpoly/fastpoly.h"
#include "engine/system/system.h"

// The top 200 rows of the 256-wide page, centred in the frame: columns 32..287.
void ASMDRAWBUMPMAP() {
    for (int32_t r = 0; r < 200; ++r) {
        const uint8_t* src = t_page + r * 256;
        uint8_t* dst = d_buffer + r * 320 + 32;
        for (int32_t i = 0; i < 256; i += 4) std::memcpy(dst + i, src + i, 4);
    }
}
