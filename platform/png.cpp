// png.cpp — 8-bit indexed PNG files through OutFile: the screenshot, each frame of a dump,
// and iff2png's pictures; and a PNG read back as RGBA, for the window's icon.
#include <png.h>

#include "platform/media.h"
#include "platform/outfile.h"

namespace platform {

namespace {

// libpng hands over the encoded file piece by piece. A refused write must leave through png_error,
// which ends in png_failed's jump back to write_indexed_png; a plain return would tell the encoder
// that the bytes were stored.
void png_sink(png_structp png, png_bytep data, png_size_t size) {
    if (!static_cast<OutFile*>(png_get_io_ptr(png))->write(data, size)) png_error(png, "write failed");
}

void png_flush(png_structp) {}

// libpng's own handlers print to stderr; the failure is reported once, by the caller.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

}  // namespace

bool write_indexed_png(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height,
                       const uint8_t* palette, std::string* error, uint32_t across, uint32_t down) {
    // Opened ahead of setjmp, so a longjmp out of the encoder lands where this object still exists
    // and its destructor runs on each return.
    OutFile out;
    if (!out.open(path)) {
        if (error) *error = out.error();
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool written = false;  // set between setjmp and a possible longjmp
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, png_sink, png_flush);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color plte[256];
        // All 768 palette bytes are read, however few colours the picture uses.
        for (int i = 0; i < 256; i++)
            plte[i] = {dac_to_8bit(palette[3 * i]), dac_to_8bit(palette[3 * i + 1]), dac_to_8bit(palette[3 * i + 2])};
        png_set_PLTE(png, info, plte, 256);
        // With the unit unknown, the two numbers give only a ratio of pixel densities; a zero in
        // either leaves the chunk out.
        if (across != 0 && down != 0) png_set_pHYs(png, info, across, down, PNG_RESOLUTION_UNKNOWN);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; y++) png_write_row(png, pixels + size_t{y} * width);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // The file is committed only after png_write_end has returned; a jump out of the encoder
    // leaves written false and skips the commit.
    if (written && out.commit()) return true;
    if (error) *error = out.failed() ? out.error() : "cannot write '" + path + "': the PNG encoder failed";
    return false;
}

bool write_png(const std::string& path, const uint8_t* screen, const uint8_t* dac, std::string* error) {
    // Mode 13h pixels are 5/6 as wide as they are tall: 6 of them across take the room of 5 down.
    return write_indexed_png(path, screen, 320, 200, dac, error, 6, 5);
}

bool write_png_in_blocks(const std::string& path, const uint8_t* screen, const uint8_t* dac, int bw, int bh,
                         std::string* error) {
    const auto w = static_cast<uint32_t>(320 * bw), h = static_cast<uint32_t>(200 * bh);
    std::vector<uint8_t> big(size_t{w} * h);
    for (uint32_t y = 0; y < h; y++) {
        // With bh = 6, output rows 0 to 5 all read screen row 0 and row 6 starts on screen row 1;
        // columns divide by bw in the same way.
        const uint8_t* in = screen + size_t{y / static_cast<uint32_t>(bh)} * 320;
        uint8_t* row = big.data() + size_t{y} * w;
        for (uint32_t x = 0; x < w; x++) row[x] = in[x / static_cast<uint32_t>(bw)];
    }
    return write_indexed_png(path, big.data(), w, h, dac, error);
}

bool read_png_rgba(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool ok = png_image_begin_read_from_file(&image, path.c_str()) != 0;
    // Checked before the buffer is allocated: 4096 x 4096 at 4 bytes a pixel bounds it to 64 MiB.
    ok = ok && image.width > 0 && image.height > 0 && image.width <= 4096 && image.height <= 4096;
    if (ok) {
        // Set before PNG_IMAGE_SIZE, which works out the byte count from the format.
        image.format = PNG_FORMAT_RGBA;
        rgba->assign(PNG_IMAGE_SIZE(image), 0);
        ok = png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
    }
    if (!ok) {
        if (error)
            *error = "cannot read '" + path + "' as a picture" +
                     (image.message[0] ? std::string(": ") + image.message : std::string());
        // Needed when the header was read but the size refused, as libpng then still holds its
        // read state.
        png_image_free(&image);
        rgba->clear();
        return false;
    }
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return true;
}

}  // namespace platform
