// test_sessions.cpp — session files: the header --save-keys writes (scene, mode, model, the
// height page's digest) read back by --keys @FILE, which takes its options from it, refuses a
// conflicting one and warns of another height page; and the header's text read and written.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>

#include "demo/bringup.h"
#include "demo/model.h"
#include "demo/shadow.h"
#include "platform/session.h"
#include "platform/sessionfile.h"
#include "support/hostile.h"
#include "support/platform_images.h"

namespace fs = std::filesystem;
using hostile::quote;

namespace {

hostile::Run Demo(const hostile::TempDir& dir, const std::string& args) {
    return hostile::shell(dir.path, quote(DEMO_EXE) + " --headless " + args);
}

// Every frame of two dump folders, file for file.
void ExpectSameDumps(const fs::path& a, const fs::path& b, const std::string& what) {
    const auto names = hostile::listing(a);
    ASSERT_GT(names.size(), 10u) << what;
    ASSERT_EQ(names, hostile::listing(b)) << what;
    size_t differ = 0;
    for (const auto& n : names) differ += hostile::slurp(a / n) != hostile::slurp(b / n);
    EXPECT_EQ(differ, 0u) << what << ": frames that differ of " << names.size();
}

// A small OBJ file of a model: a pyramid with a square base.
const char* pyramid_obj =
    "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv 0 1.5 0\n"
    "f 1 2 3 4\nf 1 5 2\nf 2 5 3\nf 3 5 4\nf 4 5 1\n";

}  // namespace

// Each run saved with --save-keys replays with no option but --keys @FILE to the same frames;
// the key script alone (the header left out) would not.
TEST(SessionFile, ReplaysEveryRunWithoutItsOptions) {
    const struct {
        const char* options;
        const char* keys;
    } runs[] = {
        {"", "right@3-30,kpplus@12,up@20-40"},
        {"--mode 5", "left@0-50,kpminus@30"},
        {"--model duck", "up@2-40,tab@25"},
        {"--model pyramid.obj --mode 3", "right@0-60,ins@10-20"},
        {"--model pyramid.obj --mode 3 --texture tex.raw --perspective --zbuffer", "right@0-60,kpplus@30"},
        {"--scene bump", "left@2-30,up@10-45"},
        {"--scene bsp", "up@0-50,left@20-40"},
        {"--scene frustum", "right@5-55"},
    };
    for (const auto& r : runs) {
        hostile::TempDir dir("session-replay");
        hostile::put(dir / "pyramid.obj", pyramid_obj);
        std::string texture = hostile::slurp(fs::path(BINARY_DIR) / "height.raw");
        std::reverse(texture.begin(), texture.end());
        hostile::put(dir / "tex.raw", texture);
        const auto saved =
            Demo(dir, std::string(r.options) + " --frames 60 --keys " + r.keys + " --save-keys s.keys --dump live");
        ASSERT_EQ(saved.status, 0) << r.options << saved.err;
        const auto replay = Demo(dir, "--keys @s.keys --dump replay");
        ASSERT_EQ(replay.status, 0) << r.options << replay.err;
        EXPECT_EQ(replay.err, "") << r.options;
        ExpectSameDumps(dir / "live", dir / "replay", r.options);
        // The same presses as a bare key script give other frames: the header carries the run.
        if (r.options[0] == '\0') continue;
        hostile::put(dir / "bare.keys",
                     hostile::slurp(dir / "s.keys").substr(hostile::slurp(dir / "s.keys").find("\n# Key")));
        const auto bare = Demo(dir, "--keys @bare.keys --dump bare");
        ASSERT_EQ(bare.status, 0) << bare.err;
        size_t differ = 0;
        for (const auto& n : hostile::listing(dir / "live"))
            differ += hostile::slurp(dir / "live" / n) != hostile::slurp(dir / "bare" / n);
        EXPECT_GT(differ, 0u) << r.options;
    }
}

