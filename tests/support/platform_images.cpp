// platform_images.cpp — reads back what the platform writes: indexed PNGs and animated GIFs.
#include "support/platform_images.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/demux.h>

#include <cstdio>
#include <fstream>
#include <iterator>

// Decodes PNG, GIF and WebP files into plain byte arrays that tests can compare. The PNG and the
// GIF reader keep the data as stored, while the two players build up the whole canvas and save a
// copy after each image or frame. The players append to their result, so each call needs a fresh
// one, and after a failure the result may be partly filled. ThroughDac() turns indexed pixels into
// the same RGB layout, so a source frame can be held against a played canvas.
bool ReadIndexedPng(const std::string& path, IndexedPng* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // No error handlers were given, so libpng reports a failure by jumping back here, with
    // setjmp() then returning non-zero. A failure in any of the reads below therefore ends in this
    // clean-up.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->bit_depth = png_get_bit_depth(png, info);
    out->colour_type = png_get_color_type(png, info);
    png_uint_32 px = 0, py = 0;
    int unit = -1;
    // Without the chunk the three fields keep the values they came in with.
    if (png_get_pHYs(png, info, &px, &py, &unit)) out->phys_x = px, out->phys_y = py, out->phys_unit = unit;
    png_colorp plte = nullptr;
    int n = 0;
    out->palette.clear();
    if (png_get_PLTE(png, info, &plte, &n))
        for (int i = 0; i < n; i++) out->palette.insert(out->palette.end(), {plte[i].red, plte[i].green, plte[i].blue});
    // No conversion is asked of libpng, so the rows arrive as stored; with 8-bit indices rowbytes
    // equals the width.
    size_t rowbytes = png_get_rowbytes(png, info);
    out->pixels.assign(rowbytes * out->height, 0);
    for (int y = 0; y < out->height; y++) png_read_row(png, out->pixels.data() + y * rowbytes, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

GifReader::GifReader(const std::string& path) {
    int err = 0;
    gif = DGifOpenFileName(path.c_str(), &err);
    // A file that opens but cannot be read to the end is closed here and gif set to null, so the
    // destructor does not close it again.
    if (gif && DGifSlurp(gif) == GIF_ERROR) {
        DGifCloseFile(gif, &err);
        gif = nullptr;
    }
}

GifReader::~GifReader() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
}

std::vector<uint8_t> ImageColours(const GifFileType* gif, int image) {
    // An image's own table goes before the global one; with neither, the result is empty. The
    // index is not checked against ImageCount.
    const ColorMapObject* map = gif->SavedImages[image].ImageDesc.ColorMap;
    if (!map) map = gif->SColorMap;
    std::vector<uint8_t> rgb;
    for (int i = 0; map && i < map->ColorCount; i++)
        rgb.insert(rgb.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return rgb;
}

bool PlayGif(const std::string& path, GifPlayback* out) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif) return false;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &err);
        return false;
    }
    out->width = gif->SWidth;
    out->height = gif->SHeight;
    // One black canvas serves all images, so each one is drawn over what the earlier ones left.
    std::vector<uint8_t> canvas(size_t(out->width) * out->height * 3, 0);
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage& im = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        // An image without a graphics control block leaves gcb as it is. The zero from the
        // initialiser would then make colour 0 transparent, so "none" is set first.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        out->delays_cs.push_back(gcb.DelayTime);
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = im.ImageDesc;
        for (int y = 0; y < d.Height; y++)
            for (int x = 0; x < d.Width; x++) {
                int cx = d.Left + x, cy = d.Top + y;
                if (cx >= out->width || cy >= out->height) continue;
                GifByteType idx = im.RasterBits[y * d.Width + x];
                if (!map || idx >= map->ColorCount || idx == gcb.TransparentColor) continue;
                uint8_t* p = &canvas[(size_t(cy) * out->width + cx) * 3];
                p[0] = map->Colors[idx].Red, p[1] = map->Colors[idx].Green, p[2] = map->Colors[idx].Blue;
            }
        out->canvases.push_back(canvas);
    }
    DGifCloseFile(gif, &err);
    return true;
}

bool PlayWebp(const std::string& path, WebpPlayback* out) {
    std::ifstream f(path, std::ios::binary);
    // WebPData only points at these bytes, so the string has to outlive the decoder.
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f && !f.eof()) return false;
    WebPData data = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    if (!dec) return false;
    WebPAnimInfo info;
    bool ok = WebPAnimDecoderGetInfo(dec, &info);
    out->width = static_cast<int>(info.canvas_width);
    out->height = static_cast<int>(info.canvas_height);
    out->loop_count = static_cast<int>(info.loop_count);
    int previous = 0;
    while (ok && WebPAnimDecoderHasMoreFrames(dec)) {
        uint8_t* rgba = nullptr;
        int timestamp = 0;  // when the frame ends
        ok = WebPAnimDecoderGetNext(dec, &rgba, &timestamp);
        if (!ok) break;
        // Timestamps mark the end of a frame, so a duration is the difference from the one before:
        // ends at 40 and 100 give 40 and 60.
        out->durations_ms.push_back(timestamp - previous);
        previous = timestamp;
        // The decoder owns rgba and reuses it for the next frame, hence the copy. Alpha is
        // dropped, but one pixel below 255 turns opaque false for good.
        std::vector<uint8_t> rgb(size_t(out->width) * out->height * 3);
        for (size_t i = 0; i < size_t(out->width) * out->height; i++) {
            for (int c = 0; c < 3; c++) rgb[i * 3 + c] = rgba[i * 4 + c];
            out->opaque = out->opaque && rgba[i * 4 + 3] == 255;
        }
        out->canvases.push_back(std::move(rgb));
    }
    WebPAnimDecoderDelete(dec);
    return ok;
}

std::vector<uint8_t> ThroughDac(const uint8_t* pixels, const uint8_t* dac, int count) {
    std::vector<uint8_t> rgb(size_t(count) * 3);
    for (int i = 0; i < count; i++)
        for (int c = 0; c < 3; c++) {
            uint8_t v = dac[pixels[i] * 3 + c];
            // Widens 6 bits to 8 by repeating the top two bits at the bottom: 63 becomes 252 | 3 =
            // 255, and 32 becomes 128 | 2 = 130.
            rgb[size_t(i) * 3 + c] = static_cast<uint8_t>((v << 2) | (v >> 4));
        }
    return rgb;
}
