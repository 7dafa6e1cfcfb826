// bump.cpp — the full-screen 2D bump-map scene: a light spot moved with the cursor keys,
// each pixel lit from the spot at a place shifted by the height picture's local slope.
#include "demo/bump.h"

#include <algorithm>
#include <cmath>

#include "engine/general/general.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"

int32_t ypremultable[256];
int32_t bx, by;

namespace {

// Clamped lookups of the fast frame: entry kClampBias + k holds clamp(k, 0, 255) (the row
// start in BumpOverlay for the y table). Wide enough for every light position the scene
// reaches and a good way beyond; other positions take the plain form.
constexpr int32_t kClampBias = 1024;
uint8_t clamp_col[2 * kClampBias];
uint16_t clamp_row[2 * kClampBias];

// The slope sum of a pixel lies in -255..255 plus its light-relative position + 128.
bool InClampTables(int32_t lx, int32_t ly) {
    const int64_t lo_x = -255 + 0 - int64_t(lx) + 128, hi_x = 255 + 319 - int64_t(lx) + 128;
    const int64_t lo_y = -255 + 0 - int64_t(ly) + 128, hi_y = 255 + 199 - int64_t(ly) + 128;
    return lo_x >= -kClampBias && hi_x < kClampBias && lo_y >= -kClampBias && hi_y < kClampBias;
}

}  // namespace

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
    for (int32_t k = 0; k < 2 * kClampBias; ++k) {
        const int32_t v = std::clamp(k - kClampBias, 0, 255);
        clamp_col[k] = uint8_t(v);
        clamp_row[k] = uint16_t(ypremultable[v]);
    }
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

// The same frame with both clamps (and the row start) folded into small tables, so a pixel
// costs four byte reads, two table reads and the overlay read.
void DrawBumpMap() {
    if (!InClampTables(bx, by)) {
        DrawBumpMapPlain();
        return;
    }
    const uint8_t* src = t_page;
    uint8_t* dst = d_buffer;
    const uint8_t* cols = clamp_col + kClampBias + 128 - bx;
    for (int32_t r = 0; r < 200; ++r, src += 320, dst += 320) {
        const uint16_t* rows = clamp_row + kClampBias + r - by + 128;
        for (int32_t c = 0; c < 320; ++c) {
            const int32_t xd = int32_t(src[c + 1]) - int32_t(src[c - 1]) + c;
            const int32_t yd = int32_t(src[c + 320]) - int32_t(src[c - 320]);
            dst[c] = BumpOverlay[rows[yd] + cols[xd]];
        }
    }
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
