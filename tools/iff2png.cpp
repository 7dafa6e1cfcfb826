// iff2png.cpp — converts an IFF ILBM or PBM picture to an 8-bit indexed PNG through the engine's DEC_IFF.
//
// Usage: iff2png IN OUT.png. The PNG keeps the decoded colour indices; its palette is
// iff_palette with each 6-bit component v widened to (v << 2) | (v >> 4). The input is read
// header first: 12 bytes, then as much as the FORM's length says, never more than 64 MiB;
// pictures of more than 64 Mi pixels are refused too. A picture that cannot be read or
// decoded, or an output that cannot be written, gets one line on stderr naming the file and
// why, exit status 1, and no output file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/general/general.h"
#include "engine/system/system.h"
#include "platform/infile.h"
#include "platform/media.h"
#include "platform/options.h"
#include "platform/paths.h"
#include "tools/iff2png.h"

namespace {

// The most this tool reads of a file, and the most pixels it makes of a picture.
constexpr uint64_t max_form_bytes = uint64_t{64} << 20;
constexpr uint64_t max_pixels = uint64_t{64} << 20;

uint32_t load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

std::string quoted_id(const uint8_t* p) {
    std::string s = "'";
    for (int k = 0; k < 4; k++) s += p[k] >= 0x20 && p[k] < 0x7F ? static_cast<char>(p[k]) : '?';
    return s + "'";
}

struct Shape {
    uint32_t width = 0, height = 0;
};

// Reads into f up to want bytes more, or to the end of the file; false with *error on a read error.
bool read_up_to(int fd, std::vector<uint8_t>& f, uint64_t want, std::string* error) {
    while (want > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want, 1 << 16));
        const size_t at = f.size();
        f.resize(at + chunk);
        const ssize_t n = read(fd, f.data() + at, chunk);
        if (n < 0 && errno == EINTR) {
            f.resize(at);
            continue;
        }
        f.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0) {
            *error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        want -= static_cast<uint64_t>(n);
    }
    return true;
}

// Reads the FORM: its header, then what its length announces (a file cut short keeps what it
// has, for the decoder to judge). The reason in words when it is refused.
std::string read_form(int fd, std::vector<uint8_t>& f) {
    std::string error;
    if (!read_up_to(fd, f, 12, &error)) return error;
    if (f.size() < 12 || load32(f.data()) != load32(reinterpret_cast<const uint8_t*>("FORM")))
        return "not an IFF file (no FORM header)";
    if (std::memcmp(f.data() + 8, "ILBM", 4) != 0 && std::memcmp(f.data() + 8, "PBM ", 4) != 0)
        return "IFF type " + quoted_id(f.data() + 8) + " is neither ILBM nor PBM";
    const uint64_t total = uint64_t{8} + load32(f.data() + 4);
    if (total > max_form_bytes)
        return "FORM of " + std::to_string(total) + " bytes is larger than the 64 MiB this tool reads";
    if (total > 12 && !read_up_to(fd, f, total - 12, &error)) return error;
    return "";
}

// Finds the picture's size and, for a FORM the decoder would refuse, the reason in words.
std::string inspect(const std::vector<uint8_t>& f, Shape& shape) {
    const bool planar = std::memcmp(f.data() + 8, "ILBM", 4) == 0;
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
            const std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
            // Two body bytes give at most 128 bytes of a stream, and an ILBM plane row is a
            // stream of its own: a body too short to fill the picture is refused here, before
            // the tiny file of a huge picture makes us hold gigabytes for nothing.
            const uint64_t body = std::min<uint64_t>(len, end - pos);
            const uint64_t row = 2 * ((uint64_t{shape.width} + 15) / 16);
            const uint64_t least = planar ? uint64_t{shape.height} * planes * 2 * ((row + 127) / 128)
                                          : 2 * ((uint64_t{shape.width} * shape.height + 127) / 128);
            if (body < least) return "BODY too short for a " + size + " picture";
            if (uint64_t{shape.width} * shape.height > max_pixels)
                return "a " + size + " picture is larger than the 64 Mi pixels this tool makes";
            return "";
        }
        pos += uint64_t{len} + (len & 1);
    }
    return "no BODY chunk within the FORM";
}

}  // namespace

int iff2png(const std::string& in_path, const std::string& out_path, std::string* message) {
    std::vector<uint8_t> file;
    std::string reason;
    try {
        const int fd = platform::open_input(in_path, true, -1, &reason);  // bounded by its FORM length
        if (fd < 0) {
            *message = in_path + ": cannot read: " + reason;
            return 1;
        }
        reason = read_form(fd, file);
        close(fd);
        Shape shape;
        if (reason.empty()) reason = inspect(file, shape);
        std::vector<uint8_t> pixels;
        if (reason.empty()) {
            pixels.resize(size_t{shape.width} * shape.height);
            if (DEC_IFF(file.data(), file.size(), pixels.data(), pixels.size()) != 0xFFFF)
                reason = "picture data is damaged or incomplete";
        }
        if (!reason.empty()) {
            *message = in_path + ": " + reason;
            return 1;
        }
        file = {};
        std::string error;
        if (!platform::write_indexed_png(out_path, pixels.data(), shape.width, shape.height, iff_palette, &error)) {
            *message = error;
            return 1;
        }
    } catch (const std::bad_alloc&) {
        *message = in_path + ": picture too large to hold in memory";
        return 1;
    }
    return 0;
}

#ifndef IFF2PNG_NO_MAIN
int main(int argc, char** argv) {
    CLI::App app{"Converts an IFF ILBM or PBM picture to an 8-bit indexed PNG."};
    app.name("iff2png");
    std::string in_path, out_path;
    app.add_option("IN", in_path, "IFF picture to read")->required();
    app.add_option("OUT", out_path, "PNG file to write")->required();
    return platform::run_tool(app, argc, argv, [&] {
        std::string message;
        if (!platform::paths_distinct(
                {{platform::RunPath::input, "the picture", in_path}, {platform::RunPath::output, "OUT", out_path}},
                &message))
            return platform::refuse_usage(app, message);
        const int status = iff2png(in_path, out_path, &message);
        if (status != 0) platform::say(app, message);
        return status;
    });
}
#endif
