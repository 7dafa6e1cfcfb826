// test_system.cpp — the display layer, the keyboard handler and whole-file loading and saving.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <vector>

#include "engine/general/general.h"
#include "engine/system/system.h"
#include "platform/device.h"
#include "platform/session.h"
#include "support/hostile.h"
#include "support/scene_run.h"

namespace {

void NoInit() {}

// A frame loop of the common shape that notes, per pass, the tick its vsync returned at and
// the KMAP entries a script may touch.
struct Pass {
    int64_t tick;
    // Both bytes are copied from KMAP after the vsync, so a key that goes down at a tick already
    // shows in the pass of that tick.
    uint8_t up, esc;
};
// Shared by RecordingLoop and the tests. The loop only appends, so a test clears it before each
// run; a leftover entry would also shift the pixel value the loop draws.
std::vector<Pass> passes;
// Escape is tested only at the top, so the pass that first sees it still presents its frame and is
// recorded before the loop ends.
void RecordingLoop() {
    while (!KMAP[KEY_ESC]) {
        vsync();
        dbuffer();
        clrbuffer();
        passes.push_back({platform::tick(), KMAP[KEY_UP], KMAP[KEY_ESC]});
        // Drawn after dbuffer and clrbuffer, so the value stays in the buffer until the next pass
        // presents it: pass 0 writes 1, and pass 1 shows it. One byte holds the count, so it wraps
        // to 0 at the 256th pass.
        d_buffer[0] = static_cast<uint8_t>(passes.size());
    }
}
const SCENE loop = {"loop", NoInit, RecordingLoop, false, false};

// Brings the keyboard handler in; the bytes then arrive as interrupts.
void Feed(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) platform::keyboard_byte(b);
}

// Reads in binary, so no byte is translated. An empty file gives an empty string, and so does one
// that cannot be opened.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The process number goes in front of the name, as in "1234-read.bin", so test processes running
// side by side do not share a file. The caller removes the file.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string();
}

}  // namespace

// In these cases the low seven bits of a byte choose the entry and the top bit means release: 0xC8
// is 0x48 with the top bit set, so it clears entry 0x48. Prefixes get no special treatment, which
// is why the Pause sequence sets 0x1D and 0x45 and then clears both.
TEST(Keyboard, MakeAndReleaseCodesSetAndClearTheirOwnEntries) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<std::pair<int, int>> expect;  // entry, value
    };
    const Case cases[] = {
        {{0x48}, {{0x48, 1}}},
        {{0x48, 0xC8}, {{0x48, 0}}},
        {{0x48, 0x4B}, {{0x48, 1}, {0x4B, 1}}},        // two keys held
        {{0x48, 0x4B, 0xC8}, {{0x48, 0}, {0x4B, 1}}},  // releasing one clears only its own
        {{0x60, 0xE0}, {{0x60, 0}}},                   // the E0 prefix is a release of 0x60
        {{0x61, 0xE1}, {{0x61, 0}}},                   // and E1 one of 0x61
        {{0xE0, 0x48}, {{0x48, 1}, {0x60, 0}}},        // grey up sets its keypad twin
        {{0xE0, 0x53, 0xE0, 0xD3}, {{0x53, 0}}},
        {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {{0x1D, 0}, {0x45, 0}, {0x61, 0}}},  // Pause
        {{0x7F}, {{0x7F, 1}}},
        {{0x7F, 0xFF}, {{0x7F, 0}}},
    };
    initkbint();
    for (const Case& c : cases) {
        // KMAP outlives a case, so a key left held by the one before would otherwise count in this
        // one.
        for (auto& k : KMAP) k = 0;
        // The EOI count is a running total; only its growth over this case's bytes is compared.
        int64_t eois = platform::eoi_count();
        Feed(c.bytes);
        for (auto [entry, value] : c.expect) EXPECT_EQ(KMAP[entry], value) << "entry " << entry;
        EXPECT_EQ(platform::eoi_count() - eois, static_cast<int64_t>(c.bytes.size()));  // one EOI per interrupt
    }
    removekbint();
}