// An option of the command line that is not the session's is refused with one line and status
// 2; one the session agrees with, or one it leaves open (--frames), is taken.
TEST(SessionFile, RefusesAnOptionThatConflicts) {
    hostile::TempDir dir("session-conflict");
    hostile::put(dir / "pyramid.obj", pyramid_obj);
    ASSERT_EQ(Demo(dir, "--mode 3 --model duck --frames 20 --save-keys duck.keys").status, 0);
    ASSERT_EQ(Demo(dir, "--frames 20 --save-keys torus.keys").status, 0);
    ASSERT_EQ(Demo(dir, "--model pyramid.obj --frames 20 --save-keys obj.keys").status, 0);
    std::string page = hostile::slurp(fs::path(BINARY_DIR) / "height.raw");
    hostile::put(dir / "tex.raw", page);
    page[7] ^= 1;
    hostile::put(dir / "other.raw", page);
    ASSERT_EQ(Demo(dir, "--texture tex.raw --frames 20 --save-keys tex.keys").status, 0);
    fs::copy_file(dir / "pyramid.obj", dir / "moved.obj");
    hostile::put(dir / "other.obj", std::string(pyramid_obj) + "v 0 -1 0\nf 1 2 6\n");
    const struct {
        const char* args;
        const char* refusal;  // empty: taken
    } cases[] = {
        {"--keys @duck.keys --scene bump",
         "--scene bump conflicts with the session 'duck.keys', saved with --scene shadow"},
        {"--keys @duck.keys --mode 2", "--mode 2 conflicts with the session 'duck.keys', saved with --mode 3"},
        {"--keys @duck.keys --model cube",
         "--model cube conflicts with the session 'duck.keys', saved with --model duck"},
        {"--keys @torus.keys --model duck",
         "--model duck conflicts with the session 'torus.keys', saved with no --model"},
        {"--keys @obj.keys --model other.obj",
         "--model other.obj conflicts with the session 'obj.keys', saved with --model pyramid.obj"},
        {"--keys @duck.keys --scene shadow --mode 3 --model duck --frames 5", ""},
        {"--keys @obj.keys --model moved.obj", ""},
        {"--keys @tex.keys --texture other.raw",
         "--texture other.raw conflicts with the session 'tex.keys', saved with --texture tex.raw"},
        {"--keys @tex.keys --texture tex.raw --perspective", ""},
    };
    for (const auto& c : cases) {
        const auto run = Demo(dir, c.args);
        if (c.refusal[0] == '\0') {
            EXPECT_EQ(run.status, 0) << c.args << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 2) << c.args;
        const auto lines = hostile::lines(run.err);
        ASSERT_FALSE(lines.empty()) << c.args;
        EXPECT_NE(lines[0].find(c.refusal), std::string::npos) << c.args << ": " << run.err;
    }
}

// Another height page than the session's gives one warning line, and the run goes on; the same
// page gives none.
TEST(SessionFile, WarnsOfAnotherHeightPage) {
    hostile::TempDir dir("session-height");
    std::string page = hostile::slurp(fs::path(BINARY_DIR) / "height.raw");
    ASSERT_EQ(page.size(), 65536u);
    hostile::put(dir / "same.raw", page);
    page[1000] ^= 0x55;
    hostile::put(dir / "other.raw", page);
    ASSERT_EQ(Demo(dir, "--scene bump --frames 10 --height same.raw --save-keys s.keys").status, 0);
    const auto same = Demo(dir, "--keys @s.keys --height same.raw");
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err, "");
    const auto other = Demo(dir, "--keys @s.keys --height other.raw");
    EXPECT_EQ(other.status, 0) << other.err;
    const auto lines = hostile::lines(other.err);
    ASSERT_EQ(lines.size(), 1u) << other.err;
    EXPECT_NE(lines[0].find("warning: the height page 'other.raw'"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("'s.keys'"), std::string::npos) << lines[0];
}

// The header as written reads back as the same fields, and the key script after it as the same
// script a bare file of those items gives.
TEST(SessionFile, HeaderReadsBackAsWritten) {
    platform::SessionHeader h;
    h.present = true;
    h.scene = "shadow";
    h.mode = 4;
    h.model_file = "my models/odd\\name\n.obj";
    h.model_digest = 0x0123456789abcdefull;
    h.has_height = true;
    h.height_digest = platform::fnv1a64("a", 1);
    h.texture_file = "pictures/bricks\\ 2.png";
    h.texture_digest = 0xfedcba9876543210ull;
    h.perspective = h.zbuffer = true;
    EXPECT_EQ(h.height_digest, 0xaf63dc4c8601ec8cull);  // FNV-1a 64 of "a"
    const std::string items = "up@1-5\nesc@9\n";
    platform::SessionHeader back;
    std::string script, err;
    ASSERT_TRUE(platform::session_of_text(platform::session_header_text(h) + items, "s.keys", &back, &script, &err))
        << err;
    EXPECT_TRUE(back.present);
    EXPECT_EQ(back.scene, h.scene);
    EXPECT_EQ(back.mode, h.mode);
    EXPECT_EQ(back.model_file, h.model_file);
    EXPECT_EQ(back.model_digest, h.model_digest);
    EXPECT_EQ(back.height_digest, h.height_digest);
    EXPECT_EQ(back.texture_file, h.texture_file);
    EXPECT_EQ(back.texture_digest, h.texture_digest);
    EXPECT_TRUE(back.perspective);
    EXPECT_TRUE(back.zbuffer);
    EXPECT_EQ(script, "up@1-5,esc@9");
    // A bare key script is a session without a header.
    ASSERT_TRUE(platform::session_of_text(items, "k.keys", &back, &script, &err)) << err;
    EXPECT_FALSE(back.present);
    EXPECT_EQ(script, "up@1-5,esc@9");
}

