// platform_images.h — reads back what the platform writes: indexed PNGs and animated GIFs.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

struct IndexedPng {
    int width = 0, height = 0, bit_depth = 0, colour_type = -1;
    std::vector<uint8_t> pixels;      // one index per pixel
    std::vector<uint8_t> palette;     // r, g, b per PLTE entry
    uint32_t phys_x = 0, phys_y = 0;  // pixels per unit across and down; 0: no pHYs chunk
    int phys_unit = -1;
};
// Reads an 8-bit palette PNG as it is stored; false if it cannot.
bool ReadIndexedPng(const std::string& path, IndexedPng* out);

struct GifPlayback {
    int width = 0, height = 0;
    std::vector<int> delays_cs;                  // per image
    std::vector<std::vector<uint8_t>> canvases;  // 8-bit RGB of the whole canvas after each image
};
// Plays an animated GIF through its images (disposal "leave in place") with their colour tables,
// transparent pixels leaving the canvas as it was.
bool PlayGif(const std::string& path, GifPlayback* out);

// A GIF file read whole by giflib as it is stored; gif is null when it cannot be read.
struct GifReader {
    GifFileType* gif = nullptr;
    explicit GifReader(const std::string& path);
    ~GifReader();
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;
};
// The colour table image `image` of a GIF is shown with, as r, g, b bytes.
std::vector<uint8_t> ImageColours(const GifFileType* gif, int image);

struct WebpPlayback {
    int width = 0, height = 0, loop_count = -1;
    std::vector<int> durations_ms;               // per frame
    std::vector<std::vector<uint8_t>> canvases;  // 8-bit RGB of the whole canvas after each frame
    bool opaque = true;                          // every canvas pixel fully opaque
};
// Decodes an animated WebP through libwebp's demuxer and animation decoder.
bool PlayWebp(const std::string& path, WebpPlayback* out);

// The RGB picture a frame shows through a 6-bit DAC.
std::vector<uint8_t> ThroughDac(const uint8_t* pixels, const uint8_t* dac, int count = 64000);
