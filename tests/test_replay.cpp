// test_replay.cpp — sessions that replay: key scripts read from files, the key presses of a
// session saved on the emulated clock and replayed headless frame for frame, and the
// recording F11 starts and ends into the capture folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "demo/bringup.h"
#include "platform/display.h"
#include "platform/keyscript.h"
#include "platform/media.h"
#include "platform/recording.h"
#include "platform/session.h"
#include "support/platform_images.h"
#include "support/video_read.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes running side by side apart, and the name keeps the tests of
// one process apart. Leftovers are removed first, so each caller starts with an empty folder. The
// caller removes it at its end; an ASSERT that fails returns earlier and leaves the files for
// inspection.
fs::path TempDir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("replay-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Reads in binary so no byte is altered. A file that cannot be opened gives an empty string rather
// than an error, so callers that depend on the contents have to check them.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A script's bytes in delivery order, as tick and byte.
std::vector<std::pair<int64_t, int>> Events(const std::string& script) {
    std::vector<platform::KeyEvent> events;
    std::string err;
    // EXPECT, not ASSERT: this function returns a value, which ASSERT does not allow. A bad script
    // is marked as a failure and the comparison then goes on with whatever events were filled in.
    EXPECT_TRUE(platform::parse_key_script(script, &events, &err)) << err;
    std::vector<std::pair<int64_t, int>> out;
    for (const auto& e : events) out.push_back({e.tick, e.byte});
    return out;
}

// One presented frame, copied out: 64000 pixel indexes, the 768 palette bytes in force at that
// moment, and the tick it was shown on. Both arrays stay empty where a test only counts frames.
struct Shown {
    std::vector<uint8_t> pixels, dac;
    int64_t tick;
};

// Read on the first call and kept for the rest of the process. The reference stays valid, so its
// data can be handed to RunScene directly.
const std::string& Page() {
    static const std::string page = Slurp(fs::path(BINARY_DIR) / "height.raw");
    return page;
}

// Runs a scene as the program does under config, keeping every presented frame.
std::vector<Shown> RunShown(const char* scene, platform::Config config) {
    // The hook holds a reference to this local. That is sound because config is a by-value copy:
    // the sink is added to the copy, and the caller's config never carries a hook that outlives
    // the vector.
    std::vector<Shown> shown;
    config.sinks.push_back(platform::frame_hook([&shown](const platform::PresentedFrame& f) {
        shown.push_back({{f.screen, f.screen + 64000}, {f.dac, f.dac + 768}, f.tick});
    }));
    std::string error;
    EXPECT_EQ(Page().size(), 65536u);
    // FindScene's result is dereferenced unchecked, so the name has to be that of an existing
    // scene.
    EXPECT_TRUE(RunScene(*FindScene(scene), config, &error, reinterpret_cast<const uint8_t*>(Page().data()))) << error;
    return shown;
}

// A display that someone watches, as the window is: its retraces come late now and then (the
// real clock runs on while a pass takes long), and keys arrive from its keyboard between
// them as the window would send them. Its waits are counted; at chosen ones it sends bytes or
// does something else.
class FakeWindow final : public platform::Display {
  public:
    // The seed fixes which retraces come late, so a failing case can be run again with the same
    // timing.
    explicit FakeWindow(uint32_t seed) : rng_(seed) {}
    std::map<int64_t, std::vector<uint8_t>> bytes_at;  // wait number -> bytes from the keyboard
    std::map<int64_t, std::function<void(int64_t tick)>> action_at;
    int64_t waits = 0;

    bool open(platform::Host& host, std::string*) override {
        host_ = &host;
        return true;
    }
    void present(const uint8_t*, const uint8_t*, uint8_t, bool) override {}
    int64_t wait_retrace(int64_t tick) override {
        waits++;
        if (auto it = bytes_at.find(waits); it != bytes_at.end())
            for (uint8_t b : it->second) host_->key(b);
        if (auto it = action_at.find(waits); it != action_at.end()) it->second(tick);
        if (tick < 0) return 0;
        return tick + 1 + (rng_() % 5 == 0 ? static_cast<int64_t>(rng_() % 4) : 0);
    }
    void close() override {}
    bool watched() const override { return true; }

  private:
    std::mt19937 rng_;
    platform::Host* host_ = nullptr;
};

// Key traffic as the window sends it: grey arrows with their E0 prefix, keypad taps whose
// release comes in the same batch, a key let go and pressed again between two retraces,
// Pause's whole sequence at once, and Escape at the end.
void PlanKeys(FakeWindow& w, uint32_t seed, int64_t escape_at) {
    std::mt19937 rng(seed);
    const std::vector<std::vector<uint8_t>> strokes = {
        {0xE0, 0x4D}, {0xE0, 0xCD}, {0xE0, 0x48}, {0xE0, 0xC8}, {0x4E, 0xCE}, {0x4A, 0xCA},
        {0x4B},       {0xCB, 0x4B}, {0xCB},       {0x52},       {0xD2},       {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
        {0x53, 0xD3}, {0x50},       {0xD0},
    };
    for (int64_t at = 3; at < escape_at; at += 1 + rng() % 12) {
        auto& b = w.bytes_at[at];
        const auto& s = strokes[rng() % strokes.size()];
        b.insert(b.end(), s.begin(), s.end());
    }
    w.bytes_at[escape_at].push_back(0x01);
    w.bytes_at[escape_at + 1].push_back(0x81);
}

}  // namespace

TEST(KeyScriptFile, ItemsByCommasOrLinesWithComments) {
    fs::path dir = TempDir("files");
    const struct {
        const char* text;
        const char* script;  // what the file reads as
    } cases[] = {
        {"up@1\n", "up@1"},
        {"# only a comment\n\n", ""},
        {"up@1, down@2\nesc@9\n", "up@1, down@2,esc@9"},
        {"  right@3-10   # held a while\r\n\n\t# more\nkpplus@12", "right@3-10,kpplus@12"},
        {"0x1c@7#no space before the comment\n", "0x1c@7"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file; the leading @ in the call below is what makes the
        // loader read a file instead of taking the text as the script.
        WriteFile(dir / "k.keys", c.text);
        std::string script, err;
        ASSERT_TRUE(platform::load_key_script("@" + (dir / "k.keys").string(), &script, &err)) << c.text << err;
        EXPECT_EQ(script, c.script) << c.text;
    }
    std::string script, err;
    ASSERT_TRUE(platform::load_key_script("up@1,esc@4", &script, &err));  // no @: the script itself
    EXPECT_EQ(script, "up@1,esc@4");

    // Bad items are named with their line; a file that cannot be read with the reason.
    const struct {
        const char* text;
        const char* says;
    } bad[] = {
        {"up@1\n\ndown@x\n", "line 3"},
        {"up@1,\nesc@2\n", "line 1"},
        {"up@1 down@2\n", "line 1"},
    };
    for (const auto& b : bad) {
        WriteFile(dir / "bad.keys", b.text);
        EXPECT_FALSE(platform::load_key_script("@" + (dir / "bad.keys").string(), &script, &err)) << b.text;
        EXPECT_NE(err.find(b.says), std::string::npos) << err;
        EXPECT_NE(err.find("bad.keys"), std::string::npos) << err;
    }
    EXPECT_FALSE(platform::load_key_script("@" + (dir / "missing.keys").string(), &script, &err));
    EXPECT_NE(err.find("missing.keys': No such file or directory"), std::string::npos) << err;
    // On Linux a directory can be opened for reading and fails only when read, so this covers the
    // read error where the missing file covers the open error.
    EXPECT_FALSE(platform::load_key_script("@" + dir.string(), &script, &err));
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
    fs::remove_all(dir);
}

// A script is read with a bound whatever names it: a file or device that never ends is refused
// once past the bound, a FIFO nobody writes to reads as empty at once, a pipe to its end; what a
// refusal quotes of the file stays one printable line.
TEST(KeyScriptFile, ReadWithABoundFromAnyKindOfFile) {
    fs::path dir = TempDir("bounds");
    std::string script, err;
    const std::string too_large = "larger than 16 MiB, the most a key script may hold";
    EXPECT_FALSE(platform::load_key_script("@/dev/zero", &script, &err));
    EXPECT_NE(err.find("'/dev/zero': " + too_large), std::string::npos) << err;
    {
        std::ofstream big(dir / "big.keys", std::ios::binary);
        big.seekp(platform::key_script_max_bytes);
        big << "\n";  // one byte past the bound, the rest a hole
    }
    EXPECT_FALSE(platform::load_key_script("@" + (dir / "big.keys").string(), &script, &err));
    EXPECT_NE(err.find(too_large), std::string::npos) << err;

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(platform::load_key_script("@" + (dir / "fifo").string(), &script, &err)) << err;
    EXPECT_EQ(script, "");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "up@1\nesc@5\n", 11), 11);
    close(ends[1]);
    EXPECT_TRUE(platform::load_key_script("@/dev/fd/" + std::to_string(ends[0]), &script, &err)) << err;
    EXPECT_EQ(script, "up@1,esc@5");
    close(ends[0]);

    WriteFile(dir / "raw.keys", std::string("up@1\n\x1b]0;x\x07@\0\r9\n", 16));
    EXPECT_FALSE(platform::load_key_script("@" + (dir / "raw.keys").string(), &script, &err));
    EXPECT_NE(err.find("line 2: bad key script item '\\x1b]0;x\\x07@\\x00\\x0d9'"), std::string::npos) << err;
    fs::remove_all(dir);
}

