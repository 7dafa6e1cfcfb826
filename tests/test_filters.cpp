// test_filters.cpp — the looks of the shown picture: the tone table, scanline rows and the CRT
// pass against plain per-component forms; the options and settings keys; reference pictures of
// each filter in lossless videos at two scales; and frames, dumps, GIF, WebP and 5x6-block
// videos that never carry a filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/filter.h"
#include "platform/sessionfile.h"
#include "support/hostile.h"
#include "support/video_read.h"

namespace fs = std::filesystem;
using platform::FilterKind;

namespace {

const std::string demo = hostile::quote(DEMO_EXE) + " ";

// A working directory with the build's height page in it.
struct RunDir : hostile::TempDir {
    explicit RunDir(const std::string& name) : hostile::TempDir(name) {
        fs::copy_file(fs::path(BINARY_DIR) / "height.raw", path / "height.raw");
    }
};

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A video's frames as it decodes them (Matroska's own bytes differ from run to run).
std::vector<std::vector<uint8_t>> Decoded(const fs::path& path) {
    Video v;
    std::string why;
    EXPECT_TRUE(ReadVideo(path.string(), &v, &why)) << why;
    return v.frames;
}

uint8_t Component(uint32_t p, int c) { return static_cast<uint8_t>(p >> (16 - 8 * c)); }

}  // namespace

TEST(ToneTable, OffIsTheIdentityAndTheEndsGoWhereTheyShould) {
    uint8_t t[256];
    platform::tone_table({}, t);
    for (int v = 0; v < 256; v++) ASSERT_EQ(t[v], v);
    const struct {
        platform::ScreenFilter f;
        int at0, at128, at255;  // -1: lower than 128, -2: higher than 128 (for at128)
    } cases[] = {
        {{FilterKind::none, 200, 0, 0}, 0, -2, 255},       // gamma 2 lightens the middle, keeps the ends
        {{FilterKind::none, 50, 0, 0}, 0, -1, 255},        // gamma 0.5 darkens it
        {{FilterKind::none, 100, 100, 0}, 255, 255, 255},  // full brightness: white
        {{FilterKind::none, 100, -100, 0}, 0, 0, 0},
        {{FilterKind::none, 100, 0, -100}, 128, 128, 128},  // no contrast: mid-grey
        {{FilterKind::none, 100, 0, 100}, 0, -2, 255},      // doubled spread: the ends clip
    };
    for (const auto& c : cases) {
        platform::tone_table(c.f, t);
        SCOPED_TRACE(std::to_string(c.f.gamma) + " " + std::to_string(c.f.brightness) + " " +
                     std::to_string(c.f.contrast));
        EXPECT_EQ(t[0], c.at0);
        EXPECT_EQ(t[255], c.at255);
        if (c.at128 == -1)
            EXPECT_LT(t[128], 128);
        else if (c.at128 == -2)
            EXPECT_GT(t[128], 128);
        else
            EXPECT_EQ(t[128], c.at128);
        for (int v = 1; v < 256; v++) ASSERT_GE(t[v], t[v - 1]) << "the table never goes down: " << v;
    }
}

TEST(GammaValue, TakesTwoPlacesFromAQuarterToFourAndWritesBack) {
    const struct {
        const char* text;
        int hundredths;  // 0: refused
    } cases[] = {{"1", 100},    {"1.2", 120}, {"0.85", 85}, {".5", 50},  {"2.", 200},          {"0.25", 25}, {"4", 400},
                 {"4.00", 400}, {"", 0},      {".", 0},     {"0.24", 0}, {"4.01", 0},          {"1.234", 0}, {"+1", 0},
                 {"-1", 0},     {" 1", 0},    {"1e0", 0},   {"1,5", 0},  {"99999999999999", 0}};
    for (const auto& c : cases) {
        const std::optional<int> g = platform::parse_gamma(c.text);
        EXPECT_EQ(g.value_or(0), c.hundredths) << "'" << c.text << "'";
    }
    for (int g = platform::min_gamma; g <= platform::max_gamma; g++)
        ASSERT_EQ(platform::parse_gamma(platform::gamma_text(g)).value_or(0), g) << platform::gamma_text(g);
    EXPECT_EQ(platform::gamma_text(105), "1.05");
    EXPECT_EQ(platform::gamma_text(120), "1.2");
}

