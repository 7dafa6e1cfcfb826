// test_pages.cpp — the user's pictures as pages: a texture or height page made from a PNG, JPEG
// or IFF picture gives the frames of the raw page mkheight writes from it; an OBJ's map_Kd is
// the texture when none is named; the page's bytes and the fits; the refusals; and random
// pictures of every kind and size kept inside their buffers.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <cstdio>

#include <random>
#include <string>
#include <vector>

#include "demo/pages.h"
#include "support/hostile.h"
#include "support/iff_encode.h"

namespace {

using hostile::quote;
using hostile::shell;
using Bytes = std::vector<uint8_t>;

const std::string demo = DEMO_EXE;
const std::string mkheight = std::string(BINARY_DIR) + "/mkheight";

// An RGB picture with gradients both ways and a disc, so every fit and every slope shows.
Bytes Rgb(uint32_t w, uint32_t h, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    Bytes rgb(size_t{w} * h * 3);
    const int32_t cx = int32_t(rng() % w), cy = int32_t(rng() % h), r = int32_t(w + h) / 6 + 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int32_t dx = int32_t(x) - cx, dy = int32_t(y) - cy;
            const bool disc = dx * dx + dy * dy < r * r;
            uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(disc ? 230 : y * 200 / h);
            p[2] = uint8_t((x + y) * 7);
        }
    return rgb;
}

Bytes Png(const Bytes& rgb, uint32_t w, uint32_t h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr));
    out.resize(size);
    return out;
}

Bytes Jpeg(const Bytes& rgb, uint32_t w, uint32_t h) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < h) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t{info.next_scanline} * w * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&info);
    std::free(mem);
    return out;
}

// A PBM of the picture's levels on a grey colour map, or an ILBM of 5 planes on a colour one.
Bytes Iff(const Bytes& rgb, uint32_t w, uint32_t h, bool planar) {
    Bytes pixels(size_t{w} * h), map(768);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(planar ? rgb[3 * i] >> 3 : rgb[3 * i + 1]);
    for (int32_t i = 0; i < 256; ++i) {
        map[3 * i] = uint8_t(planar ? i * 8 : i);
        map[3 * i + 1] = uint8_t(planar ? 255 - i * 8 : i);
        map[3 * i + 2] = uint8_t(i);
    }
    return planar ? iff_test::ilbm_file(pixels.data(), uint16_t(w), uint16_t(h), 5, map)
                  : iff_test::pbm_file(pixels.data(), uint16_t(w), uint16_t(h), map);
}

Bytes Picture(const std::string& kind, uint32_t w, uint32_t h, uint32_t seed = 1) {
    const Bytes rgb = Rgb(w, h, seed);
    if (kind == "png") return Png(rgb, w, h);
    if (kind == "jpg") return Jpeg(rgb, w, h);
    return Iff(rgb, w, h, kind == "ilbm");
}

void Put(const hostile::fs::path& p, const Bytes& b) { hostile::put(p, std::string(b.begin(), b.end())); }

// Every frame of a headless run, as the dump's files hold them, in order.
std::string Frames(const hostile::fs::path& dir, const std::string& options, const std::string& name) {
    const hostile::Run r =
        shell(dir, quote(demo) + " --headless --frames 24 --keys right@3-12,up@5-9 " + options + " --dump " + name);
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    std::string all;
    for (const std::string& f : hostile::listing(dir / name)) all += hostile::slurp(dir / name / f);
    EXPECT_EQ(hostile::listing(dir / name).size(), 24u) << options;
    return all;
}

struct SameFrames {
    const char* kind;  // png, jpg, pbm, ilbm
    uint32_t w, h;
    const char* converter;  // mkheight's options besides --from and OUT
    const char* picture;    // the run with the picture: {} stands for its file
    const char* raw;        // the run with the converter's page: {} stands for it
};

std::string Fill(std::string s, const std::string& file) {
    const size_t at = s.find("{}");
    return at == std::string::npos ? s : s.replace(at, 2, file);
}

}  // namespace

