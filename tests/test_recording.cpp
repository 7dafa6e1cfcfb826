// test_recording.cpp — the recordings read back: GIF images and delays as a player shows them,
// the changed-rectangle coding and its transparent pixels, GIF image data compressed apart and
// copied in, WebP frames and their milliseconds through libwebp's demuxer; WebP frames written
// out as they are encoded, to a FIFO too; and failures, shown at the frame where they happen.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/media.h"
#include "platform/recording.h"
#include "support/hostile.h"
#include "support/platform_images.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes that run side by side apart. Within one process the same
// name gives the same path, so a loop that reuses it overwrites or removes the earlier file.
fs::path TempPath(const std::string& name) {
    return fs::temp_directory_path() / ("recording-" + std::to_string(getpid()) + "-" + name);
}

// One frame as handed to the recorder: 320x200 palette indices, 256 colours of three components in
// 0..63, and the tick at which it goes on screen.
struct Presented {
    std::vector<uint8_t> pixels, dac;
    int64_t tick;
};

// Frames of a small scene: a background that stays, a block that moves over it, now and then
// a new palette, a repeat or a pass that takes longer.
std::vector<Presented> MovingBlock(uint32_t seed, int count, bool noisy_background) {
    // The scene depends on the seed alone, so a failure that prints its seed can be replayed.
    // Adding or dropping a call to rng shifts the values drawn after it.
    std::mt19937 rng(seed);
    std::vector<Presented> out;
    std::vector<uint8_t> pixels(64000), dac(768);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<uint8_t>(noisy_background ? rng() : (i / 320) / 8);
    for (auto& c : dac) c = static_cast<uint8_t>(rng() % 64);
    // A first tick of 0 to 4 makes the tests cover recordings whose clock does not begin at zero.
    int64_t tick = static_cast<int64_t>(rng() % 5);
    for (int k = 0; k < count; k++) {
        // The block is 20x20, so x stays below 300 and y below 180 to keep it inside the 320x200
        // picture. Earlier blocks are not erased: pixels carries over from pass to pass, and they
        // stay until drawn over.
        const int x = static_cast<int>(rng() % 300), y = static_cast<int>(rng() % 180);
        for (int r = 0; r < 20; r++)
            for (int c = 0; c < 20; c++) pixels[(y + r) * 320 + x + c] = static_cast<uint8_t>(200 + (k + r) % 40);
        if (rng() % 17 == 0)
            for (int i = 0; i < 30; i++) dac[(rng() % 256) * 3 + rng() % 3] = static_cast<uint8_t>(rng() % 64);
        // A repeat copies the last entry under a new tick. What this pass drew into pixels and dac
        // is kept and first appears in the next frame that is not a repeat.
        if (rng() % 9 == 0 && !out.empty()) {
            out.push_back(out.back());  // the same picture again
            out.back().tick = tick;
        } else {
            out.push_back({pixels, dac, tick});
        }
        // Five passes in six on average advance one tick, the others 1 to 4, so ticks strictly
        // increase and no two frames share one.
        tick += rng() % 6 == 0 ? 1 + rng() % 4 : 1;
    }
    return out;
}

// Feeds the frames in order and finishes at end_tick, which gives the last picture its length.
// EXPECT is used because gtest's ASSERT macros need a function returning void; hence the explicit
// return on null.
std::unique_ptr<platform::Recording> Record(const fs::path& path, platform::RecordFormat format,
                                            const std::vector<Presented>& frames, int64_t end_tick) {
    std::string error;
    auto rec = platform::start_recording(path.string(), format, &error);
    EXPECT_NE(rec, nullptr) << error;
    if (!rec) return rec;
    for (const Presented& f : frames) rec->frame(f.pixels.data(), f.dac.data(), f.tick);
    EXPECT_TRUE(rec->finish(end_tick, &error)) << error;
    return rec;
}

