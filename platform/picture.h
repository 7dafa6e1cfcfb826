// picture.h — PNG and JPEG pictures from bytes in memory, as 8-bit luminance: the user's own
// textures and height pages. Both decoders are bounded: a picture of more than
// max_picture_pixels is refused from its header, before any pixel is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The most a picture file may hold, and the most pixels a picture may have (4096 x 4096).
constexpr int64_t max_picture_bytes = int64_t{64} << 20;
constexpr uint64_t max_picture_pixels = uint64_t{16} << 20;

// A picture as one luminance byte a pixel, rows one after another.
struct LumaPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> luma;
};

// The luminance of an 8-bit colour: 0.299 R + 0.587 G + 0.114 B, rounded.
inline uint8_t luma_of(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8);
}

// Whether the bytes begin as a PNG or a JPEG file does.
bool is_png(const uint8_t* data, size_t size);
bool is_jpeg(const uint8_t* data, size_t size);

// Decodes a PNG (any colour type; transparency over black) or a baseline or progressive JPEG
// (grey or colour). False with *reason one line without the file's name: the library's
// message, or the picture's size when it is over max_picture_pixels.
bool decode_png_luma(const uint8_t* data, size_t size, LumaPicture* out, std::string* reason);
bool decode_jpeg_luma(const uint8_t* data, size_t size, LumaPicture* out, std::string* reason);

}  // namespace platform
