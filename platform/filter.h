// filter.h — looks for the shown picture, never the frame: a monitor's gamma, brightness and
// contrast laid on the 256 colours before scaling, and scanlines or a CRT's shadow mask and
// bloom over the picture at its scaled size. The window and video recordings in blocks use
// them; the frame buffer, dumps, GIF and WebP never see them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class FilterKind : uint8_t { none, scanlines, crt };

// The settings of a filter; the defaults leave every pixel as it is.
struct ScreenFilter {
    FilterKind kind = FilterKind::none;
    int gamma = 100;     // in hundredths: above 100 lightens the darks, below darkens them
    int brightness = 0;  // -100..100: added, in hundredths of full scale
    int contrast = 0;    // -100..100: the spread about mid-grey grows (or shrinks) by this many hundredths
    bool tone_off() const { return gamma == 100 && brightness == 0 && contrast == 0; }
    bool off() const { return kind == FilterKind::none && tone_off(); }
};

constexpr int min_gamma = 25, max_gamma = 400;  // hundredths

// "none", "scanlines" or "crt", and back; false for any other name.
const char* filter_name(FilterKind kind);
bool parse_filter_name(const std::string& name, FilterKind* kind);
// The next in the order none, scanlines, crt, none.
FilterKind next_filter(FilterKind kind);

// A gamma written as a decimal with at most two places ("1", "1.2", "0.85") from 0.25 to 4,
// in hundredths; empty for any other text. gamma_text writes it back in its shortest form.
std::optional<int> parse_gamma(const std::string& text);
std::string gamma_expected(const std::string& text);  // "expected a number from 0.25 to 4 ..., got 'TEXT'"
std::string gamma_text(int hundredths);

// The 8-bit level each 8-bit level becomes under the filter's gamma, contrast and brightness.
void tone_table(const ScreenFilter& filter, uint8_t table[256]);
// The DAC (6-bit components) as 0xFFRRGGBB colours widened to 8 bits, through the tone table.
void filter_palette(const ScreenFilter& filter, const uint8_t* dac, uint32_t palette[256]);

// Whether picture row y of a picture out_h rows tall, scaled from frame_h rows, is a scanline:
// the last row of each frame row's block, only when out_h is a whole multiple of frame_h, 2
// or more times. Always false without scanlines or CRT.
bool scanline_row(FilterKind kind, int y, int out_h, int frame_h = 200);
// A scanline: src's w pixels darkened into dst (half under scanlines, a quarter under CRT).
void darken_row(FilterKind kind, const uint32_t* src, uint32_t* dst, int w);
// The CRT's two passes over rows of 0xFFRRGGBB pixels. crt_bloom: a slight bloom over a frame
// row of w pixels, from src into dst (not src), before it is scaled: each pixel lit by a
// quarter of the blur of it and its two neighbours, (l + 2c + r) / 16, each component held at
// 255. crt_mask: the shadow mask over a row at its scaled width, in place: each column's triad
// of red, green and blue in turn, the two components not the column's own at five eighths
// (v / 2 + v / 8); columns from crt_max_width on are left as they are.
constexpr int crt_max_width = 16384;
void crt_bloom(const uint32_t* src, uint32_t* dst, int w);
void crt_mask(uint32_t* row, int w);

}  // namespace platform
