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
// bloom and mask above on four pixels at once, step for step.
inline __m128i crt4(__m128i l, __m128i c, __m128i r, __m128i dim) {
    const auto k = [](uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); };
    const __m128i m_rb = k(0xFF00FFu), m_g = k(0xFF00u);
    const __m128i c_rb = _mm_and_si128(c, m_rb), c_g = _mm_and_si128(c, m_g);
    __m128i rb = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(l, m_rb), _mm_and_si128(r, m_rb)), _mm_add_epi32(c_rb, c_rb));
    __m128i g = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(l, m_g), _mm_and_si128(r, m_g)), _mm_add_epi32(c_g, c_g));
    rb = _mm_add_epi32(c_rb, _mm_and_si128(_mm_srli_epi32(rb, 4), k(0x3F003Fu)));
    g = _mm_add_epi32(c_g, _mm_and_si128(_mm_srli_epi32(g, 4), k(0x3F00u)));
    const __m128i over_rb = _mm_and_si128(rb, k(0x1000100u)), over_g = _mm_and_si128(g, k(0x10000u));
    rb = _mm_and_si128(_mm_or_si128(rb, _mm_sub_epi32(over_rb, _mm_srli_epi32(over_rb, 8))), m_rb);
    g = _mm_and_si128(_mm_or_si128(g, _mm_sub_epi32(over_g, _mm_srli_epi32(over_g, 8))), m_g);
    const __m128i p = _mm_or_si128(rb, g);
    const __m128i d = _mm_and_si128(p, dim), keep = _mm_andnot_si128(dim, p);
    const __m128i dimmed = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(d, 1), k(0x7F7F7Fu)),
                                         _mm_and_si128(_mm_srli_epi32(d, 3), k(0x1F1F1Fu)));
    return _mm_or_si128(_mm_or_si128(keep, dimmed), k(opaque));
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
    return kind == FilterKind::none ? FilterKind::scanlines : kind == FilterKind::scanlines ? FilterKind::crt
                                                                                            : FilterKind::none;
}

std::optional<int> parse_gamma(const std::string& text) {
    // Digits, then at most two places after a point: "1", "1.", "1.2", "0.85", ".5".
    int whole = 0, places = 0, digits = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, digits++) whole = std::min(whole * 10 + (text[i] - '0'), 1000);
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
    if (frac) s += "." + std::string(1, char('0' + frac / 10)) + (frac % 10 ? std::string(1, char('0' + frac % 10)) : "");
    return s;
}

void tone_table(const ScreenFilter& filter, uint8_t table[256]) {
    const double exponent = 100.0 / filter.gamma, spread = 1 + filter.contrast / 100.0, lift = filter.brightness / 100.0;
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
    uint8_t t[256];
    tone_table(filter, t);
    for (int i = 0; i < 256; i++)
        palette[i] = opaque | uint32_t{t[dac_to_8bit(dac[i * 3])]} << 16 | uint32_t{t[dac_to_8bit(dac[i * 3 + 1])]} << 8 |
                     t[dac_to_8bit(dac[i * 3 + 2])];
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
    const __m128i opaque4 = _mm_set1_epi32(static_cast<int>(opaque));
    const __m128i low = _mm_set1_epi32(0xFFFFFF), quarter = _mm_set1_epi32(0x3F3F3F), halved = _mm_set1_epi32(0x7F7F7F);
    for (; x + 4 <= w; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i d = crt ? _mm_sub_epi32(_mm_and_si128(p, low), _mm_and_si128(_mm_srli_epi32(p, 2), quarter))
                              : _mm_and_si128(_mm_srli_epi32(p, 1), halved);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(d, opaque4));
    }
#endif
    for (; x < w; x++) dst[x] = crt ? three_quarters(src[x]) : half(src[x]);
}

void crt_row(FilterKind kind, const uint32_t* src, uint32_t* dst, int w) {
    if (kind != FilterKind::crt || w <= 0) return;
    // Red, green and blue columns in turn: the two others dimmed in each. The columns' masks
    // stand in a table, so that the loop has no remainder to take and the compiler can run
    // it several pixels at a time.
    static const std::vector<uint32_t> columns = [] {
        std::vector<uint32_t> c(crt_max_width);
        for (size_t x = 0; x < c.size(); x++) c[x] = x % 3 == 0 ? 0x00FFFFu : x % 3 == 1 ? 0xFF00FFu : 0xFFFF00u;
        return c;
    }();
    const uint32_t* dim = columns.data();
    const int n = std::min(w, crt_max_width);
    dst[0] = mask(bloom(src[0], src[0], n > 1 ? src[1] : src[0]), dim[0]);
    int x = 1;
#if defined(__SSE2__)
    const auto at = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; x + 4 < n; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), crt4(at(src + x - 1), at(src + x), at(src + x + 1), at(dim + x)));
#endif
    for (; x < n - 1; x++) dst[x] = mask(bloom(src[x - 1], src[x], src[x + 1]), dim[x]);
    if (n > 1) dst[n - 1] = mask(bloom(src[n - 2], src[n - 1], src[n - 1]), dim[n - 1]);
    for (int x = n; x < w; x++) dst[x] = src[x];  // past the widest screen: left as it is
}

}  // namespace platform