// What a player of a recording must show: each distinct picture from the time it is presented,
// in the recording's clock (ticks to milliseconds or hundredths).
struct Shown {
    // The picture as colours rather than indices, so that two codings of the same image compare
    // equal.
    std::vector<uint8_t> rgb;
    // Half-open interval in the units of the clock passed to Timeline: from is included, to is
    // where the next picture takes over.
    int64_t from, to;
};
// Builds the expected playback independently of the recorder. The frames must not be empty, since
// the last entry is closed without a check.
std::vector<Shown> Timeline(const std::vector<Presented>& frames, int64_t end_tick,
                            const std::function<int64_t(int64_t)>& clock) {
    std::vector<Shown> out;
    for (const Presented& f : frames) {
        std::vector<uint8_t> rgb = ThroughDac(f.pixels.data(), f.dac.data());
        int64_t at = clock(f.tick);
        // Compared after the palette is applied: a frame that changes only a colour no pixel uses
        // is the same picture and just extends the one before.
        if (!out.empty() && out.back().rgb == rgb) continue;
        if (!out.empty()) out.back().to = at;
        // Two ticks can fall on the same clock unit if the clock is coarse enough; the later
        // picture then replaces the earlier one.
        if (!out.empty() && out.back().from == at) out.pop_back();  // shown for no time at all
        out.push_back({std::move(rgb), at, 0});
    }
    // The last picture has no successor to close it, so the end of the run does.
    out.back().to = clock(end_tick);
    return out;
}

// Pictures of noise, a new one each: every WebP frame is the whole screen, about 48 KB.
struct Noise {
    std::mt19937 rng{7};
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64000), dac = std::vector<uint8_t>(768);
    Noise() {
        for (size_t i = 0; i < dac.size(); i++) dac[i] = static_cast<uint8_t>(i * 11 % 64);
    }
    // Presents count new pictures, one a tick from tick on.
    void present(platform::Recording& rec, int64_t tick, int count) {
        for (int k = 0; k < count; k++) {
            for (auto& p : pixels) p = static_cast<uint8_t>(rng());
            rec.frame(pixels.data(), dac.data(), tick + k);
        }
    }
};

// The frames after the first `waiting` handed over have gone to the encoder: of 260 presented,
// at least 260 - 1 (on show) - 140 (waiting) - 2 (being encoded, or held for its duration).
constexpr int noise_frames = 260, noise_written = noise_frames - 143;

const std::string demo = hostile::quote(DEMO_EXE) + " ";

// A working directory with a height page in it.
struct RunDir : hostile::TempDir {
    explicit RunDir(const std::string& name) : hostile::TempDir(name) {
        std::string page(65536, '\0');
        for (size_t i = 0; i < page.size(); i++) page[i] = static_cast<char>(i * 7);
        hostile::put(path / "height.raw", page);
    }
};

}  // namespace

TEST(RecordFormat, ChosenByTheFilesExtension) {
    const struct {
        const char* path;
        bool known;
        platform::RecordFormat format;
    } cases[] = {
        {"a.gif", true, platform::RecordFormat::gif},
        {"dir/b.GIF", true, platform::RecordFormat::gif},
        {"x.webp", true, platform::RecordFormat::webp},
        {"/t/y.WebP", true, platform::RecordFormat::webp},
        {"z.png", false, {}},
        {"gif", false, {}},
        {"d.gif/file", false, {}},
        {"a.gif.tmp", false, {}},
        {"", false, {}},
        {"v.webm", true, platform::RecordFormat::webm},
        {"v.MP4", true, platform::RecordFormat::mp4},
        {"a/v.mkv", true, platform::RecordFormat::mkv},
        {"v.mov", false, {}},
        {"v.mp4/x", false, {}},
    };
    for (const auto& c : cases) {
        platform::RecordFormat f{};
        EXPECT_EQ(platform::record_format_of(c.path, &f), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(f, c.format) << c.path;
        }
    }
}

