// filter.cpp — the picture's looks: the tone table from gamma, contrast and brightness (in
// floating point, once per change), and the scanline and CRT passes over 0xFFRRGGBB rows in
// integer arithmetic, the three components of a pixel at once.
#include "platform/filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/media.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr uint32_t opaque = 0xFF000000u;

// Each component at three quarters, and at a half.
inline uint32_t three_quarters(uint32_t p) { return opaque | ((p & 0xFFFFFFu) - ((p >> 2) & 0x3F3F3Fu)); }
inline uint32_t half(uint32_t p) { return opaque | ((p >> 1) & 0x7F7F7Fu); }

// c lit by a quarter of the blur (l + 2c + r) / 4, each component held at 255.
inline uint32_t bloom(uint32_t l, uint32_t c, uint32_t r) {
    const uint32_t rb = ((l & 0xFF00FFu) + 2 * (c & 0xFF00FFu) + (r & 0xFF00FFu)) >> 4 & 0x3F003Fu;
    const uint32_t g = ((l & 0xFF00u) + 2 * (c & 0xFF00u) + (r & 0xFF00u)) >> 4 & 0x3F00u;
    uint32_t srb = (c & 0xFF00FFu) + rb, sg = (c & 0xFF00u) + g;
    const uint32_t over_rb = srb & 0x1000100u, over_g = sg & 0x10000u;
    srb = (srb | (over_rb - (over_rb >> 8))) & 0xFF00FFu;  // a carry into bit 8 fills the byte
    sg = (sg | (over_g - (over_g >> 8))) & 0xFF00u;
    return opaque | srb | sg;
}

// The components in dim at five eighths (a half and an eighth), the other one as it is.
inline uint32_t mask(uint32_t p, uint32_t dim) {
    const uint32_t d = p & dim;
    return opaque | (p & ~dim & 0xFFFFFFu) | (((d >> 1) & 0x7F7F7Fu) + ((d >> 3) & 0x1F1F1Fu));
}

#if defined(__SSE2__)
inline __m128i k4(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
inline __m128i load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// bloom above on four pixels at once, step for step.
inline __m128i bloom4(__m128i l, __m128i c, __m128i r) {
    const __m128i m_rb = k4(0xFF00FFu), m_g = k4(0xFF00u);
    const __m128i c_rb = _mm_and_si128(c, m_rb), c_g = _mm_and_si128(c, m_g);
    __m128i rb =
        _mm_add_epi32(_mm_add_epi32(_mm_and_si128(l, m_rb), _mm_and_si128(r, m_rb)), _mm_add_epi32(c_rb, c_rb));
    __m128i g = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(l, m_g), _mm_and_si128(r, m_g)), _mm_add_epi32(c_g, c_g));
    rb = _mm_add_epi32(c_rb, _mm_and_si128(_mm_srli_epi32(rb, 4), k4(0x3F003Fu)));
    g = _mm_add_epi32(c_g, _mm_and_si128(_mm_srli_epi32(g, 4), k4(0x3F00u)));
    const __m128i over_rb = _mm_and_si128(rb, k4(0x1000100u)), over_g = _mm_and_si128(g, k4(0x10000u));
    rb = _mm_and_si128(_mm_or_si128(rb, _mm_sub_epi32(over_rb, _mm_srli_epi32(over_rb, 8))), m_rb);
    g = _mm_and_si128(_mm_or_si128(g, _mm_sub_epi32(over_g, _mm_srli_epi32(over_g, 8))), m_g);
    return _mm_or_si128(_mm_or_si128(rb, g), k4(opaque));
}

// mask above on four pixels at once.
inline __m128i mask4(__m128i p, __m128i dim) {
    const __m128i d = _mm_and_si128(p, dim), keep = _mm_andnot_si128(dim, p);
    const __m128i dimmed = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(d, 1), k4(0x7F7F7Fu)),
                                         _mm_and_si128(_mm_srli_epi32(d, 3), k4(0x1F1F1Fu)));
    return _mm_or_si128(_mm_or_si128(keep, dimmed), k4(opaque));
}
#endif

}  // namespace

const char* filter_name(FilterKind kind) {
    switch (kind) {
        case FilterKind::scanlines: return "scanlines";
        case FilterKind::crt: return "crt";
        default: return "none";
    }
}

bool parse_filter_name(const std::string& name, FilterKind* kind) {
    for (FilterKind k : {FilterKind::none, FilterKind::scanlines, FilterKind::crt})
        if (name == filter_name(k)) return *kind = k, true;
    return false;
}

FilterKind next_filter(FilterKind kind) {
    return kind == FilterKind::none        ? FilterKind::scanlines
           : kind == FilterKind::scanlines ? FilterKind::crt
                                           : FilterKind::none;
}

