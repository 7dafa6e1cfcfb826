// test_video.cpp — the video recordings read back with FFmpeg's libraries: codec, size, the
// pixels' shape, rate, frame count and length as a player finds them; the lossless form's
// frames against the run's dumps in blocks, H.264's within a PSNR; the output rule's failures;
// and the progress line long headless work shows on a terminal.
extern "C" {
#include <libavutil/rational.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <regex>

#include "platform/media.h"
#include "platform/recording.h"
#include "support/hostile.h"
#include "support/platform_images.h"
#include "support/video_read.h"

namespace fs = std::filesystem;
using hostile::quote;

namespace {

const std::string demo = quote(DEMO_EXE) + " ";

// A working directory with the build's height page in it.
struct RunDir : hostile::TempDir {
    explicit RunDir(const std::string& name) : hostile::TempDir(name) {
        fs::copy_file(fs::path(BINARY_DIR) / "height.raw", path / "height.raw");
    }
};

// A dumped frame through its palette, every pixel a bw x bh block: the picture a video frame
// must show.
std::vector<uint8_t> InBlocks(const IndexedPng& png, int bw, int bh) {
    std::vector<uint8_t> out(size_t(320) * bw * 200 * bh * 3);
    const int w = 320 * bw;
    for (int y = 0; y < 200 * bh; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t index = png.pixels[size_t(y / bh) * 320 + x / bw];
            for (int c = 0; c < 3; c++) out[(size_t(y) * w + x) * 3 + c] = png.palette[index * 3 + c];
        }
    return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    if (sum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

IndexedPng Dumped(const fs::path& dir, int64_t pass) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(pass));
    IndexedPng png;
    EXPECT_TRUE(ReadIndexedPng((dir / name).string(), &png)) << name;
    return png;
}

}  // namespace

// Each container at 70 and 60 frames a second: 140 passes are 2 s of retraces, 140 or 120
// frames, and the picture's shape is in the file (square pixels in 5x6 blocks, 5:6 in others).
TEST(VideoRecording, ReadBackCodecSizeShapeRateCountAndLength) {
    RunDir dir("video-read-back");
    const struct {
        const char* ext;
        const char* codec;
        const char* options;
        int width, height;
        AVRational shape;
        int fps, frames;
    } cases[] = {
        {"mp4", "h264", "", 1600, 1200, {1, 1}, 70, 140},
        {"mp4", "h264", "--record-fps 60", 1600, 1200, {1, 1}, 60, 120},
        {"webm", "vp9", "", 1600, 1200, {1, 1}, 70, 140},
        {"webm", "vp9", "--record-fps 60 --record-scale 3", 960, 600, {5, 6}, 60, 120},
        {"mkv", "ffv1", "", 1600, 1200, {1, 1}, 70, 140},
        {"mkv", "ffv1", "--record-fps 60 --record-scale 1", 320, 200, {5, 6}, 60, 120},
        {"mp4", "h264", "--record-scale 2", 640, 400, {5, 6}, 70, 140},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("run.") + c.ext;
        SCOPED_TRACE(name + " " + c.options);
        const hostile::Run r =
            hostile::shell(dir.path, demo + "--headless --frames 140 " + c.options + " --record " + name);
        ASSERT_EQ(r.status, 0) << r.err;
        Video v;
        std::string why;
        ASSERT_TRUE(ReadVideo((dir / name).string(), &v, &why)) << why;
        EXPECT_EQ(v.codec, c.codec);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_EQ(av_cmp_q(v.shape, c.shape), 0) << v.shape.num << ":" << v.shape.den;
        EXPECT_EQ(av_cmp_q(v.rate, AVRational{c.fps, 1}), 0) << v.rate.num << "/" << v.rate.den;
        EXPECT_EQ(v.frames.size(), size_t(c.frames));
        EXPECT_EQ(v.duration_ms, 2000);
        for (size_t i = 0; i < v.pts_ms.size(); i++)
            EXPECT_EQ(v.pts_ms[i], (int64_t(i) * 2000 + c.fps) / (2 * c.fps)) << i;
        EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"height.raw", name}));
        fs::remove(dir / name);
    }
}

// The lossless form decodes to the run's frames in blocks, frame for frame: at 70 frames a
// second frame k is pass k's; at 60, frame k is the pass nearest its time. H.264 and VP9 stay
// within a PSNR of them (in RGB through BT.601, over every frame).
TEST(VideoRecording, DecodedFramesAreTheDumpsInBlocks) {
    RunDir dir("video-frames");
    const struct {
        const char* ext;
        const char* options;
        int fps, bw, bh;
        double min_psnr;  // INFINITY: every byte equal
    } cases[] = {
        {"mkv", "", 70, 5, 6, INFINITY},
        {"mkv", "--record-fps 60 --record-scale 2", 60, 2, 2, INFINITY},
        {"mp4", "", 70, 5, 6, 33},
        {"webm", "--record-scale 1", 70, 1, 1, 27},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("run.") + c.ext;
        SCOPED_TRACE(name + " " + c.options);
        const hostile::Run r = hostile::shell(
            dir.path, demo + "--headless --mode 5 --frames 140 --dump dump " + c.options + " --record " + name);
        ASSERT_EQ(r.status, 0) << r.err;
        Video v;
        std::string why;
        ASSERT_TRUE(ReadVideo((dir / name).string(), &v, &why)) << why;
        ASSERT_EQ(v.frames.size(), size_t(140 * c.fps / 70));
        double worst = INFINITY;
        for (size_t k = 0; k < v.frames.size(); k++) {
            const int64_t pass = (2 * int64_t(k) * 70 + c.fps) / (2 * c.fps);
            const std::vector<uint8_t> want = InBlocks(Dumped(dir / "dump", pass), c.bw, c.bh);
            ASSERT_EQ(v.frames[k].size(), want.size());
            if (c.min_psnr == INFINITY) {
                ASSERT_TRUE(v.frames[k] == want) << "frame " << k << " is not pass " << pass << "'s";
            }
            worst = std::min(worst, Psnr(v.frames[k], want));
        }
        std::printf("%s %s: lowest PSNR %.2f dB\n", c.ext, c.options, worst);
        EXPECT_GE(worst, c.min_psnr);
        fs::remove_all(dir / "dump");
        fs::remove(dir / name);
    }
}