// A header the program cannot take is refused as one line naming the file and the line.
TEST(SessionFile, RefusesABadHeader) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"# torulux session 2\nup@1\n", "session 's.keys' is of format '2'; this program reads format 1"},
        {"# torulux session 1\n#: colour red\n", "session 's.keys' line 2: unknown header field 'colour'"},
        {"# torulux session 1\n#: mode 7\n", "session 's.keys' line 2: expected a fill mode from 0 to 6 after 'mode'"},
        {"# torulux session 1\n#: scene bsp\n#: scene bsp\n", "session 's.keys' line 3: a second 'scene' line"},
        {"# torulux session 1\n#: model duck\n#: model-file fnv1a64:0000000000000000 a.obj\n",
         "session 's.keys' line 3: a second 'model-file' line"},
        {"# torulux session 1\n#: height fnv1a64:12\n", "session 's.keys' line 2: expected 'height fnv1a64:DIGEST'"},
        {"# torulux session 1\n#: texture a.png\n", "session 's.keys' line 2: expected 'texture fnv1a64:DIGEST PATH'"},
        {"# torulux session 1\n#: perspective yes\n", "session 's.keys' line 2: expected 'on' after 'perspective'"},
        {"# torulux session 1\n#: zbuffer on\n#: zbuffer on\n", "session 's.keys' line 3: a second 'zbuffer' line"},
        {"# torulux session 1\n#: scene \x1b[2J\n", "session 's.keys' line 2: expected a scene's name after 'scene'"},
        {"# torulux session 1\n#: scene bsp\nup@x\n", "key script 's.keys' line 3: bad key script item 'up@x'"},
    };
    for (const auto& c : cases) {
        platform::SessionHeader h;
        std::string script, err;
        EXPECT_FALSE(platform::session_of_text(c.text, "s.keys", &h, &script, &err)) << c.text;
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
}

namespace {

struct Kept {
    std::vector<uint8_t> rgb;  // the frame through its DAC
    int64_t tick, index;
};

// The lit-model scene for 60 passes under keys whose release waits last ticks of their own (so
// ticks and passes part), every frame kept, the dump and the recording of config made too.
std::vector<Kept> RunRanged(platform::Config config) {
    static const std::string page = hostile::slurp(fs::path(BINARY_DIR) / "height.raw");
    std::vector<Kept> kept;
    config.frames = 60;
    config.keys = "kpplus@5-8,right@0-59,kpplus@20-24,kpminus@40";
    config.sinks.push_back(platform::frame_hook([&kept](const platform::PresentedFrame& f) {
        kept.push_back({ThroughDac(f.screen, f.dac), f.tick, f.index});
    }));
    std::string error;
    start_fillmode = 0;
    light_source = {0, 0, 0};  // as a fresh program starts the scene
    light_source_ang = {0, 0, 0};
    EXPECT_TRUE(RunScene(*FindScene("shadow"), config, &error, reinterpret_cast<const uint8_t*>(page.data()))) << error;
    return kept;
}

}  // namespace

