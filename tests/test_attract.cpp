// test_attract.cpp — the attract-mode recording made without a display (scripts/attract.sh and
// its key scripts) and the gifcat tool that joins the four scene recordings.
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

std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

fs::path TempDir(const char* name) {
    fs::path dir = fs::temp_directory_path() / ("attract-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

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
    std::vector<Part> parts;
    for (const char* name : {"shadow", "bump", "bsp", "frustum"}) {
        Part p{FindScene(name), ReadKeyFile(std::string(SOURCE_DIR "/data/attract/") + name + ".keys")};
        EXPECT_NE(p.scene, nullptr) << name;
        EXPECT_GT(p.script.frames, 0) << name;
        std::string error;
        EXPECT_TRUE(platform::parse_key_script(p.script.keys, &error)) << name << ": " << error;
        parts.push_back(std::move(p));
    }
    return parts;
}

// ---- What the recording must hold ------------------------------------------------------------

struct Picture {
    std::array<uint8_t, 64000> pixels;
    std::array<uint8_t, 768> dac;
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

    void Shown(const Picture& p, int64_t tick) {
        int64_t at = Cs(tick);
        if (!have_pending_) {
            pending_ = p, since_ = at, have_pending_ = true;
            return;
        }
        if (p == pending_) return;
        if (at - since_ < 2) {
            pending_ = p;
            return;
        }
        Keep(pending_, at - since_);
        pending_ = p, since_ = at;
    }

    void End(int64_t end_tick) {
        int64_t last = Cs(end_tick) - since_;
        if (last < 2 && have_kept_) {
            kept_ = pending_;
            kept_delay_ += last;
        } else {
            Keep(pending_, std::max<int64_t>(2, last));
        }
        emit_(kept_, kept_delay_);
    }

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
        const ShownHook* shown;
        int64_t end_tick = 0;
        void frame(const platform::PresentedFrame& f) override { (*shown)(f.screen, f.dac, f.tick); }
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
    std::memcpy(bytes.data(), page.data(), std::min<size_t>(page.size(), bytes.size()));
    std::string error;
    EXPECT_TRUE(RunScene(*part.scene, config, &error, bytes.data())) << error;
    return sink->end_tick;
}

// The colour table an image of a GIF is shown with, as r, g, b bytes.
std::vector<uint8_t> ImageColours(const GifFileType* gif, int image) {
    const ColorMapObject* map = gif->SavedImages[image].ImageDesc.ColorMap;
    if (!map) map = gif->SColorMap;
    std::vector<uint8_t> rgb;
    for (int i = 0; map && i < map->ColorCount; i++)
        rgb.insert(rgb.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return rgb;
}

struct GifReader {
    GifFileType* gif = nullptr;
    explicit GifReader(const fs::path& p) {
        int err = 0;
        gif = DGifOpenFileName(p.c_str(), &err);
        if (gif && DGifSlurp(gif) == GIF_ERROR) Close();
    }
    ~GifReader() { Close(); }
    void Close() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
        gif = nullptr;
    }
};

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
    GifReader reader(gif_path);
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
        {0, 192, 195, 0, 0},     {0, 250, 251, 235, 0},  {0, 243, 243, 207, 0},   // lit-model ramp
        {1, 200, 203, 146, 146}, {1, 130, 130, 4, 4},    {1, 255, 255, 255, 255}, // bump palette
        {2, 255, 243, 4, 4},     {2, 1, 16, 255, 255},   {2, 16, 0, 195, 195},    // BSP palette
        {3, 1, 0, 0, 170},       {3, 40, 255, 0, 0},     {3, 15, 255, 255, 255},  // VGA default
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
    Replay(AttractParts()[0], page, [&](const uint8_t*, const uint8_t*, int64_t) {
        modes.push_back(fillmode);
        turns_x.insert(light_source_ang.vx);
        turns_y.insert(light_source_ang.vy);
    });
    // Modes 0 to 6 in turn, each on show for more than a second.
    std::vector<std::pair<int, int>> runs;  // mode, passes
    for (int m : modes) {
        if (runs.empty() || runs.back().first != m) runs.push_back({m, 0});
        runs.back().second++;
    }
    ASSERT_EQ(runs.size(), 7u);
    for (int m = 0; m < 7; m++) {
        EXPECT_EQ(runs[m].first, m);
        EXPECT_GT(runs[m].second, 70) << "mode " << m;
    }
    EXPECT_GT(turns_x.size(), 20u) << "the light turns about x";
    EXPECT_GT(turns_y.size(), 20u) << "the light turns about y";
}

