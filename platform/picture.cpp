// picture.cpp — PNG pictures through libpng's simplified reader and JPEG pictures through
// libjpeg, from memory, as luminance.
#include "platform/picture.h"

#include <png.h>
// jpeglib.h wants size_t and FILE declared before it.
#include <jpeglib.h>
#include <cstdio>

#include <csetjmp>
#include <cstring>

namespace platform {

namespace {

std::string too_large(uint64_t w, uint64_t h) {
    return "a " + std::to_string(w) + "x" + std::to_string(h) + " picture is larger than the " +
           std::to_string(max_picture_pixels >> 20) + " Mi pixels a picture may have";
}

// libjpeg's error manager, its exit a longjmp back to the decoder with the message kept.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_failed(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    e->mgr.format_message(info, e->message);
    std::longjmp(e->back, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

}  // namespace

bool is_png(const uint8_t* data, size_t size) { return size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

bool is_jpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool decode_png_luma(const uint8_t* data, size_t size, LumaPicture* out, std::string* reason) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool ok = png_image_begin_read_from_memory(&image, data, size) != 0;
    if (ok && uint64_t{image.width} * image.height > max_picture_pixels) {
        *reason = too_large(image.width, image.height);
        png_image_free(&image);
        return false;
    }
    if (ok) {
        // Grey through libpng's own conversion, transparent pixels over black.
        image.format = PNG_FORMAT_GRAY;
        out->width = image.width;
        out->height = image.height;
        out->luma.assign(PNG_IMAGE_SIZE(image), 0);
        const png_color black{0, 0, 0};
        ok = png_image_finish_read(&image, &black, out->luma.data(), 0, nullptr) != 0;
    }
    if (!ok) {
        *reason = image.message[0] ? std::string("not a PNG picture it can read: ") + image.message
                                   : std::string("not a PNG picture it can read");
        png_image_free(&image);
        out->luma.clear();
        return false;
    }
    return true;
}

bool decode_jpeg_luma(const uint8_t* data, size_t size, LumaPicture* out, std::string* reason) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_failed;
    err.mgr.emit_message = jpeg_quiet;
    out->luma.clear();
    // Nothing with a destructor lives between setjmp and a longjmp back to it.
    std::vector<uint8_t>& luma = out->luma;
    if (setjmp(err.back) != 0) {
        jpeg_destroy_decompress(&info);
        *reason = std::string("not a JPEG picture it can read: ") + err.message;
        luma.clear();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (uint64_t{info.image_width} * info.image_height > max_picture_pixels) {
        *reason = too_large(info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg makes the grey from the luminance plane: no colour conversion at all.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    out->width = info.output_width;
    out->height = info.output_height;
    luma.assign(size_t{out->width} * out->height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = luma.data() + size_t{info.output_scanline} * out->width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace platform
