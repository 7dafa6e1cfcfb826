// mkicon.cpp — makes the program's 256x256 icon from one of its own frames: the square middle of
// a 320x200 frame dump (240 columns, which a 4:3 screen shows as square), scaled to the icon.
//
// Usage: mkicon FRAME.png OUT.png. Run by the build on a frame of the lit-model scene. A file
// that cannot be read or written gets one line on stderr naming it and why, exit status 1, and
// no output file.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/options.h"
#include "platform/outfile.h"
#include "platform/paths.h"

namespace {

constexpr int frame_width = 320, frame_height = 200;
constexpr int crop_width = 240;  // 200 rows of mode 13h pixels, each 1.2 times taller than wide
constexpr int icon_size = 256;

int fail(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "mkicon: %s: %s\n", file.c_str(), why.c_str());
    return 1;
}

// Writes the RGB picture to out through OutFile (a temporary file renamed into place; a device
// or FIFO written straight); false with *why set to one line naming the file.
bool write_rgb_png(const std::string& out, const std::vector<uint8_t>& rgb, std::string* why) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = icon_size;
    image.height = icon_size;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    std::vector<uint8_t> bytes;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        bytes.resize(size);
        if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) bytes.clear();
    }
    if (bytes.empty()) {
        *why = "cannot write '" + out + "': " + image.message;
        return false;
    }
    platform::OutFile file;
    if (!file.open(out) || !file.write(bytes.data(), size) || !file.commit()) {
        *why = file.error();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes the program's 256x256 icon from a 320x200 frame dump."};
    app.name("mkicon");
    std::string in, out;
    app.add_option("FRAME", in, "320x200 PNG frame to take the icon from")->required();
    app.add_option("OUT", out, "PNG icon to write")->required();
    return platform::run_tool(app, argc, argv, [&] {
        std::string message;
        if (!platform::paths_distinct(
                {{platform::RunPath::input, "the frame", in}, {platform::RunPath::output, "OUT", out}}, &message))
            return platform::refuse_usage(app, message);
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, in.c_str())) return fail(in, image.message);
        if (image.width != frame_width || image.height != frame_height) {
            png_image_free(&image);
            return fail(in, "not a 320x200 frame");
        }
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> frame(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, frame.data(), 0, nullptr)) return fail(in, image.message);

        // Each icon pixel takes the frame pixel under its centre.
        std::vector<uint8_t> icon(icon_size * icon_size * 3);
        const int left = (frame_width - crop_width) / 2;
        for (int y = 0; y < icon_size; y++) {
            int sy = (2 * y + 1) * frame_height / (2 * icon_size);
            for (int x = 0; x < icon_size; x++) {
                int sx = left + (2 * x + 1) * crop_width / (2 * icon_size);
                std::memcpy(&icon[(y * icon_size + x) * 3], &frame[(sy * frame_width + sx) * 3], 3);
            }
        }
        std::string why;
        if (!write_rgb_png(out, icon, &why)) {
            std::fprintf(stderr, "mkicon: %s\n", why.c_str());
            return 1;
        }
        return 0;
    });
}