// ---- gifcat ----------------------------------------------------------------------------------

struct TestFrame {
    int left, top, width, height;
    bool interlace;
    std::vector<GifColorType> local;  // empty: the file's colours
    int delay, disposal, transparent;
    std::vector<uint8_t> pixels;
};
struct TestGif {
    int width, height;
    std::vector<GifColorType> global;
    int loops;  // -1: no loop extension
    std::vector<TestFrame> frames;
};

ColorMapObject* MakeMap(const std::vector<GifColorType>& c) {
    return c.empty() ? nullptr : GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

void WriteGif(const fs::path& path, const TestGif& g) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    ASSERT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(g.global);
    EXPECT_NE(EGifPutScreenDesc(gif, g.width, g.height, 8, 0, global), GIF_ERROR);
    GifFreeMapObject(global);
    if (g.loops >= 0) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType loop[] = {1, static_cast<GifByteType>(g.loops & 255), static_cast<GifByteType>(g.loops >> 8)};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, sizeof app, app);
        EGifPutExtensionBlock(gif, sizeof loop, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (const TestFrame& f : g.frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delay;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        ColorMapObject* local = MakeMap(f.local);
        if (!local && gif->Image.ColorMap) {  // giflib would drop the last local table unfreed
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        EXPECT_NE(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local), GIF_ERROR);
        GifFreeMapObject(local);
        std::vector<int> rows;
        if (f.interlace) {
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++)
                for (int y = start[pass]; y < f.height; y += step[pass]) rows.push_back(y);
        } else {
            for (int y = 0; y < f.height; y++) rows.push_back(y);
        }
        std::vector<uint8_t> px = f.pixels;
        for (int y : rows) EXPECT_NE(EGifPutLine(gif, px.data() + y * f.width, f.width), GIF_ERROR);
    }
    EXPECT_NE(EGifCloseFile(gif, &err), GIF_ERROR);
}

std::vector<uint8_t> Rgb(const std::vector<GifColorType>& c) {
    std::vector<uint8_t> rgb;
    for (const GifColorType& x : c) rgb.insert(rgb.end(), {x.Red, x.Green, x.Blue});
    return rgb;
}

std::vector<uint8_t> Ramp(int w, int h, int colours, int seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w * h));
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>((i * 5 + seed) % colours);
    return px;
}