// At most key_script_max_items items; a long item is quoted cut short.
TEST(KeyScriptParse, ItemsAndQuotesAreBounded) {
    std::string script, err;
    for (int64_t i = 0; i < platform::key_script_max_items; i++) script += "up@1,";
    script += "up@2";
    EXPECT_FALSE(platform::parse_key_script(script, &err));
    EXPECT_EQ(err, "key script of more than 1048576 items");
    script.resize(script.size() - 5);  // the last item and its comma gone: exactly the limit
    EXPECT_TRUE(platform::parse_key_script(script, &err)) << err;

    EXPECT_FALSE(platform::parse_key_script("up@" + std::string(100000, '9'), &err));
    EXPECT_EQ(err.find("bad key script item 'up@" + std::string(61, '9') + "...' (expected"), 0u) << err.substr(0, 200);
    EXPECT_FALSE(platform::parse_key_script("up@1, ,esc@2", &err));
    EXPECT_EQ(err, "key script item 2 is empty");
}

TEST(KeyScriptFile, HoldsAreWrittenAsAScriptThatReadsBack) {
    // Every 7-bit code must survive the trip through its name, including codes written as a hex
    // number, as 0x1d is below.
    for (int code = 0; code < 128; code++)
        ASSERT_EQ(platform::key_code(platform::key_name(static_cast<uint8_t>(code))), code) << code;
    // Code, first tick, last tick, deliberately out of order. The text lists them by first tick,
    // and a hold whose two ticks are equal is written without a range: {0x4D, 3, 3} becomes
    // right@3.
    const std::vector<platform::KeyHold> holds = {
        {0x01, 90, 90}, {0x48, 3, 20}, {0x4D, 3, 3}, {0x1D, 40, 41}, {0x48, 25, 30}};
    const std::string text = platform::key_script_lines(holds);
    // Compares from the first item to the end, so whatever precedes it is left open. If that item
    // were absent, find would give npos and substr would throw, failing the test.
    EXPECT_EQ(text.substr(text.find("\nup@3")), "\nup@3-20\nright@3\nup@25-30\n0x1d@40-41\nesc@90\n");
    fs::path dir = TempDir("holds");
    WriteFile(dir / "s.keys", text);
    std::string script, err;
    ASSERT_TRUE(platform::load_key_script("@" + (dir / "s.keys").string(), &script, &err)) << err;
    EXPECT_EQ(Events(script), Events("up@3-20,right@3,up@25-30,0x1d@40-41,esc@90"));
    fs::remove_all(dir);
}