// The last row of each frame row's block, at whole factors of 2 or more only.
TEST(Scanlines, ADarkRowEndsEachBlockAtWholeFactorsOnly) {
    const struct {
        FilterKind kind;
        int out_h;
        std::vector<int> dark;  // among rows 0..11
    } cases[] = {
        {FilterKind::scanlines, 400, {1, 3, 5, 7, 9, 11}},
        {FilterKind::crt, 600, {2, 5, 8, 11}},
        {FilterKind::scanlines, 1000, {4, 9}},
        {FilterKind::scanlines, 200, {}},
        {FilterKind::scanlines, 500, {}},
        {FilterKind::none, 400, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> dark;
        for (int y = 0; y < 12; y++)
            if (platform::scanline_row(c.kind, y, c.out_h)) dark.push_back(y);
        EXPECT_EQ(dark, c.dark) << platform::filter_name(c.kind) << " " << c.out_h;
    }
    const uint32_t row[3] = {0xFFFFFFFFu, 0xFF804020u, 0xFF010203u};
    uint32_t out[3];
    platform::darken_row(FilterKind::scanlines, row, out, 3);
    EXPECT_EQ(out[0], 0xFF7F7F7Fu);
    EXPECT_EQ(out[1], 0xFF402010u);
    platform::darken_row(FilterKind::crt, row, out, 3);
    EXPECT_EQ(out[0], 0xFFC0C0C0u);
    EXPECT_EQ(out[1], 0xFF603018u);
    for (uint32_t p : out) EXPECT_EQ(p >> 24, 0xFFu);
}

// The CRT's passes and the dark rows on whole pixels against the same per component: the bloom
// c + (l + 2c + r) / 16 held at 255, the mask v / 2 + v / 8 in the two components other than
// the column's own, the dark rows v / 2 under scanlines and v - v / 4 under CRT.
TEST(FilterRows, AgreeWithThePlainFormOverRandomRows) {
    std::mt19937 rng(35);
    for (int round = 0; round < 200; round++) {
        const int w = 1 + static_cast<int>(rng() % 700);
        std::vector<uint32_t> row(w);
        for (uint32_t& p : row) p = 0xFF000000u | (rng() % 4 == 0 ? 0xFFFFFFu : rng() & 0xFFFFFFu);
        auto expect_each = [&](const std::vector<uint32_t>& got, const char* what, auto component) {
            for (int x = 0; x < w; x++) {
                ASSERT_EQ(got[x] >> 24, 0xFFu);
                for (int k = 0; k < 3; k++)
                    ASSERT_EQ(Component(got[x], k), component(x, k)) << what << " width " << w << " column " << x;
            }
        };
        std::vector<uint32_t> bloomed(w);
        platform::crt_bloom(row.data(), bloomed.data(), w);
        expect_each(bloomed, "bloom", [&](int x, int k) {
            const int l = Component(row[x > 0 ? x - 1 : 0], k), c = Component(row[x], k);
            const int r = Component(row[x + 1 < w ? x + 1 : x], k);
            return std::min(c + (l + 2 * c + r) / 16, 255);
        });
        std::vector<uint32_t> masked = row;
        platform::crt_mask(masked.data(), w);
        expect_each(masked, "mask", [&](int x, int k) {
            const int v = Component(row[x], k);
            return k == x % 3 ? v : v / 2 + v / 8;
        });
        for (FilterKind kind : {FilterKind::scanlines, FilterKind::crt}) {
            std::vector<uint32_t> dark(w);
            platform::darken_row(kind, row.data(), dark.data(), w);
            expect_each(dark, platform::filter_name(kind), [&](int x, int k) {
                const int v = Component(row[x], k);
                return kind == FilterKind::crt ? v - v / 4 : v / 2;
            });
        }
    }
}

// Bad values are refused as the other options' are, with status 2.
TEST(FilterOptions, BadValuesAreRefusedInOneLine) {
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"--filter blur", "torulux: --filter: expected none, scanlines or crt, got 'blur'\n"},
        {"--filter ''", "torulux: --filter: expected none, scanlines or crt, got ''\n"},
        {"--gamma 0.2",
         "torulux: --gamma: expected a number from 0.25 to 4 with at most two decimal places, got '0.2'\n"},
        {"--gamma 1.005",
         "torulux: --gamma: expected a number from 0.25 to 4 with at most two decimal places, got '1.005'\n"},
        {"--brightness 101", "torulux: --brightness: expected a whole number from -100 to 100, got '101'\n"},
        {"--contrast x", "torulux: --contrast: expected a whole number from -100 to 100, got 'x'\n"},
        {"--set filter=tv", "torulux: --set filter: expected none, scanlines or crt, got 'tv'\n"},
        {"--set gamma=5",
         "torulux: --set gamma: expected a number from 0.25 to 4 with at most two decimal places, got '5'\n"},
    };
    hostile::TempDir dir("filter-options");
    for (const auto& c : cases) {
        const hostile::Run r = hostile::shell(dir.path, demo + "--no-config --headless --frames 1 " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, std::string(c.err) + "Try 'torulux --help'.\n") << c.args;
    }
    EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{});
}