// Checks the compressed blocks twice: decoded directly by gif_decompress, and by giflib after
// gif_put_compressed has placed them in a real file. The sizes run from one pixel to a full
// screen, with both noise and few colours.
TEST(GifCompress, DataCompressedApartDecodesApartAndInTheFileItIsCopiedInto) {
    std::mt19937 rng(5);
    const struct {
        int w, h;
        int colours;  // 0: noise over all 256
    } cases[] = {{1, 1, 1}, {320, 200, 0}, {320, 200, 3}, {7, 300, 0}, {255, 1, 0}, {64, 64, 16}};
    fs::path path = TempPath("copied.gif");
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels(size_t(c.w) * c.h);
        for (auto& p : pixels) p = static_cast<uint8_t>(c.colours ? rng() % c.colours : rng());
        std::vector<uint8_t> blocks;
        ASSERT_TRUE(platform::gif_compress(pixels.data(), c.w, c.w, c.h, &blocks));
        // Sub-blocks of at most 255 bytes ending in an empty one.
        size_t at = 0;
        while (at < blocks.size() && blocks[at] != 0) at += 1 + blocks[at];
        // The walk steps over each length byte and its data, so {3, a, b, c, 0} goes from 0 to 4
        // and 4 + 1 is the size. Bytes after the terminator, or a length that runs past the end,
        // fail here.
        ASSERT_EQ(at + 1, blocks.size()) << c.w << "x" << c.h;
        std::vector<uint8_t> back;
        ASSERT_TRUE(platform::gif_decompress(8, blocks, c.w, c.h, &back)) << c.w << "x" << c.h;
        EXPECT_TRUE(back == pixels) << c.w << "x" << c.h;
        EXPECT_FALSE(platform::gif_decompress(8, blocks, c.w, c.h + 1, &back)) << "more pixels than it holds";
        EXPECT_FALSE(platform::gif_decompress(9, blocks, c.w, c.h, &back)) << "no code size past 8";
        // Keeps the first length byte and half the data it announces: a first block of 255 leaves
        // 1 + 127 = 128 bytes. The data then stops short inside a block.
        std::vector<uint8_t> cut(blocks.begin(), blocks.begin() + std::min<size_t>(blocks.size(), 1 + blocks[0] / 2));
        // Of the cases above, only the 1x1 image is left out of the truncation check.
        if (c.w * c.h > 64) {
            EXPECT_FALSE(platform::gif_decompress(8, cut, c.w, c.h, &back)) << c.w << "x" << c.h;
        }

        int err = 0;
        GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
        ASSERT_NE(gif, nullptr);
        std::vector<GifColorType> colours(256);
        for (int i = 0; i < 256; i++) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
        ColorMapObject* map = GifMakeMapObject(256, colours.data());
        // The screen is 3 wider and 2 higher than the image, so the image fits exactly at its
        // offset of (3, 2).
        ASSERT_NE(EGifPutScreenDesc(gif, c.w + 3, c.h + 2, 8, 0, map), GIF_ERROR);
        ASSERT_NE(EGifPutImageDesc(gif, 3, 2, c.w, c.h, false, nullptr), GIF_ERROR);
        // Takes the place of the EGifPutLine calls that would otherwise supply this image's rows.
        ASSERT_TRUE(platform::gif_put_compressed(gif, blocks));
        // Writing another image shows that the copied data left giflib's writer ready for a new
        // descriptor. This one also carries a local colour map.
        ASSERT_NE(EGifPutImageDesc(gif, 0, 0, 1, 1, false, map), GIF_ERROR);  // and one image after it
        GifByteType one = 9;
        ASSERT_NE(EGifPutLine(gif, &one, 1), GIF_ERROR);
        GifFreeMapObject(map);
        ASSERT_NE(EGifCloseFile(gif, &err), GIF_ERROR);

        gif = DGifOpenFileName(path.c_str(), &err);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
        ASSERT_EQ(gif->ImageCount, 2);
        EXPECT_EQ(std::vector<uint8_t>(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + pixels.size()),
                  pixels)
            << c.w << "x" << c.h;
        EXPECT_EQ(gif->SavedImages[1].RasterBits[0], 9);
        DGifCloseFile(gif, &err);
    }
    // The result is the number of bits that hold the given count of colours, but at least 2, GIF's
    // smallest code size: 4 colours need 2 bits, 5 need 3.
    EXPECT_EQ(platform::gif_code_size(2), 2);
    EXPECT_EQ(platform::gif_code_size(4), 2);
    EXPECT_EQ(platform::gif_code_size(5), 3);
    EXPECT_EQ(platform::gif_code_size(256), 8);
    fs::remove(path);
}