// A release that comes while kbint is out never reaches KMAP, so the entry stays 1 until kbint,
// back in place, sees that key released.
TEST(Keyboard, KeyReleasedWhileHandlerIsOutStaysHeld) {
    platform::Handler system_handler = platform::get_keyboard_vector();
    initkbint();
    EXPECT_EQ(platform::get_keyboard_vector(), kbint);
    Feed({0x4D});
    removekbint();
    EXPECT_EQ(platform::get_keyboard_vector(), system_handler);
    Feed({0xCD});
    EXPECT_EQ(KMAP[0x4D], 1);
    initkbint();
    Feed({0x4D, 0xCD});
    EXPECT_EQ(KMAP[0x4D], 0);
    removekbint();
}

TEST(Display, DacKeepsTheLowSixBitsAndAdvancesEveryThirdByte) {
    initgraphics();
    uint8_t pal[768];
    // The values run past 63, so the masking shows: i = 9 gives 66, which the DAC must hold as 2.
    for (int i = 0; i < 768; i++) pal[i] = static_cast<uint8_t>(i * 7 + 3);
    Set_Palette(pal);
    for (int i = 0; i < 768; i++) ASSERT_EQ(platform::dac()[i], pal[i] & 63) << i;
    // The second palette differs from the first in the low six bits of every entry, so SETPALETTE
    // cannot pass on what Set_Palette left behind.
    for (int i = 0; i < 768; i++) pal[i] = static_cast<uint8_t>(255 - i);
    SETPALETTE(pal);
    for (int i = 0; i < 768; i++) ASSERT_EQ(platform::dac()[i], pal[i] & 63) << i;
    // Red sits in the lowest byte of the argument. After the six-bit mask the three components
    // read 0, 1 and 63.
    SET_BORDER(0x00FF4180);  // red 0x80, green 0x41, blue 0xFF
    EXPECT_EQ(platform::dac()[0], 0x80 & 63);
    EXPECT_EQ(platform::dac()[1], 0x41 & 63);
    EXPECT_EQ(platform::dac()[2], 0xFF & 63);
    EXPECT_EQ(platform::dac()[3], pal[3] & 63);  // colour 1 untouched
}

TEST(Display, InverseTabHoldsTruncatedReciprocals) {
    initgraphics();
    // Entry i is the 16.16 reciprocal of i + 1, so index 0 needs no division by zero. The last
    // pair shows the truncation: 65536 / 200 is 327.68 and is stored as 327, not 328.
    const std::pair<int, int32_t> worked[] = {{0, 65536}, {1, 32768}, {2, 21845}, {6, 9362}, {199, 327}};
    for (auto [i, v] : worked) EXPECT_EQ(INVERSE_TAB[i], v) << i;
    for (int i = 0; i < 200; i++) EXPECT_EQ(INVERSE_TAB[i], 65536 / (i + 1)) << i;
}

// This needs the state of a fresh start: mode 0x03 set, and no earlier initgraphics whose saved
// mode inittext would bring back.
TEST(Display, InittextWithoutInitgraphicsSetsMode0) {
    EXPECT_EQ(platform::bios_get_mode(), 0x03);
    inittext();
    EXPECT_EQ(platform::bios_get_mode(), 0x00);
}

TEST(Display, InitgraphicsSavesTheModeAndInittextRestoresIt) {
    // Mode 0x07 is neither the starting mode 0x03 nor the 0x00 that inittext sets when nothing was
    // saved, so getting it back proves that it was saved.
    platform::bios_set_mode(0x07);
    initgraphics();
    EXPECT_EQ(platform::bios_get_mode(), 0x13);
    EXPECT_EQ(platform::overscan(), 0);
    inittext();
    EXPECT_EQ(platform::bios_get_mode(), 0x07);
}