std::optional<int> parse_gamma(const std::string& text) {
    // Digits, then at most two places after a point: "1", "1.", "1.2", "0.85", ".5".
    int whole = 0, places = 0, digits = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, digits++)
        whole = std::min(whole * 10 + (text[i] - '0'), 1000);
    int hundredths = whole * 100;
    if (i < text.size() && text[i] == '.') {
        for (i++; i < text.size() && text[i] >= '0' && text[i] <= '9' && places < 2; i++, places++, digits++)
            hundredths += (text[i] - '0') * (places == 0 ? 10 : 1);
    }
    if (i != text.size() || digits == 0 || hundredths < min_gamma || hundredths > max_gamma) return std::nullopt;
    return hundredths;
}

std::string gamma_expected(const std::string& text) {
    return "expected a number from 0.25 to 4 with at most two decimal places, got '" + printable(text) + "'";
}

std::string gamma_text(int hundredths) {
    std::string s = std::to_string(hundredths / 100);
    const int frac = hundredths % 100;
    if (frac)
        s += "." + std::string(1, char('0' + frac / 10)) + (frac % 10 ? std::string(1, char('0' + frac % 10)) : "");
    return s;
}

void tone_table(const ScreenFilter& filter, uint8_t table[256]) {
    const double exponent = 100.0 / filter.gamma, spread = 1 + filter.contrast / 100.0,
                 lift = filter.brightness / 100.0;
    for (int v = 0; v < 256; v++) {
        if (filter.tone_off()) {
            table[v] = static_cast<uint8_t>(v);
            continue;
        }
        const double x = (std::pow(v / 255.0, exponent) - 0.5) * spread + 0.5 + lift;
        table[v] = static_cast<uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255));
    }
}

void filter_palette(const ScreenFilter& filter, const uint8_t* dac, uint32_t palette[256]) {
    // The table changes only with the settings, and every frame shown or encoded asks for it:
    // each thread keeps the last one it made.
    thread_local ScreenFilter made{.gamma = 0};
    thread_local uint8_t t[256];
    if (filter.gamma != made.gamma || filter.brightness != made.brightness || filter.contrast != made.contrast) {
        tone_table(filter, t);
        made = filter;
    }
    for (int i = 0; i < 256; i++)
        palette[i] = opaque | uint32_t{t[dac_to_8bit(dac[i * 3])]} << 16 |
                     uint32_t{t[dac_to_8bit(dac[i * 3 + 1])]} << 8 | t[dac_to_8bit(dac[i * 3 + 2])];
}

bool scanline_row(FilterKind kind, int y, int out_h, int frame_h) {
    if (kind == FilterKind::none || frame_h <= 0 || out_h % frame_h != 0) return false;
    const int n = out_h / frame_h;
    return n >= 2 && y % n == n - 1;
}

void darken_row(FilterKind kind, const uint32_t* src, uint32_t* dst, int w) {
    const bool crt = kind == FilterKind::crt;
    int x = 0;
#if defined(__SSE2__)
    // three_quarters and half on four pixels at once.
    for (; x + 4 <= w; x += 4) {
        const __m128i p = load4(src + x);
        const __m128i d =
            crt ? _mm_sub_epi32(_mm_and_si128(p, k4(0xFFFFFFu)), _mm_and_si128(_mm_srli_epi32(p, 2), k4(0x3F3F3Fu)))
                : _mm_and_si128(_mm_srli_epi32(p, 1), k4(0x7F7F7Fu));
        store4(dst + x, _mm_or_si128(d, k4(opaque)));
    }
#endif
    for (; x < w; x++) dst[x] = crt ? three_quarters(src[x]) : half(src[x]);
}

void crt_bloom(const uint32_t* src, uint32_t* dst, int w) {
    if (w <= 0) return;
    dst[0] = bloom(src[0], src[0], w > 1 ? src[1] : src[0]);
    int x = 1;
#if defined(__SSE2__)
    for (; x + 4 < w; x += 4) store4(dst + x, bloom4(load4(src + x - 1), load4(src + x), load4(src + x + 1)));
#endif
    for (; x < w - 1; x++) dst[x] = bloom(src[x - 1], src[x], src[x + 1]);
    if (w > 1) dst[w - 1] = bloom(src[w - 2], src[w - 1], src[w - 1]);
}

void crt_mask(uint32_t* row, int w) {
    // Red, green and blue columns in turn: the two others dimmed in each. The columns' masks
    // stand in a table, so that the loop has no remainder to take and can run several pixels
    // at a time.
    static const std::vector<uint32_t> columns = [] {
        std::vector<uint32_t> c(crt_max_width);
        for (size_t x = 0; x < c.size(); x++) c[x] = x % 3 == 0 ? 0x00FFFFu : x % 3 == 1 ? 0xFF00FFu : 0xFFFF00u;
        return c;
    }();
    const uint32_t* dim = columns.data();
    const int n = std::min(w, crt_max_width);
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= n; x += 4) store4(row + x, mask4(load4(row + x), load4(dim + x)));
#endif
    for (; x < n; x++) row[x] = mask(row[x], dim[x]);
}

}  // namespace platform
