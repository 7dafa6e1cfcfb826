// test_driver.cpp — the demo program as a user runs it: console lines, exit statuses,
// options, dumps and recordings, and what happens without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "demo/frustrum.h"
#include "support/platform_images.h"
#include "support/scene_run.h"

namespace fs = std::filesystem;

namespace {

// The status stays -1 unless the shell exits normally, so it cannot be mistaken for an exit code.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// A file that is missing or empty gives an empty string, so a run that wrote nothing compares
// equal to "".
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A fresh working directory per test, holding a height.raw of the given size (-1: none).
fs::path WorkDir(const char* name, long height_bytes) {
    // The process id and the test's name keep directories of parallel runs apart; leftovers under
    // the same name are removed first.
    fs::path dir = fs::temp_directory_path() / ("demo-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (height_bytes >= 0) {
        std::string page(static_cast<size_t>(height_bytes), '\0');
        // The bytes step by 7 and wrap at 256: 0, 7, 14 and so on to 252, then 3. A size of 0
        // still writes an empty file, unlike -1.
        for (size_t i = 0; i < page.size(); i++) page[i] = static_cast<char>(i * 7);
        std::ofstream(dir / "height.raw", std::ios::binary) << page;
    }
    return dir;
}

// Runs the program exe in dir with the arguments (a shell word list) under the environment
// prefix; then, while it runs, the shell commands of `meanwhile` ($pid is the program).
Outcome RunProgram(const fs::path& exe, const fs::path& dir, const std::string& args, const std::string& env = "",
                   const std::string& meanwhile = "") {
    std::string cmd = "cd '" + dir.string() + "' && { " + env + " '" + exe.string() + "' " + args +
                      " >stdout.txt 2>stderr.txt </dev/null & pid=$!; " + meanwhile + " wait $pid; }";
    Outcome r;
    int w = std::system(cmd.c_str());
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = Slurp(dir / "stdout.txt");
    r.err = Slurp(dir / "stderr.txt");
    return r;
}

Outcome Demo(const fs::path& dir, const std::string& args, const std::string& env = "",
             const std::string& meanwhile = "") {
    return RunProgram(DEMO_EXE, dir, args, env, meanwhile);
}

// The address differs from run to run, so only its form is fixed: at least eight upper-case hex
// digits. Tests match it against the whole output, so one extra line fails them.
const std::regex reading_ok("Reading 'height.raw' at [0-9A-F]{8,}:OK\n");

std::vector<uint8_t> DefaultPaletteRgb() {
    std::ifstream f(SOURCE_DIR "/data/vga-default-palette.txt");
    std::vector<uint8_t> rgb;
    std::string line;
    while (std::getline(f, line)) {
        unsigned i, r, g, b;
        // Blank lines, # comments and lines without four numbers are passed over. The index is
        // parsed but not used: colours are kept in file order.
        if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "%u %x %x %x", &i, &r, &g, &b) != 4) continue;
        // Widens 6 bits to 8 by repeating the top two bits at the bottom, so the ends stay exact:
        // 0 gives 0, 63 gives 252 | 3 = 255, and 42 gives 168 | 2 = 170.
        for (unsigned v : {r, g, b}) rgb.push_back(static_cast<uint8_t>((v << 2) | (v >> 4)));
    }
    return rgb;
}

}  // namespace

TEST(Driver, HeightRawThatCannotBeOpenedSaysNotFoundAndExits1) {
    // The build's own height.raw lies beside the demo, so the one in the working directory can
    // only be missing for a copy of the program elsewhere (see the lookup below).
    fs::path dir = WorkDir("dir", -1);
    // The name exists, so the lookup stops here, but a directory cannot be loaded as a page.
    fs::create_directory(dir / "height.raw");
    Outcome r = Demo(dir, "--headless --scene frustum --frames 5");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Reading 'height.raw' at [0-9A-F]{8,}:NOT FOUND\n"))) << r.out;
    fs::remove_all(dir);
}

