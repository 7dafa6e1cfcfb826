// test_attract.cpp — the attract-mode recording made without a display (scripts/attract.sh and
// its key scripts).
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "demo/model.h"
#include "demo/shadow.h"
#include "platform/keyscript.h"
#include "platform/session.h"
#include "support/platform_images.h"
#include "support/scene_run.h"

namespace fs = std::filesystem;

namespace {

// Runs attract.sh and the gifcat tool as child processes and checks the GIFs they write. For the
// recording, AttractParts reads the scenes and key files, Replay runs each in this process, and a
// Timeline turns the presented frames into the images and delays the GIF must hold, which are
// compared in order with its playback. The gifcat tests build inputs with WriteGif or WideCodedGif
// and compare the joined file with them, both decoded and as stored. Tests that write files work
// in a directory from TempDir and remove it as their last step.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The process id keeps test programs running side by side apart, and the name does so for tests
// within one program. Anything left under the same path is deleted first, so a check that a file
// does not exist cannot be misled by an earlier run.
fs::path TempDir(const char* name) {
    fs::path dir = fs::temp_directory_path() / ("attract-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Returns the exit status, or -1 when the shell could not be started or did not exit normally. The
// command goes through the shell, so callers put their paths in single quotes.
int Shell(const std::string& cmd) {
    int w = std::system(cmd.c_str());
    return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

// ---- The key scripts ---------------------------------------------------------------------

struct Part {
    const SCENE* scene;
    KeyFile script;
};

// The scenes in the attract mode's order with their key files, as attract.sh reads them.
std::vector<Part> AttractParts() {
    // The checks here are EXPECTs because gtest's ASSERT macros cannot be used in a function that
    // returns a value; a failure is noted and the list is still built.
    std::vector<Part> parts;
    for (const char* name : {"shadow", "bump", "bsp", "frustum"}) {
        Part p{FindScene(name), ReadKeyFile(std::string(SOURCE_DIR "/data/attract/") + name + ".keys")};
        EXPECT_NE(p.scene, nullptr) << name;
        EXPECT_GT(p.script.frames, 0) << name;
        std::string error;
        // Parsing the script here ties a bad key item to its scene's name before any replay
        // starts.
        EXPECT_TRUE(platform::parse_key_script(p.script.keys, &error)) << name << ": " << error;
        parts.push_back(std::move(p));
    }
    return parts;
}

// ---- What the recording must hold ------------------------------------------------------------

struct Picture {
    std::array<uint8_t, 64000> pixels;
    std::array<uint8_t, 768> dac;
    // Compares the pixels and the colour table, so a change of palette alone makes a new picture
    // even when no pixel changes.
    bool operator==(const Picture&) const = default;
};

// GIF timing: a frame shown at tick t starts at t * 100 / 70 hundredths, rounded. A picture is
// kept only once it has lasted 2 hundredths; a shorter one gives way to the picture after it.
// At the end the last picture lasts to end_tick; too short on its own, it takes the place of
// the image before it and adds its time to that image's delay.
class Timeline {
  public:
    using Emit = std::function<void(const Picture&, int64_t delay_cs)>;
    explicit Timeline(Emit emit) : emit_(std::move(emit)) {}

    // Takes the presented frames in order of their ticks. The pending picture is kept only when a
    // different one arrives, since its length is not known before then.
    void Shown(const Picture& p, int64_t tick) {
        int64_t at = Cs(tick);
        if (!have_pending_) {
            pending_ = p, since_ = at, have_pending_ = true;
            return;
        }
        // since_ stays as it is, so a repeated picture simply lasts longer.
        if (p == pending_) return;
        // The new picture inherits since_, so no time is lost. With A, B and C shown at ticks 0, 1
        // and 2, the times are 0, 1 and 3: B replaces A after 1 hundredth, then is kept with a
        // delay of 3.
        if (at - since_ < 2) {
            pending_ = p;
            return;
        }
        Keep(pending_, at - since_);
        pending_ = p, since_ = at;
    }

    // To be called once, after the last Shown. It settles the pending picture and emits the image
    // that Keep was still holding back.
    void End(int64_t end_tick) {
        int64_t last = Cs(end_tick) - since_;
        // If the kept image lasts 5 and the last picture only 1, the final image shows the last
        // picture with a delay of 6.
        if (last < 2 && have_kept_) {
            kept_ = pending_;
            kept_delay_ += last;
        } else {
            // The minimum of 2 matters only when the whole part came to a single short picture; in
            // the other cases last is already at least 2.
            Keep(pending_, std::max<int64_t>(2, last));
        }
        emit_(kept_, kept_delay_);
    }

    // Adding 35, half of 70, rounds to the nearest hundredth: tick 1 gives 1, tick 2 gives 3, tick
    // 70 gives 100. Delays are differences of these rounded times, so rounding errors do not add
    // up over a long run.
    static int64_t Cs(int64_t tick) { return (tick * 100 + 35) / 70; }

  private:
    // Holds each image back by one, since the end may still change it.
    void Keep(const Picture& p, int64_t delay) {
        if (have_kept_) emit_(kept_, kept_delay_);
        kept_ = p, kept_delay_ = delay, have_kept_ = true;
    }
    Emit emit_;
    Picture pending_{}, kept_{};
    int64_t since_ = 0, kept_delay_ = 0;
    bool have_pending_ = false, have_kept_ = false;
};

// Runs a part in this process through the demo's bring-up, on the height page of the build,
// handing every presented frame and its tick to shown. Returns the tick the run ends at.
using ShownHook = std::function<void(const uint8_t* screen, const uint8_t* dac, int64_t tick)>;
int64_t Replay(const Part& part, const std::string& page, const ShownHook& shown) {
    struct Sink : platform::FrameSink {
        // Borrowed from Replay's caller, and so valid only while Replay runs.
        const ShownHook* shown;
        int64_t end_tick = 0;
        void frame(const platform::PresentedFrame& f) override { (*shown)(f.screen, f.dac, f.tick); }
        // The end tick arrives here, after the frames. Replay keeps its own shared pointer to the
        // sink so that it can read the value once RunScene has returned.
        bool finish(int64_t end, std::string*) override {
            end_tick = end;
            return true;
        }
    };
    auto sink = std::make_shared<Sink>();
    sink->shown = &shown;
    platform::Config config;
    config.frames = part.script.frames;
    config.keys = part.script.keys;
    config.sinks.push_back(sink);
    std::vector<uint8_t> bytes(65536);
    // A shorter page leaves zeros at the end and a longer one is cut, so the run gets 65536 bytes
    // in either case.
    std::memcpy(bytes.data(), page.data(), std::min<size_t>(page.size(), bytes.size()));
    std::string error;
    EXPECT_TRUE(RunScene(*part.scene, config, &error, bytes.data())) << error;
    return sink->end_tick;
}

TEST(AttractMode, RecordsTheFourScenesAtRealSpeed) {
    fs::path dir = TempDir("run");
    fs::path gif_path = dir / "attract.gif";
    int status = Shell("bash '" SOURCE_DIR "/scripts/attract.sh' '" + gif_path.string() + "' '" BINARY_DIR "' >'" +
                       (dir / "stdout.txt").string() + "' </dev/null");
    ASSERT_EQ(status, 0);
    std::string said = Slurp(dir / "stdout.txt");
    EXPECT_NE(said.find(gif_path.string()), std::string::npos) << said;
    EXPECT_NE(said.find("in a window"), std::string::npos) << said;
    EXPECT_EQ(said.find("Reading"), std::string::npos) << "the demo's console line is not for this user";

    GifPlayback play;
    ASSERT_TRUE(PlayGif(gif_path.string(), &play));
    EXPECT_EQ(play.width, 320);
    EXPECT_EQ(play.height, 200);
    GifReader reader(gif_path.string());
    ASSERT_NE(reader.gif, nullptr);
    ASSERT_EQ(static_cast<size_t>(reader.gif->ImageCount), play.delays_cs.size());

    // Every image, its delay and what it shows, from the scenes replayed here by the key scripts.
    const std::string page = Slurp(fs::path(BINARY_DIR) / "height.raw");
    ASSERT_EQ(page.size(), 65536u);
    size_t image = 0;
    int64_t total_cs = 0;
    std::vector<size_t> part_start;
    auto picture = std::make_unique<Picture>();
    const Timeline::Emit check = [&](const Picture& p, int64_t delay) {
        ASSERT_LT(image, play.delays_cs.size()) << "more images expected than recorded";
        EXPECT_EQ(play.delays_cs[image], delay) << "image " << image;
        EXPECT_TRUE(play.canvases[image] == ThroughDac(p.pixels.data(), p.dac.data())) << "image " << image;
        image++;
    };
    for (const Part& part : AttractParts()) {
        part_start.push_back(image);
        auto timeline = std::make_unique<Timeline>(check);
        int64_t end_tick = Replay(part, page, [&](const uint8_t* screen, const uint8_t* dac, int64_t tick) {
            std::memcpy(picture->pixels.data(), screen, 64000);
            std::memcpy(picture->dac.data(), dac, 768);
            timeline->Shown(*picture, tick);
        });
        timeline->End(end_tick);
        total_cs += Timeline::Cs(end_tick);
    }
    EXPECT_EQ(image, play.delays_cs.size()) << "images recorded beyond the expected ones";
    int64_t played = 0;
    for (int d : play.delays_cs) played += d;
    EXPECT_EQ(played, total_cs);
    EXPECT_NEAR(static_cast<double>(played), 2000.0, 150.0) << "about 20 seconds in all";

    // Each part opens in its scene's colours, 6-bit DAC values widened as (v << 2) | (v >> 4).
    struct Entry {
        size_t part;
        int index;
        uint8_t r, g, b;
    };
    const Entry entries[] = {
        {0, 192, 195, 0, 0},     {0, 250, 251, 235, 0}, {0, 243, 243, 207, 0},    // lit-model ramp
        {1, 200, 203, 146, 146}, {1, 130, 130, 4, 4},   {1, 255, 255, 255, 255},  // bump palette
        {2, 255, 243, 4, 4},     {2, 1, 16, 255, 255},  {2, 16, 0, 195, 195},     // BSP palette
        {3, 1, 0, 0, 170},       {3, 40, 255, 0, 0},    {3, 15, 255, 255, 255},   // VGA default
    };
    ASSERT_EQ(part_start.size(), 4u);
    for (const Entry& e : entries) {
        ASSERT_LT(part_start[e.part], play.delays_cs.size());
        std::vector<uint8_t> colours = ImageColours(reader.gif, static_cast<int>(part_start[e.part]));
        ASSERT_EQ(colours.size(), 768u);
        EXPECT_EQ(colours[e.index * 3], e.r) << "part " << e.part << " entry " << e.index;
        EXPECT_EQ(colours[e.index * 3 + 1], e.g) << "part " << e.part << " entry " << e.index;
        EXPECT_EQ(colours[e.index * 3 + 2], e.b) << "part " << e.part << " entry " << e.index;
    }
    fs::remove_all(dir);
}

TEST(AttractMode, LitModelPartStepsThroughAllSevenFillModesWhileTheLightTurns) {
    const std::string page = Slurp(fs::path(BINARY_DIR) / "height.raw");
    std::vector<int> modes;  // the fill mode of every pass
    std::set<int32_t> turns_x, turns_y;
    // The hook reads the demo's globals while each frame is being presented, so a mode is counted
    // once for every frame shown with it.
    Replay(AttractParts()[0], page, [&](const uint8_t*, const uint8_t*, int64_t) {
        modes.push_back(fillmode);
        turns_x.insert(light_source_ang.vx);
        turns_y.insert(light_source_ang.vy);
    });
    // Modes 0 to 6 in turn, each on show for more than a second.
    std::vector<std::pair<int, int>> runs;  // mode, passes
    // Joins equal neighbours: modes 0, 0, 1, 1, 1 become {0, 2}, {1, 3}. A mode that came back
    // later would start an eighth run and fail the count below.
    for (int m : modes) {
        if (runs.empty() || runs.back().first != m) runs.push_back({m, 0});
        runs.back().second++;
    }
    ASSERT_EQ(runs.size(), 7u);
    for (int m = 0; m < 7; m++) {
        EXPECT_EQ(runs[m].first, m);
        EXPECT_GT(runs[m].second, 70) << "mode " << m;
    }
    // The sets hold distinct angles, so a light that stands still or flips between a few positions
    // fails on that axis.
    EXPECT_GT(turns_x.size(), 20u) << "the light turns about x";
    EXPECT_GT(turns_y.size(), 20u) << "the light turns about y";
}

}  // namespace
