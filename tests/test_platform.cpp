// test_platform.cpp — the machine beneath the engine: key scripts, PNG dumps, the GIF
// recording's timing and pictures, and frames through the DAC as 32-bit pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "demo/bringup.h"
#include "engine/general/general.h"
#include "engine/system/system.h"
#include "platform/keyscript.h"
#include "platform/media.h"
#include "platform/session.h"
#include "support/platform_images.h"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test processes running at once apart. Leftovers under that path
// are removed and nothing is created, so the caller may use it as a directory or as a file.
fs::path TempDir(const char* name) {
    fs::path p = fs::temp_directory_path() / (std::to_string(getpid()) + "-" + name);
    fs::remove_all(p);
    return p;
}

// Both vectors own copies of the frame's bytes, so a Shown stays valid after the hook has returned
// and the session has ended.
struct Shown {
    int64_t tick;
    std::vector<uint8_t> pixels, dac;
};

// A session of a frame loop whose passes draw what draw(k) returns; extra(k) kbwait polls
// follow pass k. Returns what each pass presented.
template <class Draw, class Extra>
std::vector<Shown> RunLoop(platform::Config config, int passes, Draw draw, Extra extra) {
    // Twice 64K, so a 64K boundary falls inside wherever the vector lands. Static, because
    // d_buffer still points into it after the return.
    static std::vector<uint8_t> block(131072);
    d_buffer = align_64k(block.data());
    std::vector<Shown> shown;
    // The config came by value, so the hook joins this run's copy only. It writes to a local
    // vector by reference and must not be called once RunLoop has returned.
    config.sinks.push_back(platform::frame_hook([&](const platform::PresentedFrame& f) {
        shown.push_back({f.tick, {f.screen, f.screen + 64000}, {f.dac, f.dac + 768}});
    }));
    // An ASSERT here would not compile, as its bare return does not fit a function returning a
    // vector. A failed start is recorded and the loop still runs.
    EXPECT_TRUE(platform::start(config, nullptr));
    initgraphics();
    for (int k = 0; k < passes; k++) {
        vsync();
        // Drawing comes before dbuffer, so both the pixels and any palette set by pass k are in
        // place when its picture is handed over.
        draw(k);
        dbuffer();
        // The polls come after the picture, so they lengthen the time frame k stays on show. The
        // GIF timing test counts one tick for each.
        for (int e = extra(k); e > 0; e--) kbwait();
    }
    inittext();
    // Callers open the dump or the GIF as soon as this returns, so the session has to be stopped
    // first.
    platform::stop();
    return shown;
}

}  // namespace

// A make is the key's code and a release is the code with bit 7 set, sent on the tick after the
// last one held. A range includes both ends: up@2-5 gives 0x48 at tick 2 and 0xC8 at tick 6.
TEST(KeyScript, ItemsBecomeMakeAndReleaseBytesInTickOrder) {
    struct Case {
        const char* script;
        std::vector<platform::KeyEvent> events;
    };
    // Where one key is released on the tick another is pressed, the release comes first: left@0,
    // right@1 gives 0xCB and then 0x4D, both at tick 1. Items may stand in any tick order, and
    // spaces around them are ignored.
    const Case cases[] = {
        {"", {}},
        {"esc@3", {{3, 0x01}, {4, 0x81}}},
        {"up@2-5", {{2, 0x48}, {6, 0xC8}}},
        {" left@0 , right@1", {{0, 0x4B}, {1, 0xCB}, {1, 0x4D}, {2, 0xCD}}},
        {"ins@4,del@4", {{4, 0x52}, {4, 0x53}, {5, 0xD2}, {5, 0xD3}}},
        {"kpplus@1,kpminus@0", {{0, 0x4A}, {1, 0xCA}, {1, 0x4E}, {2, 0xCE}}},
        // Items of one key that overlap or touch make one held run: one make, one release.
        {"down@1,down@2", {{1, 0x50}, {3, 0xD0}}},
        {"right@10-100,right@30-50", {{10, 0x4D}, {101, 0xCD}}},
        {"up@5-9,up@2-6,up@9", {{2, 0x48}, {10, 0xC8}}},
        {"esc@4,esc@4", {{4, 0x01}, {5, 0x81}}},
        {"up@1,up@3", {{1, 0x48}, {2, 0xC8}, {3, 0x48}, {4, 0xC8}}},
        {"left@0-3,up@1,left@2-5", {{0, 0x4B}, {1, 0x48}, {2, 0xC8}, {6, 0xCB}}},
        {"0x1c@7", {{7, 0x1C}, {8, 0x9C}}},
        {"0X7F@0-0", {{0, 0x7F}, {1, 0xFF}}},
    };
    for (const Case& c : cases) {
        std::vector<platform::KeyEvent> got;
        std::string err;
        ASSERT_TRUE(platform::parse_key_script(c.script, &got, &err)) << c.script << ": " << err;
        // Stops the test on a length mismatch, as the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.events.size()) << c.script;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].tick, c.events[i].tick) << c.script << " #" << i;
            EXPECT_EQ(got[i].byte, c.events[i].byte) << c.script << " #" << i;
        }
    }
}