TEST(GifRecording, PlaysEachPictureFromItsTimeInHundredths) {
    // Randomised scenes; the player's canvas after each image is a picture presented in the
    // image's interval, and the delays add up to the run.
    for (uint32_t seed = 1; seed <= 8; seed++) {
        const auto frames = MovingBlock(seed, 60, seed % 2 == 0);
        const int64_t end_tick = frames.back().tick + 1 + seed % 3;
        fs::path path = TempPath("timing.gif");
        Record(path, platform::RecordFormat::gif, frames, end_tick);
        GifPlayback play;
        ASSERT_TRUE(PlayGif(path.string(), &play)) << seed;
        ASSERT_EQ(play.width, 320);
        auto shown = Timeline(frames, end_tick, platform::tick_to_cs);
        int64_t at = shown.front().from;
        for (size_t i = 0; i < play.canvases.size(); i++) {
            EXPECT_GE(play.delays_cs[i], 2) << "seed " << seed << " image " << i;
            bool found = false;
            for (const Shown& s : shown)
                found = found || (s.from >= at && s.from < at + play.delays_cs[i] && s.rgb == play.canvases[i]);
            EXPECT_TRUE(found) << "seed " << seed << " image " << i;
            at += play.delays_cs[i];
        }
        EXPECT_EQ(at, platform::tick_to_cs(end_tick)) << seed;
        EXPECT_EQ(play.canvases.back(), shown.back().rgb) << seed;
        fs::remove(path);
    }
}

TEST(GifRecording, UnchangedPixelsGoTransparentWhereThatCodesSmaller) {
    // Over noise, a block moving across the whole screen: each changed rectangle is mostly noise
    // that stays, which codes far smaller as transparent pixels.
    std::mt19937 rng(11);
    std::vector<Presented> frames;
    std::vector<uint8_t> pixels(64000), dac(768);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng() % 200);
    for (size_t i = 0; i < dac.size(); i++) dac[i] = static_cast<uint8_t>(i % 64);
    for (int k = 0; k < 10; k++) {
        // Two small marks at opposite corners: the rectangle spans the screen.
        for (int i = 0; i < 4; i++)
            pixels[i * 320 + k] = pixels[(196 + i) * 320 + 310 + k % 10] = static_cast<uint8_t>(200 + k);
        frames.push_back({pixels, dac, k * 3});
    }
    fs::path path = TempPath("keyed.gif");
    Record(path, platform::RecordFormat::gif, frames, 30);
    GifPlayback play;
    ASSERT_TRUE(PlayGif(path.string(), &play));
    ASSERT_EQ(play.canvases.size(), frames.size());
    for (size_t i = 0; i < frames.size(); i++)
        EXPECT_EQ(play.canvases[i], ThroughDac(frames[i].pixels.data(), frames[i].dac.data())) << i;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->AspectByte, platform::gif_aspect_byte);
    for (int i = 0; i < gif->ImageCount; i++) {
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
        // The first image is the whole picture; each one after spans the screen but is keyed.
        EXPECT_EQ(gcb.TransparentColor == NO_TRANSPARENT_COLOR, i == 0) << i;
        EXPECT_EQ(gif->SavedImages[i].ImageDesc.Width, 320 - (i == 0 ? 0 : 9)) << i;
    }
    DGifCloseFile(gif, &err);
    // The noise is coded once; nine more full-size codings of it would be nine times as big.
    std::vector<uint8_t> blocks;
    ASSERT_TRUE(platform::gif_compress(pixels.data(), 320, 320, 200, &blocks));
    EXPECT_LT(fs::file_size(path), blocks.size() * 3 / 2);
    fs::remove(path);
}