TEST(Display, ModeSetLoadsTheDefaultPalette) {
    std::ifstream f(SOURCE_DIR "/data/vga-default-palette.txt");
    ASSERT_TRUE(f);
    std::vector<uint8_t> want;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        unsigned idx, r, g, b;
        ASSERT_EQ(std::sscanf(line.c_str(), "%u %x %x %x", &idx, &r, &g, &b), 4) << line;
        // The index must equal the number of colours read so far, so a missing, doubled or
        // misplaced line in the data file fails here and not as a puzzling palette mismatch.
        ASSERT_EQ(idx, want.size() / 3);
        want.insert(want.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    }
    ASSERT_EQ(want.size(), 768u);
    // The palette is blackened first, so the default colours can only come from the mode set that
    // follows.
    uint8_t black[768] = {};
    Set_Palette(black);
    initgraphics();
    EXPECT_EQ(std::vector<uint8_t>(platform::dac(), platform::dac() + 768), want);
}

TEST(Display, RastertimerUsesTheLowEightBitsForTheBorder) {
    initgraphics();
    for (int32_t k : {0, 1, 7, 255}) {
        // Adding 256 changes only bits above the low byte: 256 + 7 is 0x107, and the border must
        // still be 7.
        RASTERTIMER(256 + k);
        EXPECT_EQ(platform::overscan(), k);
        RASTERTIMER(k);
        EXPECT_EQ(platform::overscan(), k);
    }
}

// The VGA attribute controller takes index and data in turn through one port. A border of 5 shows
// that RASTERTIMER's two bytes were taken in their right roles despite the odd byte written before
// vsync.
TEST(Display, VsyncPutsTheAttributeFlipFlopBackToIndex) {
    initgraphics();
    platform::attr_write(0x31);  // an index without its data: the next byte would be data
    vsync();
    RASTERTIMER(5);
    EXPECT_EQ(platform::overscan(), 5);
}

TEST(Display, DbufferPresentsTheFrameAndClrbufferClearsIt) {
    std::vector<uint8_t> frame(64000);
    // The row number is added so that rows do not simply repeat a pattern, and a shifted or
    // swapped row shows up in the comparison.
    for (int i = 0; i < 64000; i++) frame[i] = static_cast<uint8_t>(i * 31 + i / 320);
    int presented = 0;
    platform::Config config;
    // The whole frame is compared inside the hook, so the count of presented frames matters:
    // without it, a hook that was never called would pass unnoticed.
    config.sinks.push_back(platform::frame_hook([&](const platform::PresentedFrame& f) {
        presented++;
        EXPECT_EQ(std::vector<uint8_t>(f.screen, f.screen + 64000), frame);
    }));
    ASSERT_TRUE(platform::start(config, nullptr));
    // Twice 64K leaves room wherever the block starts: rounding up to a 64K boundary skips at most
    // 65535 bytes, and 65535 + 64000 = 129535 still fits.
    std::vector<uint8_t> block(131072);
    d_buffer = align_64k(block.data());
    std::copy(frame.begin(), frame.end(), d_buffer);
    initgraphics();
    dbuffer();
    EXPECT_EQ(presented, 1);
    clrbuffer();
    EXPECT_EQ(std::count(d_buffer, d_buffer + 64000, 0), 64000);
    // Pixel 1 was drawn as 31, so a screen cleared along with the buffer would be noticed; pixel 0
    // is 0 in the pattern and could not tell the two apart.
    EXPECT_EQ(platform::screen_memory()[1], frame[1]);  // the screen keeps the presented frame
    platform::stop();
    // d_buffer points into the local block, so it must not outlive this test.
    d_buffer = nullptr;
}

// The expected ticks form a chain, each resting on the waits before it, so a wait added in between
// moves all the later numbers.
TEST(Display, VsyncReturnsAtTickZeroThenAtEachNextTick) {
    platform::Config c;
    ASSERT_TRUE(platform::start(c, nullptr));
    vsync();
    EXPECT_EQ(platform::tick(), 0);
    vsync();
    EXPECT_EQ(platform::tick(), 1);
    kbwait();  // a poll of a release wait lasts one tick
    EXPECT_EQ(platform::tick(), 2);
    vsync();  // the retrace of tick 2 is running: the next one starts at 3
    EXPECT_EQ(platform::tick(), 3);
    platform::stop();
}