TEST(SaveKeys, HeadlessSessionSavesItsScriptBack) {
    // Headless, the emulated clock is the session's own: the saved script is the one given.
    fs::path dir = TempDir("headless");
    platform::Config config;
    config.keys = "kpplus@2,right@5-30,up@10-12,kpplus@20,esc@60";
    config.save_keys = (dir / "saved.keys").string();
    auto first = RunShown("shadow", config);
    std::string script, err;
    ASSERT_TRUE(platform::load_key_script("@" + config.save_keys, &script, &err)) << err;
    // Compared as events, not as text: the saved file may order and separate its items differently
    // and still deliver the same bytes on the same ticks.
    EXPECT_EQ(Events(script), Events(config.keys));
    fs::remove_all(dir);
}

// The engine keeps module-level state from run to run, so the replay is the program's own,
// in a process of its own, as a user would make it.
struct WindowCase {
    const char* scene;
    uint32_t seed;
};
// GoogleTest finds this by argument lookup and uses it to show the parameter in failure messages;
// otherwise it would print the struct's raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.scene << " seed " << c.seed; }
class SaveKeysInWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(SaveKeysInWindow, ReplaysHeadlessFrameForFrame) {
    const WindowCase& c = GetParam();
    fs::path dir = TempDir(std::string("window-") + c.scene + std::to_string(c.seed));
    FakeWindow window(c.seed);
    PlanKeys(window, c.seed * 7, 150 + c.seed * 20);
    platform::Config live;
    live.display = &window;
    live.save_keys = (dir / "saved.keys").string();
    auto shown = RunShown(c.scene, live);
    ASSERT_GT(shown.size(), 100u);
    EXPECT_GT(shown.back().tick, static_cast<int64_t>(shown.size())) << "the window's clock ran ahead";