// --from and --to keep exactly the frames of the range in the dump and in each recording
// format, whichever way the ends are given; a recording's last frame lasts until the next.
TEST(FrameRange, DumpsAndRecordingsHoldTheRangeAlone) {
    const struct {
        const char *from, *to;
        double from_s, to_s;  // the same ends as seconds; -1: by pass
        int64_t first, last;  // the same as passes; -1: open
    } cases[] = {
        {"10", "29", -1, -1, 10, 29}, {"0.5s", "1s", 0.5, 1.0, -1, -1}, {"0.2s", "40", 0.2, -1, -1, 40},
        {"45", "", -1, -1, 45, -1},   {"", "0.25s", -1, 0.25, -1, -1},
    };
    for (const auto& c : cases) {
        hostile::TempDir dir("range");
        platform::Config config;
        ASSERT_TRUE(!c.from[0] || platform::parse_range_end(c.from, &config.range.from)) << c.from;
        ASSERT_TRUE(!c.to[0] || platform::parse_range_end(c.to, &config.range.to)) << c.to;
        config.dump_dir = (dir / "dump").string();
        config.record_path = (dir / "range.gif").string();
        const std::vector<Kept> all = RunRanged(config);
        config.dump_dir.clear();
        config.record_path = (dir / "range.webp").string();
        RunRanged(config);
        // What the range holds, worked out from the frames' passes and times.
        std::vector<const Kept*> want;
        int64_t end_tick = all.back().tick + 1;
        for (const Kept& k : all) {
            const double t = k.tick / 70.0;
            const bool in = (c.from_s < 0 || t >= c.from_s - 1e-9) && (c.to_s < 0 || t < c.to_s - 1e-9) &&
                            (c.first < 0 || k.index >= c.first) && (c.last < 0 || k.index <= c.last);
            if (in)
                want.push_back(&k);
            else if (!want.empty() && end_tick == all.back().tick + 1)
                end_tick = k.tick;
        }
        ASSERT_GT(want.size(), 3u) << c.from << " " << c.to;
        ASSERT_LT(want.size(), all.size()) << c.from << " " << c.to;
        std::vector<std::string> names;
        for (const Kept* k : want) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(k->index));
            names.push_back(name);
            IndexedPng png;
            ASSERT_TRUE(ReadIndexedPng((dir / "dump" / name).string(), &png)) << name;
        }
        EXPECT_EQ(hostile::listing(dir / "dump"), names) << c.from << " " << c.to;
        // Each picture of a recording is a frame of the range, in order, from its first to its last.
        // (A GIF may fold a frame too short for its hundredths into the next.)
        auto check = [&](const std::vector<std::vector<uint8_t>>& canvases, const char* what) {
            ASSERT_FALSE(canvases.empty()) << what;
            size_t at = 0;
            for (const auto& canvas : canvases) {
                while (at < want.size() && want[at]->rgb != canvas) at++;
                ASSERT_LT(at, want.size())
                    << what << " " << c.from << " " << c.to << ": a picture that is no frame of the range";
            }
            if (what == std::string("webp")) {
                EXPECT_TRUE(canvases.front() == want.front()->rgb) << what << " " << c.from << " " << c.to;
            }
            EXPECT_TRUE(canvases.back() == want.back()->rgb) << what << " " << c.from << " " << c.to;
        };
        GifPlayback gif;
        ASSERT_TRUE(PlayGif((dir / "range.gif").string(), &gif));
        check(gif.canvases, "gif");
        WebpPlayback webp;
        ASSERT_TRUE(PlayWebp((dir / "range.webp").string(), &webp));
        check(webp.canvases, "webp");
        int64_t ms = 0, cs = 0;
        for (int d : webp.durations_ms) ms += d;
        for (int d : gif.delays_cs) cs += d;
        const double seconds = (end_tick - want.front()->tick) / 70.0;
        EXPECT_NEAR(ms / 1000.0, seconds, 0.0015) << c.from << " " << c.to;
        EXPECT_NEAR(cs / 100.0, seconds, 0.025) << c.from << " " << c.to;
    }
}

// The ends the options take, and those they refuse.
TEST(FrameRange, EndsAsPassesOrSeconds) {
    const struct {
        const char* text;
        int64_t pass, us;  // -2: refused
    } cases[] = {
        {"0", 0, -1},   {"140", 140, -1}, {"2s", -1, 2000000}, {"1.5s", -1, 1500000},  {"0.000001s", -1, 1},
        {"007", 7, -1}, {"1.s", -2, -2},  {".5s", -2, -2},     {"1.0000001s", -2, -2}, {"-1", -2, -2},
        {"s", -2, -2},  {"2 s", -2, -2},  {"1e3", -2, -2},     {"", -2, -2},           {"1000000001s", -2, -2},
    };
    for (const auto& c : cases) {
        platform::RangeEnd e;
        const bool ok = platform::parse_range_end(c.text, &e);
        EXPECT_EQ(ok, c.pass != -2) << c.text;
        if (!ok) continue;
        EXPECT_EQ(e.pass, c.pass) << c.text;
        EXPECT_EQ(e.us, c.us) << c.text;
    }
}
