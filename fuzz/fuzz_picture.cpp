// fuzz_picture.cpp — libFuzzer entry for the user's pictures, from a file's bytes to the pages:
// PNG, JPEG and IFF decoded or refused with a reason, and a picture that decodes made into
// texture and height pages in both fits, dithered or not, nothing read or written past a buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "demo/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::LumaPicture picture;
    std::string reason;
    if (!DecodePicture(data, size, &picture, &reason)) {
        if (reason.empty() || reason.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    if (picture.width == 0 || picture.height == 0 || picture.luma.size() != size_t{picture.width} * picture.height)
        std::abort();
    const bool dither = size % 2 == 0;
    for (PageKind kind : {PageKind::texture, PageKind::height})
        for (PageFit fit : {PageFit::stretch, PageFit::crop})
            if (PictureToPage(picture, kind, fit, dither).size() != 65536) std::abort();
    return 0;
}
