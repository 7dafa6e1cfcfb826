// png.cpp — a frame as an 8-bit indexed PNG: the screenshot, and each frame of a dump.
#include <png.h>

#include <cstdio>

#include "platform/media.h"

namespace platform {

constexpr int width = 320, height = 200;

bool write_png(const std::string& path, const uint8_t* screen, const uint8_t* dac, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write '" + path + "'";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        if (error) *error = "cannot write '" + path + "'";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color plte[256];
    for (int i = 0; i < 256; i++)
        plte[i] = {dac_to_8bit(dac[i * 3]), dac_to_8bit(dac[i * 3 + 1]), dac_to_8bit(dac[i * 3 + 2])};
    png_set_PLTE(png, info, plte, 256);
    // Mode 13h pixels are 5/6 as wide as they are tall: 6 of them across take the room of 5 down.
    png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, const_cast<png_bytep>(screen + y * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bool ok = std::fclose(f) == 0;
    if (!ok && error) *error = "cannot write '" + path + "'";
    return ok;
}

}  // namespace platform