TEST(KeyScript, BadItemsAreRefusedByName) {
    // Key codes end at 0x7F, because bit 7 marks a release. An empty item between commas or after
    // the last one is refused, although a wholly empty script is accepted above. The last tick is
    // far beyond 32 bits.
    for (const char* bad : {"esc", "esc@", "@3", "escape@1", "up@-1", "up@5-3", "up@1-", "up@x", "0x80@1", "0x100@1",
                            "0xg@1", "up@1,,down@2", "up@1,", "up@1.5", "up@99999999999999"}) {
        std::string err;
        EXPECT_FALSE(platform::parse_key_script(bad, &err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
}

TEST(Dump, EachPassWritesAnIndexedPngWithTheDacOfThatMoment) {
    fs::path dir = TempDir("dump");
    platform::Config config;
    config.dump_dir = dir.string();
    uint8_t pal[768];
    auto shown = RunLoop(
        config, 4,
        [&](int k) {
            // The shift of 40 per pass makes all four pictures differ, so a file written from the
            // wrong pass would show. Pixel 0, for example, is 0, 40, 80 and 120.
            for (int i = 0; i < 64000; i++) d_buffer[i] = static_cast<uint8_t>(i % 320 + k * 40 + i / 320);
            for (int i = 0; i < 768; i++) pal[i] = static_cast<uint8_t>(i * (k + 1) + k);
            Set_Palette(pal);  // bits above the sixth are the DAC's to drop
        },
        [](int) { return 0; });
    ASSERT_EQ(shown.size(), 4u);
    for (int k = 0; k < 4; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", k);
        IndexedPng png;
        ASSERT_TRUE(ReadIndexedPng((dir / name).string(), &png)) << name;
        EXPECT_EQ(png.width, 320);
        EXPECT_EQ(png.height, 200);
        EXPECT_EQ(png.bit_depth, 8);
        EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
        // Pixels 5/6 as wide as tall: 6 across to every 5 down.
        EXPECT_EQ(png.phys_x, 6u);
        EXPECT_EQ(png.phys_y, 5u);
        EXPECT_EQ(png.phys_unit, PNG_RESOLUTION_UNKNOWN);
        EXPECT_EQ(png.pixels, shown[k].pixels) << name;
        ASSERT_EQ(png.palette.size(), 768u);
        for (int i = 0; i < 768; i++) {
            uint8_t v = shown[k].dac[i];
            // This also proves that the presented DAC holds six-bit values: a component of 64
            // would give 260 on the right, which no palette byte can equal.
            ASSERT_EQ(png.palette[i], (v << 2) | (v >> 4)) << name << " entry " << i / 3;
        }
    }
    // Four passes number their files 0 to 3, so leaving graphics and stopping the session must not
    // write another.
    EXPECT_FALSE(fs::exists(dir / "frame-00004.png"));
    fs::remove_all(dir);
}

TEST(Record, GifKeepsRealTimeWithNoDelayUnderTwoHundredths) {
    // Randomised: frames that change or repeat, passes stretched by release-wait polls.
    for (int seed = 1; seed <= 6; seed++) {
        // Seeded by the loop counter, so a failing seed reported in a message can be run again
        // with the same frames.
        std::mt19937 rng(seed);
        fs::path gif = TempDir("rec.gif");
        platform::Config config;
        config.record_path = gif.string();
        int passes = 30 + static_cast<int>(rng() % 90);
        std::vector<int> extra(passes), colour(passes);
        for (int k = 0; k < passes; k++) {
            extra[k] = rng() % 4 == 0 ? static_cast<int>(rng() % 4) : 0;
            // About a third of the passes repeat the colour before them, giving pictures that stay
            // unchanged over several ticks. Pass 0 has no predecessor and always draws its own.
            colour[k] = rng() % 3 == 0 && k > 0 ? colour[k - 1] : static_cast<int>(rng() % 200);
        }
        uint8_t pal[768];
        auto shown = RunLoop(
            config, passes,
            [&](int k) {
                for (int i = 0; i < 64000; i++) d_buffer[i] = static_cast<uint8_t>(i % 7 == 0 ? colour[k] : 0);
                if (k == passes / 2) {  // one palette change midway
                    for (int i = 0; i < 768; i++) pal[i] = static_cast<uint8_t>(63 - i % 64);
                    Set_Palette(pal);
                }
            },
            [&](int k) { return extra[k]; });
        GifPlayback play;
        ASSERT_TRUE(PlayGif(gif.string(), &play)) << seed;
        EXPECT_EQ(play.width, 320);
        EXPECT_EQ(play.height, 200);
        ASSERT_FALSE(play.delays_cs.empty());
        // Ticks of 1/70 second to hundredths, with the 35 rounding to nearest: ticks 1, 2, 3 and 7
        // become 1, 3, 4 and 10.
        auto cs = [](int64_t tick) { return (tick * 100 + 35) / 70; };
        // The last frame stays up for its own tick plus the polls that followed it, so the run
        // ends there and not at the last presentation.
        int64_t end_tick = shown.back().tick + extra.back() + 1;
        int64_t at = 0;
        for (size_t i = 0; i < play.delays_cs.size(); i++) {
            EXPECT_GE(play.delays_cs[i], 2) << "seed " << seed << " image " << i;
            // The image on show from `at` is a frame presented in its interval.
            bool found = false;
            // One tick lasts less than two hundredths, so an image may stand for several presented
            // frames. It is enough that one of those in its interval matches, compared as colours
            // after the DAC and not as palette indices.
            for (const Shown& s : shown)
                if (cs(s.tick) >= at && cs(s.tick) < at + play.delays_cs[i] &&
                    ThroughDac(s.pixels.data(), s.dac.data()) == play.canvases[i])
                    found = true;
            EXPECT_TRUE(found) << "seed " << seed << " image " << i;
            at += play.delays_cs[i];
        }
        // Only the end time is rounded here, so rounding errors must not add up over the images.
        // Seventy one-tick frames each rounded to 1 would give 70 where 100 is due.
        EXPECT_EQ(at, cs(end_tick) - cs(0)) << seed;  // the whole run, at real speed
        // A last frame too short for an image of its own must still be what the recording ends on.
        EXPECT_EQ(play.canvases.back(), ThroughDac(shown.back().pixels.data(), shown.back().dac.data()));
        fs::remove(gif);
    }
}

TEST(Record, SecondOfChangingFramesPlaysAsOneSecond) {
    fs::path gif = TempDir("second.gif");
    platform::Config config;
    config.record_path = gif.string();
    // Each pass writes the next pixel of the top row. Seventy passes without extra polls take 70
    // ticks, which is one second.
    RunLoop(
        config, 70, [](int k) { d_buffer[k] = 1; }, [](int) { return 0; });
    GifPlayback play;
    ASSERT_TRUE(PlayGif(gif.string(), &play));
    int total = 0;
    for (size_t i = 0; i < play.delays_cs.size(); i++) {
        // Ticks 0, 2, 4, 6 and 8 round to 0, 3, 6, 9 and 11 hundredths, so a merged pair lasts 3
        // or 2.
        int d = play.delays_cs[i];
        total += d;
        // 70 Hz is too fast for GIF: pairs of frames merge; a last one-hundredth joins the end.
        EXPECT_TRUE(d == 2 || d == 3 || (d == 4 && i + 1 == play.delays_cs.size())) << i << ": " << d;
    }
    EXPECT_EQ(total, 100);
    fs::remove(gif);
}

TEST(Record, StillPictureIsOneImage) {
    fs::path gif = TempDir("still.gif");
    platform::Config config;
    config.record_path = gif.string();
    // Every pass writes the same value to the same pixel, so 140 ticks must only lengthen the
    // first image, to two seconds or 200 hundredths.
    RunLoop(
        config, 140, [](int) { d_buffer[100] = 9; }, [](int) { return 0; });
    GifPlayback play;
    ASSERT_TRUE(PlayGif(gif.string(), &play));
    ASSERT_EQ(play.delays_cs.size(), 1u);
    EXPECT_EQ(play.delays_cs[0], 200);
    fs::remove(gif);
}

TEST(Record, PaletteThatChangesAndChangesBackPlaysInItsColours) {
    // Each return to the file's own colours drops the local table the frame before carried.
    fs::path gif = TempDir("back.gif");
    platform::Config config;
    config.record_path = gif.string();
    uint8_t first[768], other[768];
    for (int i = 0; i < 768; i++) {
        first[i] = static_cast<uint8_t>(i * 7 % 64);
        other[i] = static_cast<uint8_t>(63 - i % 64);
    }
    auto shown = RunLoop(
        config, 24,
        [&](int k) {
            // The rows run through 200 neighbouring entries and move on by one each pass, so every
            // frame differs from the last and shows much of the palette.
            for (int i = 0; i < 64000; i++) d_buffer[i] = static_cast<uint8_t>(i / 320 + k);
            Set_Palette(k / 3 % 2 ? other : first);  // three passes each, back and forth
        },
        [](int) { return 0; });
    ASSERT_EQ(shown.size(), 24u);
    GifPlayback play;
    ASSERT_TRUE(PlayGif(gif.string(), &play));
    // Twenty-four passes make eight palette runs of three ticks. Each run lasts about four
    // hundredths, long enough that none may be merged away.
    ASSERT_GE(play.canvases.size(), 8u);
    size_t next = 0;  // every image is one of the frames presented, in order
    for (size_t i = 0; i < play.canvases.size(); i++) {
        // The index only moves forward, so an image out of order, or one mixing two palettes, runs
        // off the end and fails below. The bound is tested before the frame is read.
        while (next < shown.size() && ThroughDac(shown[next].pixels.data(), shown[next].dac.data()) != play.canvases[i])
            next++;
        ASSERT_LT(next, shown.size()) << "image " << i;
    }
    EXPECT_EQ(play.canvases.back(), ThroughDac(shown.back().pixels.data(), shown.back().dac.data()));
    fs::remove(gif);
}

namespace {

// A random frame and DAC; the DAC keeps 6 bits, but every byte value is tried as well.
void RandomFrame(std::mt19937& rng, std::vector<uint8_t>& screen, std::vector<uint8_t>& dac, bool six_bit) {
    screen.resize(64000);
    dac.resize(768);
    for (auto& p : screen) p = static_cast<uint8_t>(rng());
    for (auto& c : dac) c = static_cast<uint8_t>(six_bit ? rng() % 64 : rng());
}

}  // namespace

TEST(Present, FastColoursAgreeWithThePlainFormAtEveryPitch) {
    std::mt19937 rng(7);
    // Converted pixels carry 0xFF in their top byte, as the next test requires, so this value
    // cannot be mistaken for one.
    const uint32_t untouched = 0x12345678u;
    for (int round = 0; round < 24; round++) {
        std::vector<uint8_t> screen, dac;
        RandomFrame(rng, screen, dac, round % 3 != 2);
        // Entry 255 starts at byte 765 of the 768, where a lookup that fetched four bytes at once
        // would pass the end of the DAC.
        if (round == 0) std::fill(screen.begin(), screen.end(), 255);  // the last entry everywhere
        // The pitch counts pixels, not bytes. The first twelve rounds have rows back to back, the
        // later ones up to 63 spare pixels after each row.
        const int pitch = round < 12 ? 320 : 320 + static_cast<int>(rng() % 64);
        std::vector<uint32_t> fast(pitch * 200 + 16, untouched), plain(fast);
        platform::dac_to_argb(screen.data(), dac.data(), fast.data(), pitch);
        platform::dac_to_argb_plain(screen.data(), dac.data(), plain.data(), pitch);
        ASSERT_EQ(fast, plain) << "round " << round << " pitch " << pitch;
        // Equality alone would accept both forms overwriting the padding alike, so the gap after
        // each row and the 16 pixels after the frame are checked on their own.
        for (int y = 0; y < 200; y++)
            for (int x = 320; x < pitch; x++) ASSERT_EQ(fast[y * pitch + x], untouched) << "past row " << y;
        for (int i = pitch * 200; i < pitch * 200 + 16; i++) ASSERT_EQ(fast[i], untouched) << "past the frame";
    }
}

TEST(Present, SixBitComponentsWidenByTheirTopBits) {
    // (v << 2) | (v >> 4): 0 stays black, 63 is full, and the top two bits fill the bottom.
    const struct {
        uint8_t v, wide;
    } worked[] = {{0, 0},    {1, 4},    {3, 12},   {15, 60},  {16, 65}, {31, 125},
                  {32, 130}, {47, 190}, {48, 195}, {62, 251}, {63, 255}};
    std::vector<uint8_t> screen(64000), dac(768);
    int n = 0;
    for (const auto& w : worked) {
        // Entry n is red v, entry n+1 green v, entry n+2 blue v: the channels land in their bytes.
        for (int c = 0; c < 3; c++) dac[(n + c) * 3 + c] = w.v;
        n += 3;
    }
    for (int i = 0; i < 64000; i++) screen[i] = static_cast<uint8_t>(i % n);
    std::vector<uint32_t> out(64000);
    // No pitch is given, and the output has room for exactly 64000 pixels, so the default must
    // place rows back to back.
    platform::dac_to_argb(screen.data(), dac.data(), out.data());
    for (int i = 0; i < 64000; i++) {
        // Eleven values make n 33, a multiple of 3, so i % 3 names the channel even after
        // wrapping. Pixel 40 shows entry 7: value 3 in green, widened to 12, giving 0xFF000C00.
        const auto& w = worked[i % n / 3];
        ASSERT_EQ(out[i], 0xFF000000u | uint32_t(w.wide) << (16 - 8 * (i % 3)))
            << "pixel " << i << " value " << int(w.v);
    }
    for (int v = 0; v < 64; v++) ASSERT_EQ(platform::dac_to_8bit(static_cast<uint8_t>(v)), (v << 2) | (v >> 4));
}

TEST(Png, ReadBackAsRgbaOrRefusedByName) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("png-" + std::to_string(getpid()));
    // The PNG writer is called directly here, without a session, so the directory is made first.
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> screen(64000), dac(768);
    for (int i = 0; i < 64000; i++) screen[i] = static_cast<uint8_t>(i * 7 + i / 320);
    for (int i = 0; i < 768; i++) dac[i] = static_cast<uint8_t>((i * 13) % 64);
    const std::string frame = (dir / "frame.png").string();
    std::string err;
    ASSERT_TRUE(platform::write_png(frame, screen.data(), dac.data(), &err)) << err;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(platform::read_png_rgba(frame, &w, &h, &rgba, &err)) << err;
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    ASSERT_EQ(rgba.size(), 64000u * 4);
    for (int i = 0; i < 64000; i++) {
        const uint8_t* c = &dac[screen[i] * 3];
        ASSERT_EQ(rgba[i * 4], platform::dac_to_8bit(c[0])) << i;
        ASSERT_EQ(rgba[i * 4 + 1], platform::dac_to_8bit(c[1])) << i;
        ASSERT_EQ(rgba[i * 4 + 2], platform::dac_to_8bit(c[2])) << i;
        ASSERT_EQ(rgba[i * 4 + 3], 255) << i;
    }
    // Cut short, not a PNG at all, not there: one line naming the file, nothing read.
    std::string whole;
    {
        std::ifstream f(frame, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Half the file still begins with a valid signature and header, so the failure has to be found
    // further in. The temporary stream closes at the end of the statement, before the file is
    // read.
    std::ofstream(dir / "short.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(dir / "text.png") << "not a picture\n";
    for (const char* name : {"short.png", "text.png", "missing.png"}) {
        const std::string path = (dir / name).string();
        // Only the message is cleared. On the first refusal rgba still holds the picture read
        // above, so the reader itself has to empty it.
        err.clear();
        EXPECT_FALSE(platform::read_png_rgba(path, &w, &h, &rgba, &err)) << name;
        EXPECT_TRUE(rgba.empty()) << name;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
    std::filesystem::remove_all(dir);
}