// A tree laid out like an installed one, PREFIX/bin/demo (a copy of the program) and its data
// directory, and a working directory apart. Each place holds no height.raw (-1), a directory by
// that name (-2), or a file of that many bytes; a file of 65537 bytes would be refused, so a
// case puts one wherever the lookup must not reach.
TEST(Driver, HeightRawIsFoundInTheWorkingDirectoryThenBesideTheProgramThenItsDataDirectory) {
    fs::path top = fs::canonical(fs::temp_directory_path()) / ("demo-" + std::to_string(getpid()) + "-lookup");
    fs::path bin = top / "pre fix" / "bin", work = top / "work";
    fs::path data = (bin / DATA_DIR_FROM_BIN).lexically_normal();
    auto place = [](const fs::path& dir, long size) {
        fs::create_directories(dir);
        if (size == -2) fs::create_directory(dir / "height.raw");
        if (size >= 0)
            std::ofstream(dir / "height.raw", std::ios::binary) << std::string(static_cast<size_t>(size), '\x11');
    };
    struct Case {
        const char* what;
        long cwd, beside, installed, other;  // other.raw in the working directory
        const char* args;
        std::string read, result;
        int status;
    };
    const std::string cwd_name = "height.raw", beside = (bin / "height.raw").string(),
                      installed = (data / "height.raw").string();
    const Case cases[] = {
        {"working directory first", 65536, 65537, 65537, -1, "", cwd_name, "OK", 0},
        {"then beside the program", -1, 65536, 65537, -1, "", beside, "OK", 0},
        {"then the data directory", -1, -1, 65536, -1, "", installed, "OK", 0},
        {"an unusable one in the working directory still wins", -2, 65536, 65536, -1, "", cwd_name, "NOT FOUND", 1},
        {"a short one in the working directory still wins", 1000, 65536, 65536, -1, "", cwd_name, "NOT FOUND", 1},
        {"in none of them", -1, -1, -1, -1, "", cwd_name, "NOT FOUND", 1},
        {"--height names another", 65537, 65537, 65537, 65536, "--height other.raw", "other.raw", "OK", 0},
        {"--height names a missing one", 65536, 65536, 65536, -1, "--height other.raw", "other.raw", "NOT FOUND", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(top);
        place(work, c.cwd);
        place(bin, c.beside);
        place(data, c.installed);
        if (c.other >= 0)
            std::ofstream(work / "other.raw", std::ios::binary) << std::string(static_cast<size_t>(c.other), '\x22');
        fs::copy_file(DEMO_EXE, bin / "demo");
        fs::permissions(bin / "demo", fs::perms::owner_all);
        Outcome r = RunProgram(bin / "demo", work, std::string("--headless --scene frustum --frames 2 ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string read = std::regex_replace(c.read, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Reading '" + read + "' at [0-9A-F]{8,}:" + c.result + "\n")))
            << r.out;
        // Only a page found nowhere gets the list of places, as the last line of standard error.
        std::string looked = "height.raw: not found in " + work.string() + " (the working directory), " + bin.string() +
                             " or " + data.string() + "; --height FILE names the file to load\n";
        bool nowhere = c.cwd == -1 && c.beside == -1 && c.installed == -1 && !*c.args;
        EXPECT_EQ(
            r.err.size() >= looked.size() && r.err.compare(r.err.size() - looked.size(), looked.size(), looked) == 0,
            nowhere)
            << r.err;
    }
    fs::remove_all(top);
}

TEST(Driver, HeightRawLargerThanThePageIsRefusedWithStatus1) {
    // One byte more than the 65536 that the page holds, the smallest size to be refused.
    fs::path d = WorkDir("big", 65537);
    Outcome r = Demo(d, "--headless --scene frustum --frames 5 --dump frames");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Reading 'height.raw' at [0-9A-F]{8,}:TOO LARGE\n"))) << r.out;
    EXPECT_NE(r.err.find("65537"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d / "frames" / "frame-00000.png"));  // the scene never ran
    fs::remove_all(d);
}

TEST(Driver, FullHeightRawLoadsAndTheSceneRuns) {
    fs::path d = WorkDir("full", 65536);
    Outcome r = Demo(d, "--headless --scene frustum --frames 2 --dump frames");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, reading_ok)) << r.out;  // standard output holds only that line
    EXPECT_TRUE(fs::exists(d / "frames" / "frame-00001.png"));
    EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
    fs::remove_all(d);
}