TEST(GifRecording, KeysOnlyWithAnIndexTheChangedPixelsLeaveFree) {
    // Every index in use among the changed pixels (and a palette change that leaves some
    // colours as they were): the images must still show exactly the pictures.
    std::vector<Presented> frames;
    std::vector<uint8_t> pixels(64000), dac(768);
    for (size_t i = 0; i < dac.size(); i++) dac[i] = static_cast<uint8_t>(i * 5 % 64);
    for (int k = 0; k < 6; k++) {
        for (int i = 0; i < 64000; i++) pixels[i] = static_cast<uint8_t>(i % 3 == 0 ? (i / 3 + k) % 256 : pixels[i]);
        if (k == 3)
            for (int i = 0; i < 384; i++) dac[i] = static_cast<uint8_t>(63 - dac[i]);
        frames.push_back({pixels, dac, k * 2});
    }
    fs::path path = TempPath("full.gif");
    Record(path, platform::RecordFormat::gif, frames, 12);
    GifPlayback play;
    ASSERT_TRUE(PlayGif(path.string(), &play));
    ASSERT_EQ(play.canvases.size(), frames.size());
    for (size_t i = 0; i < frames.size(); i++)
        EXPECT_EQ(play.canvases[i], ThroughDac(frames[i].pixels.data(), frames[i].dac.data())) << i;
    fs::remove(path);
}

TEST(WebpRecording, DemuxedFramesAreThePresentedPicturesForTheirMilliseconds) {
    for (uint32_t seed = 1; seed <= 4; seed++) {
        const auto frames = MovingBlock(seed, 40, seed % 2 == 1);
        const int64_t end_tick = frames.back().tick + 1 + seed % 2;
        fs::path path = TempPath("timing.webp");
        Record(path, platform::RecordFormat::webp, frames, end_tick);
        WebpPlayback play;
        ASSERT_TRUE(PlayWebp(path.string(), &play)) << seed;
        EXPECT_EQ(play.width, 320);
        EXPECT_EQ(play.height, 200);
        // Zero means loop for ever in WebP's animation header.
        EXPECT_EQ(play.loop_count, 0);
        EXPECT_TRUE(play.opaque);
        const int64_t first = frames.front().tick;
        // Unlike the GIF test, time counts from the first frame's tick, so the first picture
        // starts at 0 ms.
        auto shown = Timeline(frames, end_tick, [first](int64_t t) { return platform::tick_to_ms(t - first); });
        // A tick is more than 14 ms, so each distinct picture has time of its own and the match is
        // one to one, with no merging as in the GIF.
        ASSERT_EQ(play.canvases.size(), shown.size()) << seed;
        int64_t total = 0;
        for (size_t i = 0; i < shown.size(); i++) {
            EXPECT_TRUE(play.canvases[i] == shown[i].rgb) << "seed " << seed << " frame " << i;
            EXPECT_EQ(play.durations_ms[i], shown[i].to - shown[i].from) << "seed " << seed << " frame " << i;
            total += play.durations_ms[i];
        }
        // The run's real time, to within a millisecond.
        EXPECT_NEAR(double(total), (end_tick - first) * 1000.0 / 70, 0.5) << seed;
        fs::remove(path);
    }
}

// 140 ticks at 70 a second are exactly 2000 ms, which whole milliseconds can only reach as 100
// frames of 14 and 40 of 15.
TEST(WebpRecording, EverySeventiethOfASecondLastsFourteenOrFifteenMilliseconds) {
    std::vector<Presented> frames;
    std::vector<uint8_t> pixels(64000), dac(768);
    for (size_t i = 0; i < dac.size(); i++) dac[i] = static_cast<uint8_t>(i / 3 % 64);
    for (int k = 0; k < 140; k++) {
        // Each pass touches a pixel not touched before, so consecutive pictures differ and none is
        // merged into its neighbour.
        pixels[k * 300] = static_cast<uint8_t>(k % 63 + 1);  // a colour other than the background's
        frames.push_back({pixels, dac, k});
    }
    fs::path path = TempPath("rate.webp");
    Record(path, platform::RecordFormat::webp, frames, 140);
    WebpPlayback play;
    ASSERT_TRUE(PlayWebp(path.string(), &play));
    ASSERT_EQ(play.durations_ms.size(), 140u);
    int total = 0;
    for (int d : play.durations_ms) {
        EXPECT_TRUE(d == 14 || d == 15) << d;
        total += d;
    }
    EXPECT_EQ(total, 2000);
    fs::remove(path);
}