TEST(Gifcat, KeepsEveryFrameItsDelayAndItsColours) {
    const std::vector<GifColorType> a = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const std::vector<GifColorType> b = {{9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}};
    const std::vector<GifColorType> c = {{0, 0, 0}, {10, 20, 30}, {40, 50, 60}, {70, 80, 90},
                                         {1, 1, 1}, {2, 2, 2},     {3, 3, 3},    {4, 4, 4}};
    const TestGif first = {6, 4, a, 0,
                           {{0, 0, 6, 4, false, {}, 7, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(6, 4, 4, 0)},
                            {3, 1, 2, 2, false, b, 13, DISPOSE_BACKGROUND, 1, Ramp(2, 2, 4, 1)},
                            {0, 0, 6, 4, true, a, 2, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(6, 4, 4, 2)}}};
    const TestGif second = {5, 5, c, 3,
                            {{0, 0, 5, 5, true, {}, 250, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(5, 5, 8, 3)},
                             {4, 4, 1, 1, false, a, 65535, DISPOSE_PREVIOUS, 0, {2}},
                             {1, 0, 3, 2, false, {}, 0, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(3, 2, 8, 4)}}};
    fs::path dir = TempDir("gifcat");
    WriteGif(dir / "first.gif", first);
    WriteGif(dir / "second.gif", second);
    ASSERT_EQ(Shell("'" BINARY_DIR "/gifcat' '" + (dir / "out.gif").string() + "' '" + (dir / "first.gif").string() +
                  "' '" + (dir / "second.gif").string() + "'"),
              0);

    GifReader out(dir / "out.gif");
    ASSERT_NE(out.gif, nullptr);
    EXPECT_EQ(out.gif->SWidth, 6);
    EXPECT_EQ(out.gif->SHeight, 5);  // room for the taller second file
    ASSERT_NE(out.gif->SColorMap, nullptr);
    std::vector<uint8_t> global;
    for (int i = 0; i < out.gif->SColorMap->ColorCount; i++)
        global.insert(global.end(), {out.gif->SColorMap->Colors[i].Red, out.gif->SColorMap->Colors[i].Green,
                                     out.gif->SColorMap->Colors[i].Blue});
    EXPECT_EQ(global, Rgb(a));

    std::vector<std::pair<const TestFrame*, const std::vector<GifColorType>*>> expected;
    for (const TestFrame& f : first.frames) expected.push_back({&f, f.local.empty() ? &first.global : &f.local});
    for (const TestFrame& f : second.frames) expected.push_back({&f, f.local.empty() ? &second.global : &f.local});
    ASSERT_EQ(out.gif->ImageCount, static_cast<int>(expected.size()));
    int loop_extensions = 0;
    for (int i = 0; i < out.gif->ImageCount; i++) {
        const TestFrame& f = *expected[i].first;
        const SavedImage& im = out.gif->SavedImages[i];
        EXPECT_EQ(im.ImageDesc.Left, f.left) << i;
        EXPECT_EQ(im.ImageDesc.Top, f.top) << i;
        EXPECT_EQ(im.ImageDesc.Width, f.width) << i;
        EXPECT_EQ(im.ImageDesc.Height, f.height) << i;
        EXPECT_EQ(im.ImageDesc.Interlace, f.interlace) << i;
        EXPECT_EQ(std::vector<uint8_t>(im.RasterBits, im.RasterBits + f.width * f.height), f.pixels) << i;
        EXPECT_EQ(ImageColours(out.gif, i), Rgb(*expected[i].second)) << i;
        // A local table only where the colours differ from the file's.
        EXPECT_EQ(im.ImageDesc.ColorMap != nullptr, Rgb(*expected[i].second) != Rgb(a)) << i;
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(out.gif, i, &gcb), GIF_OK) << i;
        EXPECT_EQ(gcb.DelayTime, f.delay) << i;
        EXPECT_EQ(gcb.DisposalMode, f.disposal) << i;
        EXPECT_EQ(gcb.TransparentColor, f.transparent) << i;
        for (int k = 0; k < im.ExtensionBlockCount; k++) {
            const ExtensionBlock& e = im.ExtensionBlocks[k];
            if (e.Function != APPLICATION_EXT_FUNC_CODE) continue;
            loop_extensions++;
            EXPECT_EQ(i, 0);
            ASSERT_EQ(e.ByteCount, 11);
            EXPECT_EQ(std::memcmp(e.Bytes, "NETSCAPE2.0", 11), 0);
            ASSERT_LT(k + 1, im.ExtensionBlockCount);
            const ExtensionBlock& loop = im.ExtensionBlocks[k + 1];
            EXPECT_EQ(loop.Function, CONTINUE_EXT_FUNC_CODE);
            ASSERT_EQ(loop.ByteCount, 3);
            EXPECT_EQ(loop.Bytes[0], 1);
            EXPECT_EQ(loop.Bytes[1] | loop.Bytes[2] << 8, first.loops) << "the first file's loop count";
        }
    }
    EXPECT_EQ(loop_extensions, 1);
    fs::remove_all(dir);
}

