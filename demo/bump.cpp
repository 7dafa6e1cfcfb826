// bump.cpp — the full-screen 2D bump-map scene: a light spot moved with the cursor keys,
// each pixel lit from the spot at a place shifted by the height picture's local slope.
#include "demo/bump.h"
#include "demo/scenes_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/general/general.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"

int32_t ypremultable[256];
int32_t bx, by;

void BuildBumpOverlay() {
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            const int32_t x1 = x - 128, y1 = y - 128;
            int32_t dist = int32_t(std::sqrt(double(x1 * x1 + y1 * y1)));
            dist = 128 - dist;
            if (dist > 127)
                dist = 127;
            else if (dist < 0)
                dist = 0;
            BumpOverlay[y * 256 + x] = uint8_t(2 * dist);
        }
    }
    for (int32_t y = 0; y < 256; ++y) ypremultable[y] = y * 256;
}

void BuildBumpPal() {
    uint8_t pal[768];
    for (int32_t i = 0; i < 256; ++i) {
        const uint8_t gb = i > 128 ? uint8_t((i - 128) / 2) : 0;
        pal[i * 3] = uint8_t(i / 4);
        pal[i * 3 + 1] = gb;
        pal[i * 3 + 2] = gb;
    }
    Set_Palette(pal);
}

void Init2dBumpMap() {
    BuildBumpOverlay();
    BuildBumpPal();
}

void Control2dBumpMap() {
    bx = 160;
    by = 100;
    while (!KMAP[KEY_ESC]) {
        vsync();
        dbuffer();
        clrbuffer();
        if (KMAP[KEY_LEFT] && bx > -40) bx -= 8;
        if (KMAP[KEY_RIGHT] && bx < 280) bx += 8;
        if (KMAP[KEY_UP] && by > -40) by -= 8;
        if (KMAP[KEY_DOWN] && by < 160) by += 8;
        DrawBumpMap();
    }
}

// The formula pixel by pixel: slopes from the neighbours one byte and one row (320 bytes)
// either side in the page, the light-relative position added, both clamped to the table.
void DrawBumpMapPlain() {
    const uint8_t* src = t_page;
    uint8_t* dst = d_buffer;
    for (int32_t r = 0; r < 200; ++r) {
        for (int32_t c = 0; c < 320; ++c, ++src, ++dst) {
            int32_t xdiff = int32_t(src[1]) - int32_t(src[-1]);
            int32_t ydiff = int32_t(src[320]) - int32_t(src[-320]);
            xdiff = xdiff + (c - bx) + 128;
            ydiff = ydiff + (r - by) + 128;
            xdiff = std::clamp(xdiff, 0, 255);
            ydiff = std::clamp(ydiff, 0, 255);
            *dst = BumpOverlay[ypremultable[ydiff] + xdiff];
        }
    }
}

// The same frame in two passes per row: the overlay offsets of 16 pixels at a time in
// SSE2 (the unsigned saturation of 16-bit lanes to bytes is the clamp to 0..255, and
// interleaving the clamped x and y bytes forms y * 256 + x, the row start of ypremultable
// plus the column), then one overlay read per pixel. Elsewhere the plain form serves.
void DrawBumpMap() {
#if defined(__SSE2__)
    // The light-relative terms cut to -256..510 keep every clamp's result (a slope adds at
    // most 255 either way) and keep the sums inside 16 bits.
    alignas(16) int16_t xterm[320];
    alignas(16) uint16_t offset[320];
    for (int32_t c = 0; c < 320; ++c) xterm[c] = int16_t(std::clamp<int64_t>(int64_t(c) - bx + 128, -256, 510));
    const uint8_t* src = t_page;
    uint8_t* dst = d_buffer;
    const __m128i zero = _mm_setzero_si128();
    for (int32_t r = 0; r < 200; ++r, src += 320, dst += 320) {
        const __m128i yterm = _mm_set1_epi16(int16_t(std::clamp<int64_t>(int64_t(r) - by + 128, -256, 510)));
        for (int32_t c = 0; c < 320; c += 16) {
            auto load = [&](int32_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c + at)); };
            const __m128i right = load(1), left = load(-1), below = load(320), above = load(-320);
            const __m128i* xt = reinterpret_cast<const __m128i*>(xterm + c);
            const __m128i xlo = _mm_add_epi16(
                _mm_sub_epi16(_mm_unpacklo_epi8(right, zero), _mm_unpacklo_epi8(left, zero)), _mm_load_si128(xt));
            const __m128i xhi = _mm_add_epi16(
                _mm_sub_epi16(_mm_unpackhi_epi8(right, zero), _mm_unpackhi_epi8(left, zero)), _mm_load_si128(xt + 1));
            const __m128i ylo =
                _mm_add_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(below, zero), _mm_unpacklo_epi8(above, zero)), yterm);
            const __m128i yhi =
                _mm_add_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(below, zero), _mm_unpackhi_epi8(above, zero)), yterm);
            const __m128i xd = _mm_packus_epi16(xlo, xhi), yd = _mm_packus_epi16(ylo, yhi);
            __m128i* out = reinterpret_cast<__m128i*>(offset + c);
            _mm_store_si128(out, _mm_unpacklo_epi8(xd, yd));
            _mm_store_si128(out + 1, _mm_unpackhi_epi8(xd, yd));
        }
        // Eight overlay bytes gathered into one word per store: a store per pixel is the
        // loop's limit otherwise.
        for (int32_t c = 0; c < 320; c += 8) {
            const uint16_t* o = offset + c;
            const uint64_t w = uint64_t(BumpOverlay[o[0]]) | uint64_t(BumpOverlay[o[1]]) << 8 |
                               uint64_t(BumpOverlay[o[2]]) << 16 | uint64_t(BumpOverlay[o[3]]) << 24 |
                               uint64_t(BumpOverlay[o[4]]) << 32 | uint64_t(BumpOverlay[o[5]]) << 40 |
                               uint64_t(BumpOverlay[o[6]]) << 48 | uint64_t(BumpOverlay[o[7]]) << 56;
            std::memcpy(dst + c, &w, 8);
        }
    }
#else
    DrawBumpMapPlain();
#endif
}

// Local pixel (x, y) of the twice-magnified overlay goes to byte (by + y) * 320 + bx + x - 1
// for local rows 1..199 and columns 1..319; bytes that would fall outside the frame are
// left out, since only light positions near the top-left corner keep them all inside.
void DrawBumpHighlight() {
    for (int32_t y = 1; y < 200; ++y) {
        const int64_t line = (int64_t(by) + y) * 320 + bx - 1;
        for (int32_t x = 1; x < 320; ++x) {
            const int64_t at = line + x;
            if (at < 0 || at >= 64000) continue;
            d_buffer[at] = uint8_t(d_buffer[at] + BumpOverlay[(y / 2) * 256 + x / 2]);
        }
    }
}