// The four keys go into the settings file and come back from it; a bad value there is a warning.
TEST(FilterSettings, SavedAndReadBack) {
    hostile::TempDir dir("filter-settings");
    const std::string env = "XDG_CONFIG_HOME=" + hostile::quote((dir / "config").string()) + " ";
    hostile::Run r =
        hostile::shell(dir.path, env + demo + "--save-config --filter crt --gamma 1.25 --brightness -5 --contrast 10");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = (dir / "config/torulux/torulux.conf").string();
    const std::string text = Read(file);
    for (const char* line : {"\nfilter = crt\n", "\ngamma = 1.25\n", "\nbrightness = -5\n", "\ncontrast = 10\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    r = hostile::shell(dir.path, env + demo + "--print-config");
    EXPECT_EQ(r.err, "");
    for (const std::string key : {"filter = crt", "gamma = 1.25", "brightness = -5", "contrast = 10"})
        EXPECT_NE(r.out.find(key + "  # " + file + ":"), std::string::npos) << key << "\n" << r.out;
    std::ofstream(file) << "filter = fuzzy\ngamma = 1\n";
    r = hostile::shell(dir.path, env + demo + "--print-config");
    EXPECT_EQ(r.err, "torulux: warning: the settings file '" + file +
                         "' line 1: filter: expected none, scanlines or crt, got 'fuzzy'; the default is used\n");
    EXPECT_NE(r.out.find("filter = none  # default\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("gamma = 1  # " + file + ":2\n"), std::string::npos) << r.out;
}

// The pictures each filter makes, as a lossless video at two scales decodes them: the digest
// of every decoded frame's RGB bytes in turn. The program made them; any change to a filter's
// arithmetic, to where its rows fall or to which videos carry it changes one.
TEST(FilterPictures, LosslessVideosAtTwoScalesMatchTheirReferences) {
    const struct {
        const char* options;
        int scale;
        uint64_t digest;
    } cases[] = {
        {"", 1, 0xea90d5d98d14b30b},
        {"--filter scanlines", 1, 0xea90d5d98d14b30b},  // the same: at scale 1 there is no room for a dark row
        {"", 2, 0x724f0e685518f735},
        {"--filter none", 2, 0x724f0e685518f735},  // the same as no option
        {"--filter scanlines", 2, 0x1eed2955db12dd85},
        {"--filter scanlines", 3, 0x5a7c3ae07f53b5ed},
        {"--filter crt", 2, 0x3b6b2417bf42e76b},
        {"--filter crt", 3, 0x62a2eeb2e83a599b},
        {"--gamma 1.5 --brightness 10 --contrast 20", 2, 0x381e2a2de5833e69},
        {"--filter crt --gamma 0.8 --contrast -30", 3, 0x59df8ef7f86351c9},
    };
    RunDir dir("filter-pictures");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " --record-scale " + std::to_string(c.scale));
        const hostile::Run r =
            hostile::shell(dir.path, demo + "--no-config --headless --mode 3 --frames 12 " + c.options +
                                         " --record-scale " + std::to_string(c.scale) + " --record run.mkv");
        ASSERT_EQ(r.status, 0) << r.err;
        Video v;
        std::string why;
        ASSERT_TRUE(ReadVideo((dir / "run.mkv").string(), &v, &why)) << why;
        ASSERT_EQ(v.frames.size(), 12u);
        ASSERT_EQ(v.width, 320 * c.scale);
        uint64_t h = platform::fnv1a64_basis;
        for (const auto& f : v.frames) h = platform::fnv1a64(f.data(), f.size(), h);
        EXPECT_EQ(h, c.digest) << std::hex << "0x" << h;
        fs::remove(dir / "run.mkv");
    }
}

// Under every filter the dumps and the GIF and WebP recordings are byte for byte those of the
// run without one, and a video in 5x6 blocks decodes to the same frames.
TEST(FilterPictures, NeverInFramesDumpsGifWebpOrVideosWithoutRecordScale) {
    RunDir dir("filter-never");
    auto run = [&dir](const std::string& options, const std::string& tag) {
        for (const char* ext : {"gif", "webp", "mkv"}) {
            const hostile::Run r =
                hostile::shell(dir.path, demo + "--no-config --headless --mode 5 --frames 20 " + options + " --dump " +
                                             tag + "-" + ext + " --record " + tag + "." + ext);
            EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
        }
    };
    run("", "plain");
    const char* filtered[] = {"--filter scanlines", "--filter crt", "--gamma 2 --brightness 30 --contrast -40",
                              "--filter crt --gamma 0.5"};
    for (size_t i = 0; i < std::size(filtered); i++) {
        const std::string tag = "f" + std::to_string(i);
        run(filtered[i], tag);
        EXPECT_TRUE(Read(dir / (tag + ".gif")) == Read(dir / "plain.gif")) << filtered[i];
        EXPECT_TRUE(Read(dir / (tag + ".webp")) == Read(dir / "plain.webp")) << filtered[i];
        EXPECT_TRUE(Decoded(dir / (tag + ".mkv")) == Decoded(dir / "plain.mkv")) << filtered[i];
        for (const char* ext : {"gif", "webp", "mkv"}) {
            const std::vector<std::string> frames = hostile::listing(dir / (std::string("plain-") + ext));
            ASSERT_EQ(frames.size(), 20u);
            EXPECT_EQ(hostile::listing(dir / (tag + "-" + ext)), frames);
            for (const std::string& f : frames)
                ASSERT_TRUE(Read(dir / (tag + "-" + ext) / f) == Read(dir / (std::string("plain-") + ext) / f))
                    << filtered[i] << " " << ext << " " << f;
        }
    }
}