// Each image's code size and compressed data as the file stores them.
std::vector<std::pair<int, std::vector<uint8_t>>> StoredImages(const fs::path& path) {
    std::vector<std::pair<int, std::vector<uint8_t>>> images;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    EXPECT_NE(gif, nullptr) << path;
    if (!gif) return images;
    for (GifRecordType type; DGifGetRecordType(gif, &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE;) {
        GifByteType* block = nullptr;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            DGifGetExtension(gif, &code, &block);
            while (block) DGifGetExtensionNext(gif, &block);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            DGifGetImageDesc(gif);
            auto& image = images.emplace_back();
            DGifGetCode(gif, &image.first, &block);
            while (block) {
                image.second.insert(image.second.end(), block, block + 1 + block[0]);
                DGifGetCodeNext(gif, &block);
            }
        }
    }
    DGifCloseFile(gif, &err);
    return images;
}

// A GIF as another encoder may write it: images coded with 8-bit codes whatever their colour
// table (giflib codes a 2-colour image with 2 bits), and all literals: after a clear code, 9
// bits each while fewer than 256 have been sent (giflib would code repeats as strings). The
// file's table has 2 colours, or 256 when wide_table is set.
std::vector<uint8_t> WideCodedGif(const std::vector<std::vector<uint8_t>>& frames, int w, int h, bool interlace,
                                  bool wide_table = false) {
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), 0, uint8_t(h), 0,
                              uint8_t(wide_table ? 0x87 : 0x80), 0, 0};
    for (int i = 0; i < (wide_table ? 256 : 2); i++) f.insert(f.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
    for (const auto& pixels : frames) {
        f.insert(f.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, uint8_t(interlace ? 0x40 : 0), 8});
        std::vector<uint8_t> bytes;
        uint32_t acc = 0;
        int n = 0;
        auto put = [&](int code) {
            acc |= uint32_t(code) << n;
            for (n += 9; n >= 8; n -= 8, acc >>= 8) bytes.push_back(uint8_t(acc));
        };
        put(256);
        for (uint8_t p : pixels) put(p);
        put(257);
        if (n > 0) bytes.push_back(uint8_t(acc));
        for (size_t at = 0; at < bytes.size(); at += 255) {
            size_t len = std::min<size_t>(255, bytes.size() - at);
            f.push_back(uint8_t(len));
            f.insert(f.end(), bytes.begin() + at, bytes.begin() + at + len);
        }
        f.push_back(0);
    }
    f.push_back(';');
    return f;
}