// The output rule for the video writers: a full disk and a folder one may not write to give one
// line and status 1 and leave nothing; a signal mid-recording ends the run as Escape does, and
// the file under the final name is complete and plays to its end.
TEST(VideoRecording, FailuresLeaveNothingAndASignalLeavesAWholeFile) {
    RunDir dir("video-failures");
    for (const char* ext : {"mp4", "webm", "mkv"}) {
        SCOPED_TRACE(ext);
        const std::string name = std::string("run.") + ext;
        {
            hostile::FullDir full(dir / "full");
            const hostile::Run r = hostile::shell(
                dir.path, full.shell_prefix + demo + "--headless --frames 1000000 --record full/" + name);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "torulux: cannot write 'full/" + name + "': " + full.reason + "\n");
            std::vector<std::string> left = hostile::listing(full.path);
            left.erase(std::remove(left.begin(), left.end(), "filler"), left.end());
            EXPECT_TRUE(left.empty()) << left.front();
        }
        {
            hostile::ReadOnlyDir ro(dir / "ro", DEMO_EXE);
            const hostile::Run r =
                hostile::shell(dir.path, ro.shell_prefix + demo + "--headless --frames 3 --record ro/" + name);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "") << "refused before the run starts";
            EXPECT_EQ(r.err, "torulux: cannot create 'ro/" + name + "': " + ro.reason + "\n");
            EXPECT_TRUE(hostile::listing(ro.path).empty());
        }
        // SIGTERM once the run is well under way; at most 30 s for it to end.
        const hostile::Run r = hostile::shell(
            dir.path, "rm -f out.txt; env --default-signal=TERM " + demo +
                          "--headless --scene frustum --frames 100000000 --record " + name +
                          " >out.txt & pid=$!; until grep -qs OK out.txt; do sleep 0.05; done; sleep 0.5; "
                          "kill -TERM $pid; for i in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.05; "
                          "done; kill -9 $pid 2>/dev/null; wait $pid");
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"full", "height.raw", "out.txt", "ro", name}));
        Video v;
        std::string why;
        ASSERT_TRUE(ReadVideo((dir / name).string(), &v, &why)) << why;
        EXPECT_GE(v.frames.size(), 2u);
        EXPECT_EQ(v.duration_ms, (int64_t(v.frames.size()) * 1000 + 35) / 70) << "the last frame ends the video";
        fs::remove(dir / name);
    }
}

// A pipe cannot go back: MP4 goes out fragmented and Matroska without its index, and both
// play whole from what came through.
TEST(VideoRecording, ThroughAPipeInFormsThatNeedNoSeeking) {
    RunDir dir("video-pipe");
    for (const char* ext : {"mp4", "webm", "mkv"}) {
        SCOPED_TRACE(ext);
        const std::string name = std::string("piped.") + ext;
        const hostile::Run p = hostile::shell(dir.path, "ln -sf /dev/fd/3 out." + std::string(ext) + "; { " + demo +
                                                            "--headless --frames 140 --record-scale 1 --record out." +
                                                            ext + " 3>&1 >/dev/null; echo $? >status; } | cat >" +
                                                            name + "; exit $(cat status)");
        ASSERT_EQ(p.status, 0) << p.err;
        Video v;
        std::string why;
        ASSERT_TRUE(ReadVideo((dir / name).string(), &v, &why)) << why;
        EXPECT_EQ(v.width, 320);
        EXPECT_EQ(v.frames.size(), 140u);
        fs::remove(dir / name);
    }
}

// Headless with a known length, --record or --dump shows passes done of all, passes per second
// and the time left on a terminal; without a length, or on a file, nothing.
TEST(Progress, OnATerminalOnlyWithAKnownLength) {
    RunDir dir("progress");
    auto on_a_terminal = [&](const std::string& args) {
        return hostile::shell(dir.path,
                              "script -qec " + quote(demo + "--headless --scene frustum " + args) + " /dev/null");
    };
    for (const char* args : {"--frames 300 --dump frames", "--frames 300 --record run.mkv --record-scale 1"}) {
        SCOPED_TRACE(args);
        const hostile::Run r = on_a_terminal(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\rrecording: 300 of 300 passes, [0-9]+ passes/s, 0 s left")))
            << r.out;
        const hostile::Run quiet = hostile::shell(dir.path, demo + "--headless --scene frustum " + args);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "");
    }
    const hostile::Run unknown = on_a_terminal("--keys esc@300 --record run.mkv --record-scale 1");
    EXPECT_EQ(unknown.status, 0) << unknown.out;
    EXPECT_EQ(unknown.out.find("recording:"), std::string::npos) << unknown.out;
}