// A page file shorter than the page, an empty one included, is refused as a short read is:
// NOT FOUND, one line saying how much it holds, status 1, and the scene never runs.
TEST(Driver, HeightRawShorterThanThePageIsRefusedWithStatus1) {
    for (long size : {0L, 1L, 1000L, 65535L}) {
        fs::path d = WorkDir("short", size);
        Outcome r = Demo(d, "--headless --scene frustum --frames 2 --dump frames");
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Reading 'height.raw' at [0-9A-F]{8,}:NOT FOUND\n"))) << r.out;
        EXPECT_EQ(r.err, "cannot read 'height.raw': it holds " + std::to_string(size) +
                             (size == 1 ? " byte" : " bytes") + "; a height page holds 65536\n");
        EXPECT_FALSE(fs::exists(d / "frames" / "frame-00000.png")) << size;  // the scene never ran
        fs::remove_all(d);
    }
}

TEST(Driver, DumpHoldsTheSceneFramesInTheDefaultPalette) {
    fs::path d = WorkDir("dump", 65536);
    Outcome r = Demo(d, "--headless --scene frustum --frames 6 --keys right@1-3 --dump frames");
    ASSERT_EQ(r.status, 0) << r.err;
    // The same scene and keys run inside the test give the frames that the separate program should
    // have written.
    std::vector<Frame> want = ShownFrames("frustum", "right@1-3", 6);
    ASSERT_EQ(want.size(), 6u);
    std::vector<uint8_t> palette = DefaultPaletteRgb();
    ASSERT_EQ(palette.size(), 768u);
    for (int k = 0; k < 6; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", k);
        IndexedPng png;
        ASSERT_TRUE(ReadIndexedPng((d / "frames" / name).string(), &png)) << name;
        // Compares palette indices, not colours, so two entries of the same colour cannot hide a
        // wrong pixel.
        EXPECT_EQ(png.pixels, std::vector<uint8_t>(want[k].pixels.begin(), want[k].pixels.end())) << name;
        EXPECT_EQ(png.palette, palette) << name;  // the frustum scene keeps the mode set's colours
    }
    // Numbering starts at 0, so six frames end at 00005.
    EXPECT_FALSE(fs::exists(d / "frames" / "frame-00006.png"));
    fs::remove_all(d);
}

TEST(Driver, RecordPlaysTheFramesAtRealSpeed) {
    fs::path d = WorkDir("record", 65536);
    Outcome r = Demo(d, "--headless --scene frustum --frames 140 --keys right@0-139 --record run.gif");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> want = ShownFrames("frustum", "right@0-139", 140);
    GifPlayback play;
    ASSERT_TRUE(PlayGif((d / "run.gif").string(), &play));
    EXPECT_EQ(play.width, 320);
    EXPECT_EQ(play.height, 200);
    int total = 0;
    for (size_t i = 0; i < play.delays_cs.size(); i++) {
        // Many viewers slow down GIF images with delays below 2 hundredths of a second, which
        // would spoil the speed.
        EXPECT_GE(play.delays_cs[i], 2) << i;
        bool found = false;
        // A tick at 70 Hz lasts about 1.43 hundredths, less than the shortest delay, so not every
        // frame can have its own image. The test therefore asks only that each image equals some
        // frame of the scene.
        for (const Frame& f : want) found = found || ThroughDac(f.pixels.data(), f.dac.data()) == play.canvases[i];
        EXPECT_TRUE(found) << "image " << i << " is no frame of the scene";
        total += play.delays_cs[i];
    }
    EXPECT_EQ(total, 200);  // 140 retraces at 70 Hz
    fs::remove_all(d);
}

