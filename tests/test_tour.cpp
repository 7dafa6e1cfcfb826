// test_tour.cpp — the tour headless: its dump is the four scenes' attract runs one after
// another, frame for frame, its recording the same frames with a fade between scenes, and the
// options that cannot go with it are refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/hostile.h"
#include "support/platform_images.h"
#include "support/scene_run.h"

namespace fs = std::filesystem;
using hostile::quote;

namespace {

const char* const scenes[] = {"shadow", "bump", "bsp", "frustum"};
constexpr size_t fade_frames = 2 * 21 - 1;  // out to black and in again

int Status(const std::string& cmd) {
    const int w = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

// A separate headless run of a scene by its attract script, dumped into dir.
void DumpScene(const char* scene, const fs::path& dir) {
    const KeyFile k = ReadKeyFile(std::string(SOURCE_DIR "/data/attract/") + scene + ".keys");
    ASSERT_EQ(Status(quote(DEMO_EXE) + " --headless --scene " + scene + " --frames " + std::to_string(k.frames) +
                     " --keys " + quote(k.keys) + " --dump " + quote(dir.string())),
              0)
        << scene;
}

std::vector<uint8_t> Shown(const fs::path& png) {
    IndexedPng p;
    EXPECT_TRUE(ReadIndexedPng(png.string(), &p)) << png;
    std::vector<uint8_t> dac(768);
    for (size_t i = 0; i < p.palette.size() && i < 768; i++) dac[i] = p.palette[i] >> 2;
    return ThroughDac(p.pixels.data(), dac.data());
}

uint64_t Sum(const std::vector<uint8_t>& rgb) {
    uint64_t s = 0;
    for (uint8_t b : rgb) s += b;
    return s;
}

TEST(Tour, HeadlessIsTheFourAttractRunsInOrderWithFadesInTheRecording) {
    hostile::TempDir dir("tour");
    ASSERT_EQ(Status(quote(DEMO_EXE) + " --tour --headless --dump " + quote((dir / "tour").string()) + " --record " +
                     quote((dir / "tour.webp").string())),
              0);
    // The dump: the scenes' frames numbered on, byte for byte those of the separate runs.
    std::vector<std::vector<fs::path>> parts;
    size_t at = 0;
    for (const char* scene : scenes) {
        DumpScene(scene, dir / scene);
        parts.emplace_back();
        for (const std::string& name : hostile::listing(dir / scene)) {
            char tour_name[32];
            std::snprintf(tour_name, sizeof tour_name, "frame-%05zu.png", at++);
            EXPECT_EQ(hostile::slurp(dir / scene / name), hostile::slurp(dir / "tour" / tour_name))
                << scene << " " << name << " as " << tour_name;
            parts.back().push_back(dir / scene / name);
        }
    }
    EXPECT_EQ(hostile::listing(dir / "tour").size(), at);

    // The recording: each scene's pictures, and between two scenes the fade, darker to black
    // and lighter again. A picture that repeats is one frame of the recording.
    WebpPlayback play;
    ASSERT_TRUE(PlayWebp((dir / "tour.webp").string(), &play));
    std::vector<std::vector<uint8_t>> got;
    for (auto& c : play.canvases)
        if (got.empty() || got.back() != c) got.push_back(std::move(c));
    size_t g = 0;
    for (size_t p = 0; p < parts.size(); p++) {
        // A scene's pictures, less the black ones it starts with after a fade (they are the
        // black of the fade).
        std::vector<std::vector<uint8_t>> want;
        for (const fs::path& png : parts[p]) {
            std::vector<uint8_t> rgb = Shown(png);
            if ((p > 0 && want.empty() && Sum(rgb) == 0) || (!want.empty() && rgb == want.back())) continue;
            want.push_back(std::move(rgb));
        }
        ASSERT_FALSE(want.empty()) << scenes[p];
        if (p > 0) {
            // Up to the scene's first picture; a fade step as dark as the one before is the
            // same picture, one frame.
            const std::vector<uint8_t>& first = want[0];
            uint64_t last = Sum(got[g - 1]);
            bool black = false;
            size_t steps = 0;
            for (; g < got.size() && got[g] != first; g++, steps++) {
                const uint64_t sum = Sum(got[g]);
                EXPECT_TRUE(black ? sum >= last : sum <= last) << "fade step " << steps << " before " << scenes[p];
                black = black || sum == 0;
                last = sum;
            }
            EXPECT_TRUE(black) << "before " << scenes[p];
            EXPECT_LE(steps, fade_frames) << "before " << scenes[p];
            EXPECT_GE(steps, fade_frames - 4) << "before " << scenes[p];
        }
        for (size_t i = 0; i < want.size(); i++, g++) {
            ASSERT_LT(g, got.size()) << scenes[p];
            ASSERT_TRUE(got[g] == want[i]) << scenes[p] << " picture " << i << " is not recording frame " << g;
        }
    }
    EXPECT_EQ(g, got.size());
}

TEST(Tour, RefusesTheOptionsItsScriptsStandFor) {
    for (const char* other : {"--scene bsp", "--mode 2", "--keys up@0", "--frames 5", "--model cube", "--zbuffer"})
        for (const char* tour : {"--tour", "--kiosk"})
            EXPECT_EQ(Status(quote(DEMO_EXE) + " --headless " + tour + " " + other), 2) << tour << " " << other;
}

}  // namespace

// A window id is decimal or 0x hex from 1 to 0xffffffff, and the variable is read with --saver
// alone; a bad one is refused before anything opens, in the usual form, with status 2.
TEST(Tour, RefusesBadWindowIdsAndWhatCannotGoWithAGivenWindow) {
    const struct {
        const char* env;  // XSCREENSAVER_WINDOW's value, or null: unset
        const char* args;
        const char* says;
    } cases[] = {
        {nullptr, "--window-id 0",
         "--window-id: expected a window id, a whole number from 1 to 4294967295 or 0x1 "
         "to 0xffffffff, got '0'"},
        {nullptr, "--window-id 0x100000000", "got '0x100000000'"},
        {nullptr, "--window-id 4294967296", "got '4294967296'"},
        {nullptr, "--window-id 0x", "got '0x'"},
        {nullptr, "--window-id -5", "got '-5'"},
        {nullptr, "--window-id 12ab", "got '12ab'"},
        {nullptr, "--window-id 0x00000001F --headless", "--window-id draws in a given window; --headless cannot go"},
        {nullptr, "--window-id 4294967295 --fullscreen", "--fullscreen cannot go with it"},
        {nullptr, "--window-id 7 --scene bsp", "--window-id plays every scene by its own key script; --scene"},
        {nullptr, "--saver", "--saver: no window: XSCREENSAVER_WINDOW is not set and no --window-id is given"},
        {"junk", "--saver", "--saver: XSCREENSAVER_WINDOW: expected a window id"},
        {"0x1F", "--saver --kiosk", "--saver draws in a given window; --kiosk cannot go with it"},
        {"junk", "--window-id 0x1F --headless", "--headless cannot go with it"},  // the option wins
    };
    hostile::TempDir dir("saver");
    for (const auto& c : cases) {
        const std::string env =
            c.env ? std::string("XSCREENSAVER_WINDOW=") + quote(c.env) : "unset XSCREENSAVER_WINDOW;";
        const auto r = hostile::shell(dir.path, env + " " + quote(DEMO_EXE) + " " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // The variable changes nothing of a run without --saver.
    const auto r = hostile::shell(dir.path, "XSCREENSAVER_WINDOW=junk " + quote(DEMO_EXE) + " --headless --frames 2");
    EXPECT_EQ(r.status, 0) << r.err;
}
