// filter.cpp — the picture's looks: the tone table from gamma, contrast and brightness (in
// floating point, once per change), and the scanline and CRT passes over 0xFFRRGGBB rows in
// integer arithmetic, the three components of a pixel at once.
#include "platform/filter.h"

#include <algorithm>
#include <cmath>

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
    if (kind == FilterKind::crt) {
        for (int x = 0; x < w; x++) dst[x] = three_quarters(src[x]);
    } else {
        for (int x = 0; x < w; x++) dst[x] = half(src[x]);
    }
}

void crt_row(FilterKind kind, uint32_t* row, int w) {
    if (kind != FilterKind::crt || w <= 0) return;
    // Red, green and blue columns in turn: the two others dimmed in each.
    static constexpr uint32_t dim[3] = {0x00FFFFu, 0xFF00FFu, 0xFFFF00u};
    uint32_t left = row[0];
    for (int x = 0; x < w; x++) {
        const uint32_t c = row[x], right = x + 1 < w ? row[x + 1] : c;
        row[x] = mask(bloom(left, c, right), dim[x % 3]);
        left = c;
    }
}

}  // namespace platform
