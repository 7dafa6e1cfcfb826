// iff2png.cpp — converts an IFF ILBM or PBM picture to an 8-bit indexed PNG through the engine's DEC_IFF.
//
// Usage: iff2png IN OUT.png. The PNG keeps the decoded colour indices; its palette is
// iff_palette with each 6-bit component v widened to (v << 2) | (v >> 4). A picture that
// cannot be decoded gets one line on stderr naming the file and why, exit status 1, and
// no output file.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "engine/general/general.h"
#include "engine/system/system.h"

namespace {

uint32_t load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::string quoted_id(const uint8_t* p) {
    std::string s = "'";
    for (int k = 0; k < 4; k++) s += p[k] >= 0x20 && p[k] < 0x7F ? static_cast<char>(p[k]) : '?';
    return s + "'";
}

struct Shape {
    uint32_t width = 0, height = 0;
};

// Finds the picture's size and, for a file the decoder would refuse, the reason in words.
std::string inspect(const std::vector<uint8_t>& f, Shape& shape) {
    if (f.size() < 12 || load32(f.data()) != load32(reinterpret_cast<const uint8_t*>("FORM")))
        return "not an IFF file (no FORM header)";
    const bool planar = std::memcmp(f.data() + 8, "ILBM", 4) == 0;
    if (!planar && std::memcmp(f.data() + 8, "PBM ", 4) != 0)
        return "IFF type " + quoted_id(f.data() + 8) + " is neither ILBM nor PBM";
    const uint64_t end = std::min<uint64_t>(f.size(), uint64_t{8} + load32(f.data() + 4));
    bool have_header = false;
    uint32_t planes = 0;
    for (uint64_t pos = 12; pos + 8 <= end;) {
        const uint8_t* chunk = f.data() + pos;
        const uint32_t len = load32(chunk + 4);
        pos += 8;
        if (std::memcmp(chunk, "BMHD", 4) == 0) {
            if (len < 9 || end - pos < 9) return "BMHD chunk too short";
            shape.width = static_cast<uint32_t>(chunk[8] << 8 | chunk[9]);
            shape.height = static_cast<uint32_t>(chunk[10] << 8 | chunk[11]);
            planes = chunk[16];
            have_header = true;
        } else if (std::memcmp(chunk, "BODY", 4) == 0) {
            if (!have_header) return "BODY comes before BMHD";
            if (shape.width == 0 || shape.height == 0) return "picture has zero width or height";
            if (planar && planes == 0) return "ILBM picture has no bit-planes";
            if (planar && shape.width > 16384) return "ILBM picture wider than 16384 pixels";
            // Two body bytes give at most 128 bytes of a stream, and an ILBM plane row is a
            // stream of its own: a body too short to fill the picture is refused here, before
            // the tiny file of a huge picture makes us hold gigabytes for nothing.
            const uint64_t body = std::min<uint64_t>(len, end - pos);
            const uint64_t row = 2 * ((uint64_t{shape.width} + 15) / 16);
            const uint64_t least = planar ? uint64_t{shape.height} * planes * 2 * ((row + 127) / 128)
                                          : 2 * ((uint64_t{shape.width} * shape.height + 127) / 128);
            if (body < least) return "BODY too short for a " + std::to_string(shape.width) + "x" +
                                         std::to_string(shape.height) + " picture";
            return "";
        }
        pos += uint64_t{len} + (len & 1);
    }
    return "no BODY chunk within the FORM";
}

bool write_png(const char* path, const std::vector<uint8_t>& pixels, const Shape& shape, std::string& error) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // set between setjmp and a possible longjmp
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, shape.width, shape.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color plte[256];
        for (int i = 0; i < 256; i++) {
            const uint8_t* v = iff_palette + 3 * i;
            plte[i] = {static_cast<png_byte>(v[0] << 2 | v[0] >> 4), static_cast<png_byte>(v[1] << 2 | v[1] >> 4),
                       static_cast<png_byte>(v[2] << 2 | v[2] >> 4)};
        }
        png_set_PLTE(png, info, plte, 256);
        png_write_info(png, info);
        for (uint32_t y = 0; y < shape.height; y++)
            png_write_row(png, pixels.data() + size_t{y} * shape.width);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        error = "cannot write the PNG";
        std::remove(path);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: iff2png IN OUT.png\n");
        return 2;
    }
    const char* in_path = argv[1];
    std::ifstream in(in_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "iff2png: %s: cannot read: %s\n", in_path, std::strerror(errno));
        return 1;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Shape shape;
    std::string reason = inspect(file, shape);
    std::vector<uint8_t> pixels;
    if (reason.empty()) {
        try {
            pixels.resize(size_t{shape.width} * shape.height);
            if (DEC_IFF(file.data(), file.size(), pixels.data(), pixels.size()) != 0xFFFF)
                reason = "picture data is damaged or incomplete";
        } catch (const std::bad_alloc&) {
            reason = "picture too large to hold in memory";
        }
    }
    if (!reason.empty()) {
        std::fprintf(stderr, "iff2png: %s: %s\n", in_path, reason.c_str());
        return 1;
    }
    std::string error;
    if (!write_png(argv[2], pixels, shape, error)) {
        std::fprintf(stderr, "iff2png: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}