TEST(Keyboard, ScriptedKeysGoDownAtTheirTickAndUpAfterTheLast) {
    struct Case {
        const char* keys;
        std::vector<int> up_passes;  // passes (= ticks) that see the up arrow held
    };
    // Both ends of a range are held ticks: "up@1-3" is down in passes 1, 2 and 3 and up again in
    // pass 4. The runs last 8 passes, so a script here can only use ticks 0 to 7.
    const Case cases[] = {
        {"up@2", {2}},
        {"up@0", {0}},
        {"up@1-3", {1, 2, 3}},
        {"up@1,up@2", {1, 2}},  // pressed again at the tick it is released: stays down
        {"0x48@4-5", {4, 5}},
        {"up@3,up@5-6", {3, 5, 6}},
        {"up@1-6,up@2-3", {1, 2, 3, 4, 5, 6}},  // held while any item covers the tick
        {"up@4-5,up@1-4", {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        passes.clear();
        ShownFrames(loop, c.keys, 8);
        ASSERT_EQ(passes.size(), 8u) << c.keys;
        std::vector<int> held;
        for (size_t i = 0; i < passes.size(); i++) {
            // Pass i must run at tick i; this is what lets the pass numbers gathered below stand
            // for ticks.
            EXPECT_EQ(passes[i].tick, static_cast<int64_t>(i));
            if (passes[i].up) held.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(held, c.up_passes) << c.keys;
    }
}

TEST(Keyboard, EscapeInTheScriptEndsTheLoopAfterThatPass) {
    for (int t : {0, 4}) {  // Escape in the first frame: that one frame runs
        passes.clear();
        // With -1 no frame limit is given, so Escape has to end the run. Ticks count from 0, so
        // Escape at tick 4 makes five passes.
        auto frames = ShownFrames(loop, "esc@" + std::to_string(t), -1);
        ASSERT_EQ(passes.size(), size_t(t + 1));
        EXPECT_EQ(passes.back().esc, 1);
        EXPECT_EQ(frames.size(), size_t(t + 1));
    }
}

TEST(FrameLoop, FramesLimitRunsExactlyThatManyPasses) {
    for (int n : {0, 1, 2, 5, 137}) {
        passes.clear();
        auto frames = ShownFrames(loop, "", n);
        ASSERT_EQ(static_cast<int>(passes.size()), n);
        ASSERT_EQ(static_cast<int>(frames.size()), n);
        // The check starts at frame 1, since frame 0 is presented before the loop has drawn
        // anything. The longest run, 137 passes, stays below the byte's wrap at 256.
        for (int k = 1; k < n; k++) EXPECT_EQ(frames[k].pixels[0], k);  // pass k shows pass k-1's frame
    }
}

TEST(FrameLoop, HeadlessWithoutLimitOrEscapeStopsAtTheDefault) {
    passes.clear();
    // The script holds a key that does not end the loop, so neither Escape nor a frame limit can
    // account for the stop.
    ShownFrames(loop, "up@3", -1);
    EXPECT_EQ(static_cast<int64_t>(passes.size()), platform::default_frames);
}

TEST(Files, ReadfileLoadsTheWholeFileAndSaysSo) {
    std::string path = TempPath("-read.bin");
    std::string data(1000, '\0');
    // 13 is odd, so any 256 bytes in a row take every value once. Zeros, line ends and bytes above
    // 127 are thus all in the file, and a load that treated it as text or as a C string would be
    // caught.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13);
    std::ofstream(path, std::ios::binary) << data;
    // The buffer is larger than the file and filled with 0xAA, so a write just past the last
    // loaded byte is seen at index 1000.
    std::vector<uint8_t> dest(2000, 0xAA);
    testing::internal::CaptureStdout();
    int32_t len = readfile(path.c_str(), dest.data());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(len, 1000);
    EXPECT_EQ(std::string(dest.begin(), dest.begin() + 1000), data);
    EXPECT_EQ(dest[1000], 0xAA);
    char want[512];
    // The address is printed in upper-case hex without a prefix, padded with spaces to at least
    // eight places.
    std::snprintf(want, sizeof want, "Reading '%s' at %8" PRIXPTR ":OK\n", path.c_str(),
                  reinterpret_cast<uintptr_t>(dest.data()));
    EXPECT_EQ(out, want);
    std::filesystem::remove(path);
}

TEST(Files, EmptyFileReadsNothingAndReturnsZero) {
    std::string path = TempPath("-empty.bin");
    std::ofstream(path, std::ios::binary).flush();
    uint8_t dest[4] = {1, 2, 3, 4};
    testing::internal::CaptureStdout();
    EXPECT_EQ(readfile(path.c_str(), dest, 4), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(":OK\n"), std::string::npos);
    EXPECT_EQ(dest[0], 1);
    std::filesystem::remove(path);
}

TEST(Files, WritefileLeavesExactlyLenBytes) {
    std::string path = TempPath("-write.bin");
    std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
    const char data[] = "0123456789";
    // The file starts with 5000 bytes and each length is shorter than the one before, so old bytes
    // left at the end would show. Length 0 must leave an empty file.
    for (int32_t len : {10, 3, 0}) {
        testing::internal::CaptureStdout();
        writefile(path.c_str(), data, len);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing '" + path + "':OK\n");
        EXPECT_EQ(ReadAll(path), std::string(data, len));
    }
    std::filesystem::remove(path);
}

// Each call ends its process, so it runs in the forked child of EXPECT_EXIT. That macro matches
// only stderr; the child therefore sends stdout to a file, which the parent reads once the child
// has exited and its output is flushed.
TEST(Files, FailuresSayWhyAndEndTheProgramWithStatus1) {
    uint8_t dest[16] = {};
    std::string dir = std::filesystem::temp_directory_path().string();
    std::string big = TempPath("-big.bin");
    // One byte over the limit of 16, the smallest file that must be refused.
    std::ofstream(big, std::ios::binary) << std::string(17, 'x');
    std::string out = TempPath("-console.txt");
    // The name becomes part of the pattern, so a caller can escape its dots or let "[^']*" stand
    // for the changing temporary path.
    auto reading = [](const std::string& name, const char* result) {
        return "Reading '" + name + "' at [0-9A-F]{8,}:" + result + "\n";
    };
    struct Case {
        std::function<void()> call;
        std::string console;  // a regular expression
    };
    const Case cases[] = {
        {[&] { readfile("/nonexistent/height.raw", dest); }, reading("/nonexistent/height\\.raw", "NOT FOUND")},
        {[&] { readfile(dir.c_str(), dest); }, reading(dir, "NOT FOUND")},  // a directory opens, but is no file
        {[&] { readfile(big.c_str(), dest, 16); }, reading("[^']*-big\\.bin", "TOO LARGE")},
        {[&] { writefile("/nonexistent/dir/out.bin", dest, 16); },
         "Writing '/nonexistent/dir/out\\.bin':UNABLE TO CREATE FILE\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                if (!std::freopen(out.c_str(), "w", stdout)) std::abort();
                c.call();
            },
            testing::ExitedWithCode(1), "");
        std::string console = ReadAll(out);
        EXPECT_TRUE(std::regex_match(console, std::regex(c.console))) << console;
    }
    // The loop above accepts any text on stderr, so the reason given there is checked in a run of
    // its own.
    EXPECT_EXIT(readfile(big.c_str(), dest, 16), testing::ExitedWithCode(1), "holds 17 bytes, more than the 16");
    std::filesystem::remove(big);
    std::filesystem::remove(out);
}

// Only a regular file is loaded: a FIFO (which would hold open() forever) or a link to a device
// gives the NOT FOUND line, the reason on stderr and status 1, at once.
TEST(Files, ReadfileLoadsRegularFilesOnly) {
    hostile::TempDir dir("readfile");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A device that gives endless bytes: made here when root, else the null device's link.
    if (!(hostile::is_root() && mknod((dir / "random").c_str(), S_IFCHR | 0444, makedev(1, 9)) == 0))
        std::filesystem::create_symlink("/dev/null", dir / "random");
    // The target is relative and so is looked up in the link's own directory. Both ways of making
    // "random" lead this link to a character device.
    std::filesystem::create_symlink("random", dir / "link");
    std::filesystem::create_directory(dir / "adir");
    const struct {
        const char* name;
        std::string why;
    } cases[] = {
        {"fifo", "it is a FIFO, not a regular file"},
        {"link", "it is a character device, not a regular file"},
        {"adir", "it is a directory, not a regular file"},
        {"absent", std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.name).string();
        uint8_t dest[16] = {};
        // readfile ends its process on failure, so each case runs in a child, whose status and two
        // output streams are then checked separately.
        const hostile::Run r = hostile::child([&] { readfile(path.c_str(), dest, 16); }, 5);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Reading '[^']*' at [0-9A-F]{8,}:NOT FOUND\n"))) << r.out;
        EXPECT_EQ(r.err, "cannot read '" + path + "': " + c.why + "\n");
    }
}

// A write that fails keeps the file that was there, and says so instead of "OK".
TEST(Files, WritefileThatFailsKeepsTheOldFile) {
    hostile::TempDir dir("writefile");
    hostile::FullDir full(dir / "full", {{"old.bin", "old"}});
    // Listed before the failed writes and again after them: equal lists mean that neither
    // "new.bin" nor a half-written helper file stays behind.
    const std::vector<std::string> before = hostile::listing(full.path);
    const std::string data(100000, 'x');
    for (const char* name : {"old.bin", "new.bin"}) {
        const std::string path = (full.path / name).string();
        // The limit is set inside the child just before the write, not in the test's own process,
        // which still has to list and read the directory.
        const hostile::Run r = hostile::child([&] {
            full.limit_here();
            writefile(path.c_str(), data.data(), static_cast<int32_t>(data.size()));
        });
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "Writing '" + path + "':UNABLE TO CREATE FILE\n");
        EXPECT_EQ(r.err, "cannot write '" + path + "': " + full.reason + "\n");
    }
    EXPECT_EQ(hostile::listing(full.path), before);
    EXPECT_EQ(hostile::slurp(full.path / "old.bin"), "old");
}