TEST(Recording, FailuresNameTheFileAndLeaveNothing) {
    for (auto format : {platform::RecordFormat::gif, platform::RecordFormat::webp, platform::RecordFormat::mp4,
                        platform::RecordFormat::webm, platform::RecordFormat::mkv}) {
        const std::string ext = platform::record_extension(format);
        std::string error;
        fs::path missing = TempPath("no-such-dir") / ("r." + ext);
        EXPECT_EQ(platform::start_recording(missing.string(), format, &error), nullptr);
        EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
        EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

        // A device that takes nothing: the failure shows when the file is finished.
        if (fs::exists("/dev/full")) {
            error.clear();
            auto rec = platform::start_recording("/dev/full", format, &error);
            ASSERT_NE(rec, nullptr) << error;
            std::vector<uint8_t> pixels(64000, 3), dac(768, 9);
            for (int k = 0; k < 200; k++) {
                pixels[k] = static_cast<uint8_t>(k);
                rec->frame(pixels.data(), dac.data(), k);
            }
            EXPECT_FALSE(rec->finish(200, &error)) << ext;
            EXPECT_NE(error.find("'/dev/full'"), std::string::npos) << error;
            EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        }

        // Given up before it is finished: no file, no temporary.
        fs::path dir = TempPath("abandoned-" + ext);
        fs::create_directories(dir);
        {
            auto rec = platform::start_recording((dir / ("r." + ext)).string(), format, &error);
            ASSERT_NE(rec, nullptr) << error;
            std::vector<uint8_t> pixels(64000, 3), dac(768, 9);
            rec->frame(pixels.data(), dac.data(), 0);
        }
        EXPECT_TRUE(fs::is_empty(dir)) << ext;
        fs::remove_all(dir);
    }
}

// The frames reach the file while the recording goes on: its temporary holds every frame the
// encoder has had, not just the header, long before the end.
TEST(WebpRecording, FramesAreWrittenOutAsTheyAreEncoded) {
    hostile::TempDir dir("streamed");
    std::string error;
    auto rec = platform::start_recording((dir / "r.webp").string(), platform::RecordFormat::webp, &error);
    ASSERT_NE(rec, nullptr) << error;
    Noise noise;
    noise.present(*rec, 0, noise_frames);
    const std::vector<std::string> names = hostile::listing(dir.path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_GT(fs::file_size(dir / names[0]), uintmax_t{noise_written} * 40000) << "frames kept back";
    ASSERT_TRUE(rec->finish(noise_frames, &error)) << error;
    WebpPlayback play;
    ASSERT_TRUE(PlayWebp((dir / "r.webp").string(), &play));
    EXPECT_EQ(play.canvases.size(), size_t{noise_frames});
    EXPECT_EQ(play.canvases.back(), ThroughDac(noise.pixels.data(), noise.dac.data()));
    EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{"r.webp"});
}

// A write that fails (a full disk; the 4 GiB a WebP file can hold, lowered here) shows in
// failure() while the recording goes on, not only at its end; nothing more is taken, and the
// recording leaves no file.
TEST(WebpRecording, FailureShowsAtTheFrameItHappens) {
    hostile::TempDir dir("fails");
    hostile::FullDir full(dir / "full");
    const std::vector<std::string> before = hostile::listing(full.path);
    full.limit_here();
    const struct {
        fs::path path;
        uint64_t max_size;
        std::string reason;
    } cases[] = {
        {full.path / "r.webp", platform::webp_max_size, full.reason},
        {dir / "r.webp", 1000000, "File too large (a WebP file holds at most 1000008 bytes)"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto rec = platform::start_webp_recording(c.path.string(), &error, c.max_size);
        ASSERT_NE(rec, nullptr) << error;
        Noise noise;
        noise.present(*rec, 0, noise_frames);
        const std::string line = "cannot write '" + c.path.string() + "': " + c.reason;
        EXPECT_EQ(rec->failure(), line);
        noise.present(*rec, noise_frames, 1000);  // taken no more: returns at once
        EXPECT_FALSE(rec->finish(noise_frames + 1000, &error));
        EXPECT_EQ(error, line);
    }
    EXPECT_EQ(hostile::listing(full.path), before);
    EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{"full"});
}