    fs::copy_file(fs::path(BINARY_DIR) / "height.raw", dir / "height.raw");
    const std::string cmd = "cd '" + dir.string() + "' && '" DEMO_EXE "' --headless --scene " + c.scene +
                            " --keys @saved.keys --dump replay >/dev/null 2>err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir / "err.txt");
    for (size_t i = 0; i < shown.size(); i++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05zu.png", i);
        IndexedPng png;
        ASSERT_TRUE(ReadIndexedPng((dir / "replay" / name).string(), &png)) << name << "\n" << Slurp(live.save_keys);
        ASSERT_TRUE(png.pixels == shown[i].pixels) << "frame " << i << "\n" << Slurp(live.save_keys);
        for (int k = 0; k < 768; k++)
            ASSERT_EQ(png.palette[k], platform::dac_to_8bit(shown[i].dac[k])) << "frame " << i;
    }
    char past[32];
    std::snprintf(past, sizeof past, "frame-%05zu.png", shown.size());
    EXPECT_FALSE(fs::exists(dir / "replay" / past)) << "the replay ran longer";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(ScenesAndKeys, SaveKeysInWindow,
                         testing::Values(WindowCase{"shadow", 1}, WindowCase{"shadow", 2}, WindowCase{"shadow", 3},
                                         WindowCase{"bsp", 1}, WindowCase{"bsp", 4}, WindowCase{"bump", 2}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so scene and seed are simply joined, as in shadow1.
                             return std::string(info.param.scene) + std::to_string(info.param.seed);
                         });

TEST(CaptureRecording, F11StartsAndEndsARecordingInTheCaptureFolder) {
    for (const char* format : {"webp", "gif", "mkv"}) {
        fs::path dir = TempDir(std::string("capture-") + format);
        FakeWindow window(3);
        PlanKeys(window, 5, 200);
        std::vector<Shown> shown;
        size_t from = 0, to = 0;
        int64_t end_tick = 0;
        window.action_at[40] = [&](int64_t) {
            from = shown.size();
            platform::session_host().toggle_capture();
        };
        window.action_at[150] = [&](int64_t tick) {
            to = shown.size();
            end_tick = tick + 1;
            platform::session_host().toggle_capture();
        };
        window.action_at[160] = [](int64_t) {
            platform::session_host().toggle_capture();
        };  // a second one, left running
        platform::Config config;
        config.display = &window;
        config.screenshot_dir = (dir / "shots").string();
        config.record_format = format;
        config.video.block_width = config.video.block_height = 1;
        config.sinks.push_back(platform::frame_hook([&shown](const platform::PresentedFrame& f) {
            shown.push_back({{f.screen, f.screen + 64000}, {f.dac, f.dac + 768}, f.tick});
        }));
        std::string error;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(RunScene(*FindScene("shadow"), config, &error, reinterpret_cast<const uint8_t*>(Page().data())));
        const std::string said = testing::internal::GetCapturedStderr();
        const fs::path first = dir / "shots" / (std::string("recording-0001.") + format);
        const fs::path second = dir / "shots" / (std::string("recording-0002.") + format);
        EXPECT_NE(said.find("recording: " + first.string()), std::string::npos) << said;
        EXPECT_NE(said.find("recorded: " + first.string()), std::string::npos) << said;
        EXPECT_NE(said.find("recorded: " + second.string()), std::string::npos)
            << "finished when the run ends: " << said;
        ASSERT_TRUE(fs::exists(first)) << said;
        ASSERT_TRUE(fs::exists(second)) << said;
        ASSERT_GT(to, from + 20);

        // The pictures shown from the first toggle to the second, each for its time.
        std::vector<std::vector<uint8_t>> pictures;
        std::vector<int64_t> starts;
        for (size_t i = from; i < to; i++) {
            auto rgb = ThroughDac(shown[i].pixels.data(), shown[i].dac.data());
            if (!pictures.empty() && pictures.back() == rgb) continue;
            pictures.push_back(std::move(rgb));
            starts.push_back(shown[i].tick);
        }
        starts.push_back(end_tick);
        if (std::string(format) == "webp") {
            WebpPlayback play;
            ASSERT_TRUE(PlayWebp(first.string(), &play));
            ASSERT_EQ(play.canvases.size(), pictures.size());
            for (size_t i = 0; i < pictures.size(); i++) {
                EXPECT_TRUE(play.canvases[i] == pictures[i]) << i;
                EXPECT_EQ(play.durations_ms[i],
                          platform::tick_to_ms(starts[i + 1] - starts[0]) - platform::tick_to_ms(starts[i] - starts[0]))
                    << i;
            }
        } else if (std::string(format) == "mkv") {
            // One frame per retrace: a pass that spans several repeats its picture.
            Video play;
            std::string why;
            ASSERT_TRUE(ReadVideo(first.string(), &play, &why)) << why;
            ASSERT_EQ(play.frames.size(), size_t(end_tick - starts[0]));
            size_t on_show = 0;
            for (size_t k = 0; k < play.frames.size(); k++) {
                while (on_show + 1 < pictures.size() && starts[on_show + 1] <= starts[0] + int64_t(k)) on_show++;
                EXPECT_TRUE(play.frames[k] == pictures[on_show]) << k;
            }
        } else {
            GifPlayback play;
            ASSERT_TRUE(PlayGif(first.string(), &play));
            ASSERT_FALSE(play.canvases.empty());
            EXPECT_EQ(play.canvases.back(), pictures.back());
            int64_t total = 0;
            for (int d : play.delays_cs) total += d;
            EXPECT_EQ(total, platform::tick_to_cs(end_tick) - platform::tick_to_cs(starts[0]));
        }
        fs::remove_all(dir);
    }
}

TEST(CaptureRecording, AFolderThatCannotBeMadeIsSaidAndTheRunGoesOn) {
    fs::path dir = TempDir("nofolder");
    WriteFile(dir / "file", "x");
    FakeWindow window(4);
    PlanKeys(window, 6, 80);
    window.action_at[20] = [](int64_t) { platform::session_host().toggle_capture(); };
    platform::Config config;
    config.display = &window;
    config.screenshot_dir = (dir / "file" / "below").string();
    std::vector<Shown> shown;
    config.sinks.push_back(platform::frame_hook([&shown](const platform::PresentedFrame& f) {
        shown.push_back({{}, {}, f.tick});
    }));
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RunScene(*FindScene("bsp"), config, &error, reinterpret_cast<const uint8_t*>(Page().data()))) << error;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("recording failed: "), std::string::npos) << said;
    EXPECT_NE(said.find("below"), std::string::npos) << said;
    EXPECT_GT(shown.size(), 50u);
    fs::remove_all(dir);
}

TEST(SaveKeys, AKeyFileThatCannotBeWrittenFailsTheRun) {
    platform::Config config;
    config.keys = "esc@5";
    // On Linux this device opens normally and refuses each write as if the disk were full, so the
    // error appears only once data is written out. The path further down fails already at opening;
    // both must make the run return false with the reason.
    config.save_keys = "/dev/full";
    std::string error;
    EXPECT_FALSE(RunScene(*FindScene("bsp"), config, &error, reinterpret_cast<const uint8_t*>(Page().data())));
    EXPECT_NE(error.find("'/dev/full': No space left on device"), std::string::npos) << error;
    config.save_keys = "/no/such/dir/k.keys";
    EXPECT_FALSE(RunScene(*FindScene("bsp"), config, &error, reinterpret_cast<const uint8_t*>(Page().data())));
    EXPECT_NE(error.find("k.keys': No such file or directory"), std::string::npos) << error;
}
