// media.h — a 320x200 frame and its DAC as pictures: 32-bit pixels for a display, an indexed
// PNG (recordings: recording.h). For the back ends, the session's outputs, tools and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFileType;

namespace platform {

class OutFile;

// Mode 13h's picture: 320x200, one palette index a byte.
constexpr int screen_width = 320, screen_height = 200;

// Scales a 6-bit DAC value to 8 bits.
inline uint8_t dac_to_8bit(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// A 320x200 frame through the DAC as 32-bit pixels 0xFFRRGGBB, each component widened by
// dac_to_8bit; the rows of out begin pitch pixels apart (pitch at least 320).
void dac_to_argb(const uint8_t* screen, const uint8_t* dac, uint32_t* out, int pitch = 320);
// The same one pixel at a time, straight from the DAC: the form dac_to_argb must agree with.
void dac_to_argb_plain(const uint8_t* screen, const uint8_t* dac, uint32_t* out, int pitch = 320);

// Writes an 8-bit indexed PNG of a 320x200 frame, its PLTE the DAC widened to 8 bits, its
// pHYs the shape of mode 13h's pixels (so that viewers that heed it show 4:3).
// Through OutFile: false with *error set to one line (the file and the errno text) when it
// cannot be written, and nothing is left behind then.
bool write_png(const std::string& path, const uint8_t* screen, const uint8_t* dac, std::string* error);
// The frame with every pixel a bw x bh block, an indexed PNG of 320bw x 200bh with no pHYs: at
// 5x6 blocks its pixels are square and the picture 4:3, as a VGA monitor shows it.
bool write_png_in_blocks(const std::string& path, const uint8_t* screen, const uint8_t* dac, int bw, int bh,
                         std::string* error);
// The same for any width x height pixels (rows one after another), its PLTE the 256 colours
// of palette (6-bit components, as the DAC holds them) widened to 8 bits, and a pHYs of
// across:down pixels per unit unless those are 0.
bool write_indexed_png(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height,
                       const uint8_t* palette, std::string* error, uint32_t across = 0, uint32_t down = 0);

// A giflib encoder that writes into out (EGifOpen with out as its sink); EGifCloseFile
// leaves out open for commit(). Null with *error set when giflib cannot start.
GifFileType* open_gif_output(OutFile& out, int* error);
// Reads a PNG of any kind, up to 4096x4096, as 8-bit RGBA rows (an icon, say). On failure
// returns false with *error set to one line naming the file.
bool read_png_rgba(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba, std::string* error);

}  // namespace platform
