// slopes.cpp — the bump-lit span's slope table, built from t_page and rebuilt only when the
// page's version or address has changed, and the choice of its pixel kernel.
#include "engine/fastpoly/slopes.h"

#include "engine/system/system.h"

alignas(64) static int16_t slope_table[65536 + 1];
static const uint8_t* built_page = nullptr;
static uint32_t built_version = 0;
const int16_t* slopes = nullptr;

static int16_t SlopeAt(const uint8_t* t, uint32_t n) {
    const uint16_t i = uint16_t(n);
    return int16_t((t[uint16_t(i + 1)] - t[uint16_t(i - 1)]) + (t[uint16_t(i + 256)] - t[uint16_t(i - 256)]));
}

void PrepareSlopes() {
    if (!t_page) return;  // no page to read: the span keeps its own reads
    if (built_page != t_page || built_version != t_page_version) {
        const uint8_t* t = t_page;
        // Away from the first and last row no neighbour offset wraps: the plain sum, which the
        // compiler vectorises; the rest wrap within the page.
        for (uint32_t n = 256; n < 65536 - 256; n++)
            slope_table[n] = int16_t((t[n + 1] - t[n - 1]) + (t[n + 256] - t[n - 256]));
        for (uint32_t n = 0; n < 256; n++)
            slope_table[n] = SlopeAt(t, n), slope_table[65280 + n] = SlopeAt(t, 65280 + n);
        built_page = t_page;
        built_version = t_page_version;
    }
    slopes = slope_table;
}

void ReleaseSlopes() { slopes = nullptr; }

void SlopePixelsPlain(uint8_t* p, int32_t count, const int16_t* slope, uint16_t u, uint16_t v, uint16_t c, uint16_t su,
                      uint16_t sv, uint16_t sc, bool) {
    for (int32_t x = 0; x < count; ++x, u = uint16_t(u + su), v = uint16_t(v + sv), c = uint16_t(c + sc)) {
        const int32_t value = slope[(v & 0xFF00) | (u >> 8)] + (c >> 8);
        p[x] = uint8_t(value < 0 ? 0 : value > 254 ? 254 : value);
    }
}

// The gather kernel where gathers are fast, on Intel's processors with AVX2; on AMD's up to Zen 3
// the eight loads of the SSE2 kernel beat one gather (a mode-5 frame: 68 us against 78 on Zen 3).
static SLOPE_PIXELS ChooseSlopePixels() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (slope_pixels_avx2 && __builtin_cpu_supports("avx2") && __builtin_cpu_is("intel")) return slope_pixels_avx2;
#endif
    return slope_pixels_sse2 ? slope_pixels_sse2 : SlopePixelsPlain;
}

SLOPE_PIXELS slope_pixels = ChooseSlopePixels();