TEST(Driver, RecordWebpHoldsEveryPresentedFrameForItsMilliseconds) {
    fs::path d = WorkDir("record-webp", 65536);
    // No format option is given, so the file's ending chooses it, and the mixed case must not
    // matter.
    Outcome r = Demo(d, "--headless --scene shadow --frames 140 --keys right@0-60,kpplus@70 --record run.WebP");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> want = ShownFrames("shadow", "right@0-60,kpplus@70", 140);
    ASSERT_EQ(want.size(), 140u);
    // One pass per tick here, but the wait for keypad +'s release adds one: the frames after it
    // come a tick later.
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int64_t> ticks;
    for (size_t i = 0; i < want.size(); i++) {
        auto rgb = ThroughDac(want[i].pixels.data(), want[i].dac.data());
        // A picture equal to the one before adds no entry; its time goes to the earlier one, whose
        // duration runs to the next change.
        if (!pictures.empty() && rgb == pictures.back()) continue;
        pictures.push_back(std::move(rgb));
        ticks.push_back(static_cast<int64_t>(i) + (i > 70 ? 1 : 0));
    }
    WebpPlayback play;
    ASSERT_TRUE(PlayWebp((d / "run.WebP").string(), &play));
    EXPECT_EQ(play.width, 320);
    EXPECT_EQ(play.height, 200);
    // Checked before the loop, which indexes the recording by the expected count.
    ASSERT_EQ(play.canvases.size(), pictures.size());
    int total = 0;
    for (size_t i = 0; i < pictures.size(); i++) {
        // A plain comparison in EXPECT_TRUE keeps a mismatch from printing two whole pictures.
        EXPECT_TRUE(play.canvases[i] == pictures[i]) << "frame " << i;
        const int64_t end = i + 1 < pictures.size() ? ticks[i + 1] : 141;
        // The start and end are each rounded to the nearest millisecond and then subtracted, so
        // rounding errors do not add up. Ticks 0, 1, 2 and 3 fall at 0, 14, 29 and 43 ms, giving
        // durations of 14, 15 and 14.
        EXPECT_EQ(play.durations_ms[i], (end * 1000 + 35) / 70 - (ticks[i] * 1000 + 35) / 70) << i;
        total += play.durations_ms[i];
    }
    // The rounded ends cancel in the sum, which leaves the last one: 141035 / 70 = 2014 ms.
    EXPECT_EQ(total, (141 * 1000 + 35) / 70);  // 141 ticks, to within half a millisecond
    fs::remove_all(d);
}

TEST(Driver, FramesZeroRunsNoPass) {
    fs::path d = WorkDir("zero", 65536);
    Outcome r = Demo(d, "--headless --scene frustum --frames 0 --dump frames");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, reading_ok)) << r.out;
    EXPECT_FALSE(fs::exists(d / "frames" / "frame-00000.png"));
    fs::remove_all(d);
}

TEST(Driver, HelpAndVersionExit0) {
    fs::path d = WorkDir("help", -1);
    Outcome help = Demo(d, "--help");
    EXPECT_EQ(help.status, 0);
    for (const char* opt : {"--scene", "--headless", "--frames", "--keys", "--save-keys", "--dump", "--record",
                            "--record-format", "--record-fps", "--record-scale", "--screenshot-scale", "--benchmark",
                            "--scale", "--fullscreen", "--no-aspect", "--version", "--model"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    fs::remove_all(d);
}

// One name wherever the program is run from, a copy under another file name too; every tool
// answers --version with its own name and the same version.
TEST(Driver, VersionNamesTheProgramAndEveryTool) {
    fs::path d = WorkDir("version", -1);
    fs::copy_file(DEMO_EXE, d / "renamed");
    const std::regex version("([a-z0-9]+) ([0-9]+\\.[0-9]+\\.[0-9]+)\n");
    std::smatch m;
    std::string number;
    for (const auto& [exe, name] :
         std::vector<std::pair<fs::path, std::string>>{{DEMO_EXE, "torulux"},
                                                       {d / "renamed", "torulux"},
                                                       {fs::path(BINARY_DIR) / "iff2png", "iff2png"},
                                                       {fs::path(BINARY_DIR) / "gifcat", "gifcat"},
                                                       {fs::path(BINARY_DIR) / "mkheight", "mkheight"},
                                                       {fs::path(BINARY_DIR) / "mkicon", "mkicon"},
                                                       {fs::path(BINARY_DIR) / "mkmeshes", "mkmeshes"}}) {
        Outcome r = RunProgram(exe, d, "--version");
        EXPECT_EQ(r.status, 0) << exe;
        ASSERT_TRUE(std::regex_match(r.out, m, version)) << exe << ": " << r.out;
        EXPECT_EQ(m[1].str(), name);
        if (number.empty()) number = m[2].str();
        EXPECT_EQ(m[2].str(), number) << exe;
    }
    Outcome refused = RunProgram(d / "renamed", d, "--frames x");
    EXPECT_EQ(refused.err.substr(0, 9), "torulux: ") << refused.err;
    fs::remove_all(d);
}

TEST(Driver, ModelThatCannotBeShownSaysWhyInOneLineAndExits1) {
    fs::path d = WorkDir("badmodel", 65536);
    std::ofstream(d / "empty.obj");
    std::ofstream(d / "noise.obj") << std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00 not a model", 20);
    std::ofstream(d / "index.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n";
    fs::create_directory(d / "folder.obj");
    ASSERT_EQ(mkfifo((d / "fifo.obj").c_str(), 0600), 0);  // no writer: open() would wait for one
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"missing.obj", "torulux: missing.obj: cannot open it: No such file or directory\n"},
        {"folder.obj", "torulux: folder.obj: it is a directory, not a regular file\n"},
        {"fifo.obj", "torulux: fifo.obj: it is a FIFO, not a regular file\n"},
        {"empty.obj", "torulux: empty.obj: holds no faces\n"},
        {"noise.obj", "torulux: noise.obj: holds no faces\n"},
        {"index.obj", "torulux: index.obj: a face names vertex 7 of 3\n"},
    };
    for (const auto& c : cases) {
        Outcome r = Demo(d, std::string("--headless --frames 3 --dump frames --model ") + c.file, "timeout 20");
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.out, "") << c.file;  // refused before the scene starts: no height.raw read
        EXPECT_EQ(r.err, c.says);
        EXPECT_FALSE(fs::exists(d / "frames")) << c.file;
    }
    fs::remove_all(d);
}