TEST(PicturePages, PictureGivesTheFramesOfTheConvertersPage) {
    const SameFrames cases[] = {
        {"png", 300, 170, "--texture", "--mode 3 --texture {}", "--mode 3 --height {}"},
        {"jpg", 97, 401, "--texture", "--mode 5 --texture {}", "--mode 5 --height {}"},
        {"pbm", 256, 256, "--texture --dither", "--mode 4 --dither --texture {}", "--mode 4 --height {}"},
        {"ilbm", 640, 100, "--texture --fit crop", "--mode 3 --fit crop --model duck --texture {}",
         "--mode 3 --model duck --height {}"},
        {"png", 500, 333, "", "--scene bump --height {}", "--scene bump --height {}"},
        {"jpg", 320, 200, "--fit crop", "--scene bump --fit crop --height {}", "--scene bump --height {}"},
        {"ilbm", 33, 700, "--fit crop", "--mode 6 --fit crop --height {}", "--mode 6 --height {}"},
    };
    hostile::TempDir dir("pages_frames");
    const std::string built_in = Frames(dir.path, "--mode 3", "builtin");
    int n = 0;
    for (const SameFrames& c : cases) {
        const std::string pic = std::string("pic") + std::to_string(n) + "." + c.kind,
                          raw = "page" + std::to_string(n) + ".raw";
        Put(dir / pic, Picture(c.kind, c.w, c.h, uint32_t(n + 1)));
        const hostile::Run conv = shell(dir.path, quote(mkheight) + " " + c.converter + " --from " + pic + " " + raw);
        ASSERT_EQ(conv.status, 0) << conv.err;
        const std::string a = Frames(dir.path, Fill(c.picture, pic), "a" + std::to_string(n));
        const std::string b = Frames(dir.path, Fill(c.raw, raw), "b" + std::to_string(n));
        EXPECT_TRUE(a == b) << c.picture;
        if (std::string(c.picture).find("--mode 3 --") == 0) {
            EXPECT_FALSE(a == built_in) << c.picture;
        }
        ++n;
    }
}

// With both pages named, modes 3 and 4 show the texture and modes 5 and 6 the height page, as
// runs of either alone do.
TEST(PicturePages, TextureAndHeightTogetherServeTheirModes) {
    hostile::TempDir dir("pages_both");
    Put(dir / "t.png", Picture("png", 200, 120, 7));
    Put(dir / "h.jpg", Picture("jpg", 410, 260, 8));
    ASSERT_EQ(shell(dir.path, quote(mkheight) + " --from h.jpg h.raw").status, 0);
    for (const char* mode : {"3", "5"}) {
        const std::string both = Frames(dir.path, std::string("--mode ") + mode + " --texture t.png --height h.jpg",
                                        std::string("both") + mode);
        const std::string alone = mode == std::string("3") ? Frames(dir.path, "--mode 3 --texture t.png", "alone3")
                                                           : Frames(dir.path, "--mode 5 --height h.raw", "alone5");
        EXPECT_TRUE(both == alone) << "mode " << mode;
    }
}

// An OBJ's material picture is its texture when no --texture is named; --texture overrides it;
// a material library that cannot be read is warned of and the run goes on.
TEST(PicturePages, ObjMaterialPictureIsTheTexture) {
    hostile::TempDir dir("pages_mtl");
    hostile::fs::create_directories(dir / "m" / "tex");
    const std::string quad =
        "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt .5 .5\n"
        "f 1/1 2/2 3/3 4/4\nf 1/1 2/2 5/5\nf 2/2 3/3 5/5\nf 3/3 4/4 5/5\nf 4/4 1/1 5/5\n";
    hostile::put(dir / "m" / "box.obj", "mtllib box.mtl\nusemtl skin\n" + quad);
    hostile::put(dir / "m" / "box.mtl", "newmtl other\nmap_Kd none.png\nnewmtl skin\nKd 1 1 1\nmap_Kd tex/skin.png\n");
    Put(dir / "m" / "tex" / "skin.png", Picture("png", 128, 64, 3));
    Put(dir / "other.png", Picture("png", 64, 64, 4));
    const std::string own = Frames(dir.path, "--mode 3 --model m/box.obj", "own");
    EXPECT_TRUE(own == Frames(dir.path, "--mode 3 --model m/box.obj --texture m/tex/skin.png", "named"));
    EXPECT_FALSE(own == Frames(dir.path, "--mode 3 --model m/box.obj --texture other.png", "other"));
    hostile::put(dir / "m" / "lost.obj", "mtllib nowhere.mtl\n" + quad);
    const hostile::Run r = shell(dir.path, quote(demo) + " --headless --frames 2 --mode 3 --model m/lost.obj");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning: m/lost.obj: its material library 'm/nowhere.mtl' cannot be read"), std::string::npos)
        << r.err;
}

TEST(PicturePages, TexturePageBytesFollowTheRamp) {
    platform::LumaPicture ramp{256, 256, Bytes(65536)};
    for (size_t i = 0; i < 65536; ++i) ramp.luma[i] = uint8_t(i & 255);
    const Bytes page = PictureToPage(ramp, PageKind::texture, PageFit::stretch, false);
    EXPECT_EQ(page[0], texture_low);
    EXPECT_EQ(page[255], texture_high);
    for (size_t i = 1; i < 256; ++i) EXPECT_GE(page[i], page[i - 1]);
    // Dithered, a 4 x 4 block averages to the level's place on the ramp.
    platform::LumaPicture flat{256, 256, Bytes(65536, 100)};
    const Bytes d = PictureToPage(flat, PageKind::texture, PageFit::stretch, true);
    double sum = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) sum += d[size_t(y) * 256 + size_t(x)];
    EXPECT_NEAR(sum / 16, texture_low + 100.0 * (texture_high - texture_low) / 255, 1.0 / 16 + 1e-9);
}

