// test_iff2png.cpp — the iff2png tool: indexed PNG output with the widened palette, and its refusals.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/hostile.h"
#include "support/iff_encode.h"

using iff_test::Bytes;

namespace {

// Runs the built iff2png executable through the shell and judges it from outside, by its exit
// status, its stderr text and the PNG it leaves. Each test writes its inputs into a directory of
// its own, passes the paths to the tool, and either decodes the output with libpng or checks that
// no output exists. Malformed and oversized inputs must end with status 1 and a stated reason; the
// last test also bounds the memory the runs may use.
const std::string TOOL = std::string(BINARY_DIR) + "/iff2png";

struct ToolRun {
    int status;
    std::string err;
};

// Runs the tool with its stderr captured.
ToolRun run_tool(const std::string& args) {
    // The name depends only on the process id, so runs within one process reuse it one after
    // another. The arguments reach the shell unquoted, so callers must pass paths without spaces.
    const std::string err_path = std::filesystem::temp_directory_path() / ("iff2png_err_" + std::to_string(getpid()));
    const int rc = std::system((TOOL + " " + args + " 2> " + err_path).c_str());
    std::ifstream in(err_path);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(err_path);
    // If the shell itself is ended by a signal there is no exit status; -1 then matches none of
    // the statuses expected here.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, err};
}

struct Png {
    uint32_t width = 0, height = 0;
    int depth = 0, colour_type = 0;
    std::vector<png_color> palette;
    std::vector<uint8_t> pixels;
};

bool read_png(const std::string& path, Png& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    volatile bool ok = false;  // set between setjmp and a possible longjmp
    // libpng reports errors by jumping back here with a nonzero value. The block is then left with
    // ok still false, and the cleanup below runs on both paths.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        // The identity transform keeps samples as stored, so the tests compare palette indices and
        // the real bit depth, not expanded RGB.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        out.width = png_get_image_width(png, info);
        out.height = png_get_image_height(png, info);
        out.depth = png_get_bit_depth(png, info);
        out.colour_type = png_get_color_type(png, info);
        png_colorp plte = nullptr;
        int n = 0;
        // Without a PLTE chunk plte and n keep their null and zero, and the palette comes out
        // empty.
        png_get_PLTE(png, info, &plte, &n);
        out.palette.assign(plte, plte + n);
        png_bytepp rows = png_get_rows(png, info);
        // Copies one byte per pixel, which fits 8-bit indexed rows; the rows join without padding,
        // so the result compares directly with the source pixels.
        for (uint32_t y = 0; y < out.height; y++) out.pixels.insert(out.pixels.end(), rows[y], rows[y] + out.width);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

struct ToolFiles : testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("iff2png_" + std::to_string(getpid()) + "_" +
                                                        testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string put(const char* name, const Bytes& data) {
        const std::string path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return path;
    }
};

}  // namespace

TEST_F(ToolFiles, PictureBecomesIndexedPngWithWidenedPalette) {
    std::mt19937 rng(11);
    for (const bool planar : {true, false}) {
        // 37 is not a multiple of 16, so each ILBM plane row is padded: 6 bytes hold 48 bits, and
        // the last 11 must not turn into pixels.
        const uint16_t w = planar ? 37 : 20, h = 9;
        std::vector<uint8_t> px(size_t{w} * h);
        // Six planes can only carry indices 0 to 63, while the chunky form uses the whole byte.
        for (auto& p : px) p = static_cast<uint8_t>(planar ? rng() % 64 : rng());
        Bytes rgb(768);
        for (auto& c : rgb) c = static_cast<uint8_t>(rng());
        rgb[0] = 255, rgb[1] = 4, rgb[2] = 3;  // 6-bit 63, 1, 0 widen to 255, 4, 0
        const std::string in = put("pic.iff", planar ? iff_test::ilbm_file(px.data(), w, h, 6, rgb, &rng)
                                                     : iff_test::pbm_file(px.data(), w, h, rgb, &rng));
        const std::string out = dir / "pic.png";
        const ToolRun r = run_tool(in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Png png;
        ASSERT_TRUE(read_png(out, png));
        EXPECT_EQ(png.width, w);
        EXPECT_EQ(png.height, h);
        EXPECT_EQ(png.depth, 8);
        EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.pixels, px);
        // All 256 entries are expected even for the six-plane picture, whose pixels reach only the
        // first 64.
        ASSERT_EQ(png.palette.size(), 256u);
        for (int i = 0; i < 256; i++) {
            const png_byte c[3] = {png.palette[i].red, png.palette[i].green, png.palette[i].blue};
            for (int k = 0; k < 3; k++) {
                // The low two bits are dropped and the top two of the six copied into their place:
                // 200 gives 50, then 200 | 3 = 203.
                const int v = rgb[3 * i + k] >> 2;
                ASSERT_EQ(c[k], v << 2 | v >> 4) << i;
            }
        }
        // Literal values check the widening independently of the formula above.
        EXPECT_EQ(png.palette[0].red, 255);
        EXPECT_EQ(png.palette[0].green, 4);
        EXPECT_EQ(png.palette[0].blue, 0);
    }
}

// Each refusal: exit status 1, one line naming the input and the reason, no output file.
TEST_F(ToolFiles, UndecodablePictureGetsOneLineAndNoOutput) {
    const uint8_t px[4] = {1, 2, 3, 0};
    const Bytes good = iff_test::ilbm_file(px, 2, 2, 2, {});
    Bytes wrong_type = good;
    wrong_type[8] = 'X';
    const struct {
        const char* name;
        Bytes data;
        const char* reason;
    } cases[] = {
        {"text.iff", {'h', 'e', 'l', 'l', 'o', '\n'}, "not an IFF file"},
        {"type.iff", wrong_type, "neither ILBM nor PBM"},
        {"nobody.iff", iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(2, 2, 2)}}), "no BODY"},
        {"order.iff", iff_test::form("PBM ", {{"BODY", {3, 1, 2, 3, 0}}, {"BMHD", iff_test::bmhd(2, 2, 8)}}),
         "before BMHD"},
        {"empty.iff", iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(0, 2, 8)}, {"BODY", {0, 0}}}), "zero width"},
        {"cut.iff", Bytes(good.begin(), good.end() - 3), "damaged or incomplete"},
        // Headers of huge pictures over a two-byte body: refused before any room is made for them.
        {"huge.iff", iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(65535, 65535, 8)}, {"BODY", {0x81, 5}}}),
         "BODY too short for a 65535x65535 picture"},
        {"tall.iff", iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(16384, 65535, 8)}, {"BODY", {0x81, 5}}}),
         "BODY too short"},
    };
    for (const auto& c : cases) {
        const std::string in = put(c.name, c.data);
        const std::string out = dir / "out.png";
        const ToolRun r = run_tool(in + " " + out);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(in), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
    const ToolRun missing = run_tool((dir / "absent.iff").string() + " " + (dir / "out.png").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent.iff"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    EXPECT_EQ(run_tool(put("ok.iff", good)).status, 2);
}

// The header is read first and the FORM's length decides how much more: endless or huge
// inputs are refused after a few bytes, without holding them in memory.
TEST_F(ToolFiles, InputIsReadHeaderFirstWithinItsLimits) {
    uint8_t px[4] = {1, 2, 3, 0};
    Bytes good = iff_test::ilbm_file(px, 2, 2, 2, {});
    Bytes claims_4g = {'F', 'O', 'R', 'M', 0xFF, 0xFF, 0xFF, 0xF0, 'P', 'B', 'M', ' '};
    // 16384 x 8192 pixels need a BODY of 2 MiB, well within 64 MiB of FORM, but 128 Mi pixels.
    Bytes many_pixels =
        iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(16384, 8192, 8)}, {"BODY", Bytes(2 << 20, 0x81)}});
    Bytes trailing = good;
    trailing.insert(trailing.end(), 1 << 20, 0xEE);  // whatever follows the FORM is not read
    const struct {
        const char* name;
        Bytes data;
        int status;
        const char* said;
    } cases[] = {
        {"huge.iff", claims_4g, 1, "FORM of 4294967288 bytes is larger than the 64 MiB this tool reads"},
        {"pixels.iff", many_pixels, 1, "a 16384x8192 picture is larger than the 64 Mi pixels this tool makes"},
        {"short.iff", {'F', 'O', 'R', 'M', 0, 0}, 1, "not an IFF file (no FORM header)"},
        {"trailing.iff", trailing, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string in = put(c.name, c.data);
        const ToolRun r = run_tool(in + " " + (dir / "out.png").string());
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.status ? "iff2png: " + in + ": " + c.said + "\n" : "") << c.name;
        EXPECT_EQ(std::filesystem::exists(dir / "out.png"), c.status == 0) << c.name;
        std::filesystem::remove(dir / "out.png");
    }
    // An endless stream of zeros through a FIFO (a stand-in for /dev/zero) and a directory:
    // one line each and status 1, not an exception; the stream is given up after its header.
    ASSERT_EQ(mkfifo((dir / "zeros").c_str(), 0600), 0);
    const hostile::Run fed = hostile::shell(
        dir, hostile::quote(TOOL) + " zeros out.png & head -c 268435456 /dev/zero >zeros 2>/dev/null; wait $!");
    EXPECT_EQ(fed.status, 1);
    EXPECT_EQ(fed.err, "iff2png: zeros: not an IFF file (no FORM header)\n");
    ToolRun r = run_tool(dir.string() + " " + (dir / "out.png").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "iff2png: " + dir.string() + ": cannot read: " + std::strerror(EISDIR) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 128 * 1024) << "kilobytes at most in one of the tool's runs";
}
