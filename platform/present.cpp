// present.cpp — screen memory through the DAC into 32-bit pixels for the window: the plain
// one-lookup-per-pixel form and the fast form that must agree with it.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/media.h"

namespace platform {
namespace {

constexpr int width = screen_width, height = screen_height;

// The DAC as 0xFFRRGGBB pixels, each 6-bit component widened to 8 bits.
void argb_palette(const uint8_t* dac, uint32_t* colour) {
    for (int i = 0; i < 256; i++)
        colour[i] = 0xFF000000u | uint32_t(dac_to_8bit(dac[i * 3])) << 16 | uint32_t(dac_to_8bit(dac[i * 3 + 1])) << 8 |
                    dac_to_8bit(dac[i * 3 + 2]);
}

}  // namespace

void dac_to_argb_plain(const uint8_t* screen, const uint8_t* dac, uint32_t* out, int pitch) {
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* c = dac + screen[y * width + x] * 3;
            out[y * pitch + x] =
                0xFF000000u | uint32_t(dac_to_8bit(c[0])) << 16 | uint32_t(dac_to_8bit(c[1])) << 8 | dac_to_8bit(c[2]);
        }
}

void dac_to_argb(const uint8_t* screen, const uint8_t* dac, uint32_t* out, int pitch) {
    uint32_t colour[256];
    argb_palette(dac, colour);
    for (int y = 0; y < height; y++) {
        const uint8_t* src = screen + y * width;
        uint32_t* dst = out + y * pitch;
#if defined(__SSE2__)
        // Eight indices in one load, and the pixels leave in 16-byte stores: one 4-byte store
        // per pixel is what bounds the plain loop.
        for (int x = 0; x < width; x += 8) {
            uint64_t w;
            std::memcpy(&w, src + x, 8);
            auto at = [&](int k) { return _mm_cvtsi32_si128(static_cast<int>(colour[(w >> (8 * k)) & 0xFF])); };
            __m128i lo = _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3)));
            __m128i hi = _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(4), at(5)), _mm_unpacklo_epi32(at(6), at(7)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), hi);
        }
#else
        for (int x = 0; x < width; x++) dst[x] = colour[src[x]];
#endif
    }
}

}  // namespace platform