// A frame on show longer than the 24 bits of milliseconds a WebP frame can last (a window left
// paused for hours) goes on in frames that change nothing, the time still exact.
TEST(WebpRecording, FrameLongerThanAFramesDurationGoesOnInMoreFrames) {
    std::vector<Presented> frames;
    std::vector<uint8_t> pixels(64000, 1), dac(768);
    for (size_t i = 0; i < dac.size(); i++) dac[i] = static_cast<uint8_t>(i / 3 % 64);
    const int64_t hours = 70 * 3600 * 10;  // 10 hours: 36,000,000 ms, past two durations' worth
    for (int64_t tick : {int64_t{3}, int64_t{4}, 4 + hours}) {
        pixels[static_cast<size_t>(tick % 64000)] = 9;
        frames.push_back({pixels, dac, tick});
    }
    fs::path path = TempPath("long.webp");
    Record(path, platform::RecordFormat::webp, frames, frames[2].tick + 2);
    WebpPlayback play;
    ASSERT_TRUE(PlayWebp(path.string(), &play));
    const auto ms = [&](int64_t tick) { return platform::tick_to_ms(tick - frames[0].tick); };
    std::vector<int> want = {int(ms(frames[1].tick)), (1 << 24) - 1, (1 << 24) - 1, 0,
                             int(ms(frames[2].tick + 2) - ms(frames[2].tick))};
    want[3] = int(ms(frames[2].tick) - ms(frames[1].tick)) - want[1] - want[2];
    EXPECT_EQ(play.durations_ms, want);
    ASSERT_EQ(play.canvases.size(), 5u);
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(play.canvases[i], ThroughDac(frames[1].pixels.data(), frames[1].dac.data())) << i;
    EXPECT_EQ(play.canvases[4], ThroughDac(frames[2].pixels.data(), frames[2].dac.data()));
    fs::remove(path);
}

// The demo's runs: a FIFO (which cannot seek) gets the very bytes a file gets, gathered in
// $TMPDIR meanwhile; a full disk ends a run at once with one line and status 1, whether the
// file or the gathered copy fills it.
TEST(WebpRecording, DemoRecordsToAFifoAndEndsAtAFullDisk) {
    RunDir dir("demo-runs");
    hostile::FullDir full(dir / "full");
    const std::vector<std::string> before = hostile::listing(full.path);
    ASSERT_EQ(mkfifo((dir / "fifo.webp").c_str(), 0600), 0);
    fs::create_directories(dir / "tmp");
    const std::string run = demo + "--headless --mode 6 --frames 300 ";
    hostile::Run r = hostile::shell(dir.path, run + "--record file.webp");
    ASSERT_EQ(r.status, 0) << r.err;
    r = hostile::shell(dir.path,
                       "cat fifo.webp >got.webp & TMPDIR=tmp " + run + "--record fifo.webp; s=$?; wait; exit $s");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GT(fs::file_size(dir / "file.webp"), 1000000u);
    EXPECT_TRUE(hostile::slurp(dir / "got.webp") == hostile::slurp(dir / "file.webp"));
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the gathered copy has no name";

    // 100 million passes: the run ends only because the write failed.
    const std::string endless = full.shell_prefix + "timeout 60 " + demo + "--headless --mode 6 --frames 100000000 ";
    const struct {
        std::string before, args, line;
    } cases[] = {
        {"", "--record full/run.webp", "torulux: cannot write 'full/run.webp': " + full.reason},
        {"cat fifo.webp >got.webp & ", "--record fifo.webp",
         "torulux: cannot write 'fifo.webp': " + full.reason + " (gathering it in 'full')"},
    };
    for (const auto& c : cases) {
        r = hostile::shell(dir.path, c.before + "TMPDIR=full " + endless + c.args + "; s=$?; wait; exit $s");
        EXPECT_EQ(r.status, 1) << c.args << ": " << r.err;
        EXPECT_EQ(r.err, c.line + "\n") << c.args;
        EXPECT_EQ(hostile::listing(full.path), before) << c.args;
    }
    EXPECT_EQ(fs::file_size(dir / "got.webp"), 0u) << "nothing of a failed recording reaches the FIFO";
    r = hostile::shell(dir.path,
                       "cat fifo.webp >got.webp & TMPDIR=nowhere " + run + "--record fifo.webp; s=$?; wait; exit $s");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "torulux: cannot create 'fifo.webp': no temporary file in 'nowhere': No such file or directory\n");
}