TEST(Gifcat, CopiesEachFramesCompressedDataAsItStands) {
    // giflib-made files, and one whose codes are not as giflib would make them.
    const std::vector<GifColorType> a = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const std::vector<GifColorType> b = {{9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}, {4, 4, 4}, {5, 5, 5},
                                         {6, 6, 6}, {7, 7, 7}};
    const TestGif first = {40, 30, a, 0,
                           {{0, 0, 40, 30, false, {}, 7, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(40, 30, 4, 0)},
                            {5, 3, 20, 17, true, b, 3, DISPOSE_DO_NOT, 2, Ramp(20, 17, 8, 1)}}};
    const TestGif second = {32, 32, b, -1,
                            {{0, 0, 32, 32, false, {}, 5, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(32, 32, 8, 3)},
                             {1, 1, 9, 9, true, a, 9, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(9, 9, 4, 4)}}};
    fs::path dir = TempDir("gifcat-copy");
    WriteGif(dir / "first.gif", first);
    WriteGif(dir / "second.gif", second);
    const auto literal = WideCodedGif({Ramp(12, 10, 256, 5), std::vector<uint8_t>(120, 7)}, 12, 10, false, true);
    std::ofstream(dir / "literal.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(literal.data()), literal.size());
    ASSERT_EQ(Shell("'" BINARY_DIR "/gifcat' '" + (dir / "out.gif").string() + "' '" + (dir / "first.gif").string() +
                  "' '" + (dir / "second.gif").string() + "' '" + (dir / "literal.gif").string() + "'"),
              0);
    auto in = StoredImages(dir / "first.gif");
    for (auto& image : StoredImages(dir / "second.gif")) in.push_back(image);
    for (auto& image : StoredImages(dir / "literal.gif")) in.push_back(image);
    const auto out = StoredImages(dir / "out.gif");
    ASSERT_EQ(out.size(), 6u);
    ASSERT_EQ(in.size(), 6u);
    for (size_t i = 0; i < in.size(); i++) {
        EXPECT_EQ(out[i].first, in[i].first) << "image " << i;
        EXPECT_TRUE(out[i].second == in[i].second) << "image " << i << " was coded again";
    }
    fs::remove_all(dir);
}

TEST(Gifcat, CodesAgainOnlyFramesWhoseCodeSizeGiflibWouldNotWrite) {
    fs::path dir = TempDir("gifcat-wide");
    const int w = 6, h = 5;
    std::vector<std::vector<uint8_t>> stored = {std::vector<uint8_t>(w * h), std::vector<uint8_t>(w * h)};
    for (int i = 0; i < w * h; i++) stored[0][i] = uint8_t(i % 3 == 0), stored[1][i] = uint8_t(i / w % 2);
    const auto bytes = WideCodedGif(stored, w, h, true);
    std::ofstream(dir / "wide.gif", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const TestGif after = {6, 5, {{0, 0, 0}, {255, 255, 255}}, -1,
                           {{0, 0, 6, 5, false, {}, 4, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(6, 5, 2, 1)}}};
    WriteGif(dir / "after.gif", after);
    ASSERT_EQ(Shell("'" BINARY_DIR "/gifcat' '" + (dir / "out.gif").string() + "' '" + (dir / "wide.gif").string() +
                  "' '" + (dir / "after.gif").string() + "'"),
              0);
    const auto out = StoredImages(dir / "out.gif");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, 2);  // coded again, as giflib codes two colours
    EXPECT_EQ(out[1].first, 2);
    EXPECT_TRUE(out[2].second == StoredImages(dir / "after.gif")[0].second) << "the giflib file's frame is copied";
    GifReader in(dir / "wide.gif"), joined(dir / "out.gif");
    ASSERT_NE(in.gif, nullptr);
    ASSERT_NE(joined.gif, nullptr);
    ASSERT_EQ(in.gif->ImageCount, 2);
    ASSERT_EQ(joined.gif->ImageCount, 3);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(joined.gif->SavedImages[i].ImageDesc.Interlace) << i;
        EXPECT_EQ(std::vector<uint8_t>(joined.gif->SavedImages[i].RasterBits, joined.gif->SavedImages[i].RasterBits + w * h),
                  std::vector<uint8_t>(in.gif->SavedImages[i].RasterBits, in.gif->SavedImages[i].RasterBits + w * h))
            << "image " << i;
    }

    // A frame whose data does not decode is refused, and nothing is written.
    auto damaged = bytes;
    damaged[30] ^= 0xFF;  // inside the first image's codes
    std::ofstream(dir / "damaged.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), damaged.size());
    EXPECT_EQ(Shell("'" BINARY_DIR "/gifcat' '" + (dir / "bad.gif").string() + "' '" + (dir / "damaged.gif").string() +
                  "' 2>'" + (dir / "err.txt").string() + "'"),
              1);
    EXPECT_NE(Slurp(dir / "err.txt").find("damaged.gif"), std::string::npos) << Slurp(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "bad.gif"));
    fs::remove_all(dir);
}

TEST(Gifcat, RefusesWhatItCannotReadAndLeavesNoOutput) {
    fs::path dir = TempDir("refuse");
    std::ofstream(dir / "junk.gif") << "not a picture";
    const std::string tool = "'" BINARY_DIR "/gifcat' ";
    const std::string out = "'" + (dir / "out.gif").string() + "' ";
    EXPECT_EQ(Shell(tool + out + "2>/dev/null"), 2);
    EXPECT_EQ(Shell(tool + out + "'" + (dir / "missing.gif").string() + "' 2>/dev/null"), 1);
    EXPECT_EQ(Shell(tool + out + "'" + (dir / "junk.gif").string() + "' 2>'" + (dir / "err.txt").string() + "'"), 1);
    EXPECT_NE(Slurp(dir / "err.txt").find("junk.gif"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
    fs::remove_all(dir);
}

}  // namespace