namespace {
// Kept at file scope because a function given to atexit takes no arguments. It must be filled
// before initkbint replaces the vector.
platform::Handler system_handler;
// Writes its line only when both the text mode and the old keyboard vector are back. The test
// matches that line on stderr, so if either is not restored the test fails.
void ReportRestored() {
    if (platform::bios_get_mode() == 0x03 && platform::get_keyboard_vector() == system_handler)
        std::fputs("display and keyboard restored\n", stderr);
}
}  // namespace

TEST(Files, FileFailureGivesBackDisplayAndKeyboard) {
    const std::string empty = TempPath("-empty-page.bin");
    std::ofstream(empty, std::ios::binary).flush();
    uint8_t dest[16];
    // Two ways to fail after the display and keyboard have been taken over: a file that is not
    // there, and one with fewer bytes than the exact size asked for.
    const std::function<void()> loads[] = {
        [&] { readfile("/nonexistent/height.raw", dest); },
        [&] { readfile_exactly(empty.c_str(), dest, 16, "a page"); },  // an empty file is a short one
    };
    for (const auto& load : loads)
        EXPECT_EXIT(
            {
                system_handler = platform::get_keyboard_vector();
                std::atexit(ReportRestored);  // registered first, so it runs after the system's restore
                initgraphics();
                initkbint();
                load();
            },
            testing::ExitedWithCode(1), "display and keyboard restored");
    std::filesystem::remove(empty);
}
