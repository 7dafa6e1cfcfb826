// pages.cpp — pictures decoded to luminance, fitted to the page and written as texture or
// height bytes.
#include "demo/pages.h"

#include <algorithm>
#include <cstring>

#include "engine/general/general.h"
#include "engine/system/system.h"
#include "platform/infile.h"
#include "platform/media.h"
#include "platform/text.h"

namespace {

// IFF stores its numbers high byte first, so the value is put together byte by byte; the caller
// makes sure that four bytes are there.
uint32_t Load32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The 12 bytes are the tag, the length and the form type, so after a true answer the length at 4
// can be read and the chunks start at 12.
bool IsForm(const uint8_t* data, size_t size) { return size >= 12 && std::memcmp(data, "FORM", 4) == 0; }

// The BMHD's width and height, walking the FORM's chunks; false when there is none.
bool IffSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    // The walk stops at the FORM's stated end or the data's, whichever comes first. The sum is
    // 64-bit, so a length near 4 G cannot wrap to a small end.
    const uint64_t end = std::min<uint64_t>(size, uint64_t{8} + Load32(data + 4));
    for (uint64_t pos = 12; pos + 8 <= end;) {
        const uint32_t len = Load32(data + pos + 4);
        if (std::memcmp(data + pos, "BMHD", 4) == 0) {
            // Only the four bytes of width and height need to be present here; DEC_IFF judges the
            // rest of the chunk.
            if (len < 4 || end - pos - 8 < 4) return false;
            *width = uint32_t(data[pos + 8] << 8 | data[pos + 9]);
            *height = uint32_t(data[pos + 10] << 8 | data[pos + 11]);
            return true;
        }
        // Chunks are padded to even lengths: one of 5 bytes moves pos on by 8 + 5 + 1 = 14.
        pos += 8 + uint64_t{len} + (len & 1);
    }
    return false;
}

// The size is found before decoding because DEC_IFF fills a buffer the caller provides. out is
// written only once everything has succeeded.
bool DecodeIff(const uint8_t* data, size_t size, platform::LumaPicture* out, std::string* reason) {
    uint32_t w = 0, h = 0;
    if (!IffSize(data, size, &w, &h) || w == 0 || h == 0) {
        *reason = "not an IFF picture it can read: no BMHD chunk, or a picture of no pixels";
        return false;
    }
    if (uint64_t{w} * h > platform::max_picture_pixels) {
        *reason = "a " + std::to_string(w) + "x" + std::to_string(h) + " picture is larger than the " +
                  std::to_string(platform::max_picture_pixels >> 20) + " Mi pixels a picture may have";
        return false;
    }
    // The scenes start from the palette the program started with: the decoder's is put back.
    uint8_t palette[768];
    std::memcpy(palette, iff_palette, sizeof palette);
    std::vector<uint8_t> indices(size_t{w} * h);
    const bool ok = DEC_IFF(data, size, indices.data(), indices.size()) == 0xFFFF;
    // The table is built while iff_palette still holds the picture's colours; each pixel is then a
    // single lookup.
    uint8_t luma[256];
    for (int32_t i = 0; i < 256; ++i)
        luma[i] =
            platform::luma_of(platform::dac_to_8bit(iff_palette[3 * i]), platform::dac_to_8bit(iff_palette[3 * i + 1]),
                              platform::dac_to_8bit(iff_palette[3 * i + 2]));
    // Put back before ok is tested, so a failed decode leaves the engine's palette unchanged too.
    std::memcpy(iff_palette, palette, sizeof palette);
    if (!ok) {
        *reason = "not an IFF picture it can read: an ILBM or PBM whose data is whole";
        return false;
    }
    out->width = w;
    out->height = h;
    out->luma.resize(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) out->luma[i] = luma[indices[i]];
    return true;
}

// 4 x 4 ordered dither thresholds, 0..15.
constexpr uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

bool DecodePicture(const uint8_t* data, size_t size, platform::LumaPicture* out, std::string* reason) {
    if (platform::is_png(data, size)) return platform::decode_png_luma(data, size, out, reason);
    if (platform::is_jpeg(data, size)) return platform::decode_jpeg_luma(data, size, out, reason);
    if (IsForm(data, size)) return DecodeIff(data, size, out, reason);
    *reason = "neither a 65536-byte page nor a PNG, JPEG or IFF picture";
    return false;
}