TEST(PicturePages, FitsStretchOrCropTheMiddle) {
    // 640 x 200: left half 0, right half 200, a 16-wide column of 255 in the middle.
    platform::LumaPicture p{640, 200, Bytes(640 * 200)};
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 640; ++x) p.luma[y * 640 + x] = uint8_t(x >= 312 && x < 328 ? 255 : x < 320 ? 0 : 200);
    const Bytes stretched = FitPicture(p, 320, 200, PageFit::stretch), cropped = FitPicture(p, 320, 200, PageFit::crop);
    EXPECT_EQ(stretched[0], 0);
    EXPECT_EQ(stretched[319], 200);
    EXPECT_EQ(stretched[158], 255);  // 8 columns wide
    EXPECT_EQ(stretched[150], 0);
    EXPECT_EQ(cropped[0], 0);  // columns 160..479
    EXPECT_EQ(cropped[319], 200);
    EXPECT_EQ(cropped[152], 255);  // 16 columns wide: no scaling
    EXPECT_EQ(cropped[167], 255);
    EXPECT_EQ(cropped[151], 0);
    // The height page's rows past the 200th start again from the top.
    const Bytes page = PictureToPage(p, PageKind::height, PageFit::crop, false);
    EXPECT_TRUE(std::equal(page.begin() + 64000, page.end(), page.begin()));
}

TEST(PicturePages, RefusalsNameTheFileAndWhy) {
    hostile::TempDir dir("pages_refusals");
    Bytes png = Picture("png", 40, 30);
    Put(dir / "cut.png", Bytes(png.begin(), png.begin() + long(png.size() / 2)));
    const Bytes jpg = Picture("jpg", 40, 30);
    Put(dir / "cut.jpg", Bytes(jpg.begin(), jpg.begin() + 40));
    Put(dir / "text.txt", Bytes(100, 'x'));
    Put(dir / "short.iff", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'P', 'B', 'M', ' '});
    hostile::fs::create_directories(dir / "folder");
    Put(dir / "big.png", Png(Bytes(size_t{5000} * 4000 * 3, 90), 5000, 4000));
    const struct {
        const char* options;
        const char* says;
    } cases[] = {
        {"--texture cut.png", "'cut.png': not a PNG picture it can read"},
        {"--texture cut.jpg", "'cut.jpg': not a JPEG picture it can read"},
        {"--texture text.txt", "'text.txt': neither a 65536-byte page nor a PNG, JPEG or IFF picture"},
        {"--height short.iff", "'short.iff': not an IFF picture it can read"},
        {"--texture big.png", "'big.png': a 5000x4000 picture is larger than the 16 Mi pixels a picture may have"},
        {"--texture folder", "'folder': cannot read it: Is a directory"},
        {"--texture missing.png", "'missing.png': cannot read it: No such file or directory"},
    };
    for (const auto& c : cases) {
        const hostile::Run r = shell(dir.path, quote(demo) + " --headless --frames 2 " + c.options);
        EXPECT_EQ(r.status, 1) << c.options;
        EXPECT_EQ(hostile::lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.options << ": " << r.err;
    }
    const hostile::Run bump = shell(dir.path, quote(demo) + " --headless --frames 2 --scene bump --texture cut.png");
    EXPECT_EQ(bump.status, 2);
    EXPECT_NE(bump.err.find("--texture: only the lit-model scene shows textures"), std::string::npos) << bump.err;
    const hostile::Run same = shell(dir.path, quote(mkheight) + " --from text.txt text.txt");
    EXPECT_EQ(same.status, 2) << same.err;
}

// Random pictures of every kind and size, whole, cut short or with bytes flipped: decoded or
// refused, never read or written past their buffers (the sanitizer build watches), and every
// page of those decoded is 65536 bytes.
TEST(PicturePages, RandomPicturesStayInsideTheirBuffers) {
    std::mt19937 rng(34);
    const char* kinds[] = {"png", "jpg", "pbm", "ilbm"};
    for (int32_t n = 0; n < 120; ++n) {
        const uint32_t w = 1 + rng() % 700, h = 1 + rng() % 300;
        Bytes file = Picture(kinds[n % 4], w, h, uint32_t(n));
        if (n % 3 == 1) file.resize(rng() % file.size());
        if (n % 3 == 2)
            for (int32_t k = 0; k < 8; ++k) file[rng() % file.size()] ^= uint8_t(1 + rng() % 255);
        platform::LumaPicture pic;
        std::string reason;
        if (!DecodePicture(file.data(), file.size(), &pic, &reason)) {
            EXPECT_FALSE(reason.empty());
            continue;
        }
        EXPECT_EQ(pic.luma.size(), size_t{pic.width} * pic.height);
        for (PageKind kind : {PageKind::texture, PageKind::height})
            for (PageFit fit : {PageFit::stretch, PageFit::crop})
                EXPECT_EQ(PictureToPage(pic, kind, fit, n % 2 == 0).size(), 65536u);
    }
}