TEST(Driver, ModelOptionShowsTheModel) {
    fs::path d = WorkDir("model", 65536);
    std::ofstream(d / "tetra.obj") << "v 1 1 1\nv -1 -1 1\nv -1 1 -1\nv 1 -1 -1\nf 1 2 3\nf 1 4 2\nf 1 3 4\nf 2 4 3\n";
    // No file called duck is put in the directory, so that name must be one the program knows
    // itself; the other is read from disk.
    for (const char* model : {"duck", "tetra.obj"}) {
        Outcome r = Demo(d, std::string("--headless --frames 3 --dump frames --model ") + model);
        EXPECT_EQ(r.status, 0) << model << ": " << r.err;
        EXPECT_TRUE(std::regex_match(r.out, reading_ok)) << r.out;
        EXPECT_TRUE(fs::exists(d / "frames" / "frame-00002.png")) << model;
        // Without this the second model would find the first one's frames and pass without writing
        // its own.
        fs::remove_all(d / "frames");
    }
    fs::remove_all(d);
}

TEST(Driver, BenchmarkReportsTimePerPass) {
    fs::path d = WorkDir("bench", 65536);
    Outcome r = Demo(d, "--benchmark --scene frustum --frames 50");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, reading_ok)) << r.out;
    // Timings vary, so only the wording and the pass count are fixed; a search allows other text
    // around the line.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("50 passes, [0-9.]+ frames per second; time per pass median "
                                                    "[0-9.]+ ms, min [0-9.]+ ms, max [0-9.]+ ms")))
        << r.err;
    fs::remove_all(d);
}

TEST(Driver, WithoutDisplayOneLineAndStatus1) {
    fs::path d = WorkDir("nodisplay", 65536);
    // Taking the variables out of the environment gives the same result on a desktop as on a
    // machine without one.
    Outcome r = Demo(d, "--scene frustum", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Needed for the next check: with empty text, find gives npos and size() - 1 wraps to that
    // same value, so the two would be equal.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    // The one line has to name the options that work without a display.
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--record"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--dump"), std::string::npos) << r.err;
    fs::remove_all(d);
}

// A height.raw that is a FIFO or a link to a device is refused at once: no hang in open(),
// no "OK" for a page that was never loaded.
TEST(Driver, HeightRawThatIsNoRegularFileIsRefusedAtOnce) {
    for (const char* kind : {"fifo", "device"}) {
        fs::path d = WorkDir(kind, -1);
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
        // /dev/null would read as zero bytes, just like an empty file, which is accepted; so the
        // kind of file has to be looked at.
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo((d / "height.raw").c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/null", d / "height.raw");
        // A program that hangs is ended after ten seconds and gives status 124, so the test fails
        // instead of waiting for ever.
        Outcome r = Demo(d, "--headless --scene frustum --frames 5", "timeout 10");
        EXPECT_EQ(r.status, 1) << kind;
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Reading 'height.raw' at [0-9A-F]{8,}:NOT FOUND\n"))) << r.out;
        // An exact comparison, so the list of searched places must not follow: the name was found,
        // only its kind is wrong.
        EXPECT_EQ(r.err, std::string("cannot read 'height.raw': it is a ") +
                             (std::string(kind) == "fifo" ? "FIFO" : "character device") + ", not a regular file\n");
        fs::remove_all(d);
    }
}