std::vector<uint8_t> FitPicture(const platform::LumaPicture& picture, uint32_t width, uint32_t height, PageFit fit) {
    // The part of the picture that is used: all of it, or the middle of the target's shape.
    uint64_t x0 = 0, y0 = 0, rw = picture.width, rh = picture.height;
    // The products compare the two shapes without fractions. A 400 x 200 picture for a 256 x 256
    // page gives 102400 > 51200, so rw becomes 200 and x0 100: the middle square.
    if (fit == PageFit::crop) {
        if (uint64_t{picture.width} * height > uint64_t{picture.height} * width)
            rw = std::max<uint64_t>(1, uint64_t{picture.height} * width / height);
        else
            rh = std::max<uint64_t>(1, uint64_t{picture.width} * height / width);
        x0 = (picture.width - rw) / 2;
        y0 = (picture.height - rh) / 2;
    }
    std::vector<uint8_t> out(size_t{width} * height);
    // An empty picture, or one with fewer bytes than its size calls for, gives an all-zero result
    // instead of reads past its end.
    if (picture.luma.size() < uint64_t{picture.width} * picture.height || rw == 0 || rh == 0) return out;
    for (uint32_t y = 0; y < height; ++y) {
        // Source rows ya up to but not including yb make output row y. When enlarging, the two
        // bounds can meet, and the max keeps one row: with rh 100 and height 200, rows 0 and 1
        // both read source row 0.
        const uint64_t ya = y0 + y * rh / height, yb = std::max(ya + 1, y0 + (y + 1) * rh / height);
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t xa = x0 + x * rw / width, xb = std::max(xa + 1, x0 + (x + 1) * rw / width);
            uint64_t sum = 0;
            for (uint64_t sy = ya; sy < yb; ++sy) {
                const uint8_t* row = picture.luma.data() + sy * picture.width;
                for (uint64_t sx = xa; sx < xb; ++sx) sum += row[sx];
            }
            // At least 1, since both spans are; adding n / 2 rounds the mean to the nearest.
            const uint64_t n = (yb - ya) * (xb - xa);
            out[size_t{y} * width + x] = uint8_t((sum + n / 2) / n);
        }
    }
    return out;
}

std::vector<uint8_t> PictureToPage(const platform::LumaPicture& picture, PageKind kind, PageFit fit, bool dither) {
    std::vector<uint8_t> page(65536);
    if (kind == PageKind::height) {
        const std::vector<uint8_t> heights = FitPicture(picture, 320, 200, fit);
        std::copy(heights.begin(), heights.end(), page.begin());
        // The 1536 bytes left after 320 x 200 take the first four rows and 256 bytes of the fifth,
        // so reading on past the last row meets the top again.
        std::copy(heights.begin(), heights.begin() + (65536 - 64000), page.begin() + 64000);
        return page;
    }
    const std::vector<uint8_t> luma = FitPicture(picture, 256, 256, fit);
    constexpr uint32_t span = texture_high - texture_low;
    for (size_t i = 0; i < page.size(); ++i) {
        const uint32_t t = luma[i] * span;  // in 255ths of a ramp step
        uint32_t step = (t + 127) / 255;
        // The remainder decides how many of the 16 cells go one step up. Luminance 128 gives t =
        // 17408, step 68 and remainder 68; 68 * 16 = 1088 exceeds the limits for thresholds 0 to 3
        // only, so 4 cells in 16 get 69. White leaves no remainder and stays at texture_high.
        if (dither) step = t / 255 + (t % 255 * 16 > bayer[(i >> 8) & 3][i & 3] * 255u + 127u ? 1 : 0);
        page[i] = uint8_t(texture_low + step);
    }
    return page;
}

bool LoadPage(const std::string& path, PageKind kind, PageFit fit, bool dither, std::vector<uint8_t>* page,
              std::string* error) {
    std::vector<uint8_t> bytes;
    std::string reason;
    platform::LumaPicture picture;
    if (!platform::read_regular(path, platform::max_picture_bytes, &bytes, &reason)) {
        *error = "'" + platform::printable(path) + "': cannot read it: " + reason;
        return false;
    }
    // The size is tested before any signature, so kind, fit and dither have no effect on such a
    // file.
    if (bytes.size() == 65536) {
        *page = std::move(bytes);
        return true;
    }
    if (!DecodePicture(bytes.data(), bytes.size(), &picture, &reason)) {
        *error = "'" + platform::printable(path) + "': " + reason;
        return false;
    }
    *page = PictureToPage(picture, kind, fit, dither);
    return true;
}

bool LooksLikePicture(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!platform::read_regular(path, platform::max_picture_bytes, &bytes, &reason)) return false;
    // A 65536-byte file is excluded because LoadPage takes it as a finished page. Only the
    // signature is checked, so a true answer does not promise that DecodePicture will succeed.
    return bytes.size() != 65536 &&
           (platform::is_png(bytes.data(), bytes.size()) || platform::is_jpeg(bytes.data(), bytes.size()) ||
            IsForm(bytes.data(), bytes.size()));
}
