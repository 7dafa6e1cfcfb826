// mkicon.cpp — makes the program's 256x256 icon from one of its own frames: the square middle of
// a 320x200 frame dump (240 columns, which a 4:3 screen shows as square), scaled to the icon.
//
// Usage: mkicon FRAME.png OUT.png. Run by the build on a frame of the lit-model scene. A file
// that cannot be read or written gets one line on stderr naming it and why, and exit status 1.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFrameWidth = 320, kFrameHeight = 200;
constexpr int kCropWidth = 240;  // 200 rows of mode 13h pixels, each 1.2 times taller than wide
constexpr int kIcon = 256;

int fail(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "mkicon: %s: %s\n", file.c_str(), why.c_str());
    return 1;
}

// Writes the RGB picture to out: under a temporary name beside it, renamed when complete; a path
// that is no regular file (a device, a pipe) is written straight.
bool write_rgb_png(const std::string& out, const std::vector<uint8_t>& rgb, std::string* why) {
    struct stat st;
    bool straight = stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    std::string tmp = straight ? out : out + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kIcon;
    image.height = kIcon;
    image.format = PNG_FORMAT_RGB;
    bool written = png_image_write_to_stdio(&image, f, 0, rgb.data(), 0, nullptr) != 0;
    if (!written) *why = image.message;
    if (std::fclose(f) != 0 && written) {
        written = false;
        *why = std::strerror(errno);
    }
    if (written && !straight && std::rename(tmp.c_str(), out.c_str()) != 0) {
        written = false;
        *why = std::strerror(errno);
    }
    if (!written && !straight) std::remove(tmp.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkicon FRAME.png OUT.png\n");
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, in.c_str())) return fail(in, image.message);
    if (image.width != kFrameWidth || image.height != kFrameHeight) {
        png_image_free(&image);
        return fail(in, "not a 320x200 frame");
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> frame(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, frame.data(), 0, nullptr)) return fail(in, image.message);

    // Each icon pixel takes the frame pixel under its centre.
    std::vector<uint8_t> icon(kIcon * kIcon * 3);
    const int left = (kFrameWidth - kCropWidth) / 2;
    for (int y = 0; y < kIcon; y++) {
        int sy = (2 * y + 1) * kFrameHeight / (2 * kIcon);
        for (int x = 0; x < kIcon; x++) {
            int sx = left + (2 * x + 1) * kCropWidth / (2 * kIcon);
            std::memcpy(&icon[(y * kIcon + x) * 3], &frame[(sy * kFrameWidth + sx) * 3], 3);
        }
    }
    std::string why;
    if (!write_rgb_png(out, icon, &why)) return fail(out, why);
    return 0;
}
