// test_run_statuses.cpp — how a run of the demo ends and says so: a failed dump or recording
// ends it as Escape would, with one line and status 1 and no broken file; an output that is
// its own input and a bad option are refused with status 2 before anything is written; a
// signal ends it with status 128 + N after its files are finished, wherever the scene waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <regex>

#include "demo/bringup.h"
#include "engine/system/system.h"
#include "platform/device.h"
#include "platform/session.h"
#include "support/hostile.h"
#include "support/platform_images.h"

namespace fs = std::filesystem;
using hostile::quote;

namespace {

const std::string demo = quote(DEMO_EXE) + " ";

// A working directory with a height page in it.
struct RunDir : hostile::TempDir {
    explicit RunDir(const std::string& name) : hostile::TempDir(name) {
        std::string page(65536, '\0');
        for (size_t i = 0; i < page.size(); i++) page[i] = static_cast<char>(i * 7);
        hostile::put(path / "height.raw", page);
    }
};

const std::regex reading_ok("Reading '[^']*' at [0-9A-F]{8,}:OK\n");

}  // namespace

TEST(RunStatus, BadOptionIsOneLineNamingItThenAPointerToHelp) {
    RunDir dir("options");
    const struct {
        const char* args;
        std::string said;
    } cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"stray", "unexpected argument 'stray'"},
        {"--frames -1", "--frames: expected a whole number from 0 to 9223372036854775807, got '-1'"},
        {"--frames abc", "--frames: expected a whole number from 0 to 9223372036854775807, got 'abc'"},
        {"--frames 99999999999999999999",
         "--frames: expected a whole number from 0 to 9223372036854775807, got '99999999999999999999'"},
        // One written form: digits, '-' only before a number below zero.
        {"--frames +5", "--frames: expected a whole number from 0 to 9223372036854775807, got '+5'"},
        {"--frames -0", "--frames: expected a whole number from 0 to 9223372036854775807, got '-0'"},
        {"--frames -00", "--frames: expected a whole number from 0 to 9223372036854775807, got '-00'"},
        {"--frames ' 5'", "--frames: expected a whole number from 0 to 9223372036854775807, got ' 5'"},
        {"--frames 0x10", "--frames: expected a whole number from 0 to 9223372036854775807, got '0x10'"},
        {"--frames 1e3", "--frames: expected a whole number from 0 to 9223372036854775807, got '1e3'"},
        {"--frames -9223372036854775809",
         "--frames: expected a whole number from 0 to 9223372036854775807, got '-9223372036854775809'"},
        {"--mode +1", "--mode: expected a whole number from 0 to 6, got '+1'"},
        {"--scale +2", "--scale: expected a whole number from 1 to 16, got '+2'"},
        {"--frames", "--frames: expected N, got nothing"},
        {"--frames 5 --frames 6", "--frames: expected at most 1, got 2"},
        {"--scale 0", "--scale: expected a whole number from 1 to 16, got '0'"},
        {"--scale 2x", "--scale: expected a whole number from 1 to 16, got '2x'"},
        {"--mode 7", "--mode: expected a whole number from 0 to 6, got '7'"},
        {"--scene nope", "--scene: expected one of shadow, bump, bsp, frustum, got 'nope'"},
        {"--keys esc@3-1",
         "--keys: bad key script item 'esc@3-1' (expected KEY@T or KEY@T1-T2, KEY one of esc up "
         "down left right ins del kpplus kpminus tab 0xNN)"},
        {"--record ''", "--record: expected a file name, got ''"},
        {"--record run.png", "--record: expected a name ending in .gif, .webp, .mp4, .webm or .mkv, got 'run.png'"},
        {"--record-format png", "--record-format: expected webp, gif, mp4, webm or mkv, got 'png'"},
        {"--record-format .mp4", "--record-format: expected webp, gif, mp4, webm or mkv, got '.mp4'"},
        {"--present often", "--present: expected timer or vsync, got 'often'"},
        {"--vsync --present timer", "--vsync conflicts with --present timer"},
        {"--record-fps 0", "--record-fps: expected a whole number from 1 to 70, got '0'"},
        {"--record-fps 71", "--record-fps: expected a whole number from 1 to 70, got '71'"},
        {"--record-scale 13", "--record-scale: expected a whole number from 1 to 12, got '13'"},
        {"--screenshot-scale 0", "--screenshot-scale: expected a whole number from 1 to 4, got '0'"},
        {"--keys @no-such.keys", "--keys: cannot read the key script 'no-such.keys': No such file or directory"},
        {"--save-keys ''", "--save-keys: expected a file name, got ''"},
        {"--model", "--model: expected NAME|FILE, got nothing"},
        {"--model cube --scene bump", "--model: only the lit-model scene shows models; --scene bump has none"},
        {"--perspective --scene bsp",
         "--perspective: only the lit-model scene draws with it; --scene bsp draws no models"},
        {"--zbuffer --scene frustum",
         "--zbuffer: only the lit-model scene draws with it; --scene frustum draws no models"},
        {"--dump ''", "--dump: expected a directory name, got ''"},
    };
    for (const auto& c : cases) {
        const hostile::Run r = hostile::shell(dir.path, "timeout 30 " + demo + "--headless " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, "torulux: " + c.said + "\nTry 'torulux --help'.\n") << c.args;
    }
    EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{"height.raw"});
}

// Leading zeros are plain decimal, never octal: 010 passes are ten.
TEST(RunStatus, WholeNumberWithLeadingZerosIsDecimal) {
    RunDir dir("zeros");
    const hostile::Run r = hostile::shell(dir.path, demo + "--headless --scene frustum --frames 010 --dump frames");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "frames" / "frame-00009.png"));
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-00010.png"));
}

// An output that names the file the run reads is refused before anything is opened for
// writing: the recording would have replaced the page, a dump frame overwritten it.
TEST(RunStatus, OutputThatIsTheRunsOwnInputIsRefusedBeforeAnythingIsWritten) {
    RunDir dir("same-file");
    fs::create_symlink("height.raw", dir / "alias.gif");
    hostile::put(dir / "frame-00000.png", "a page named like a frame");
    hostile::put(dir / "page.gif", "a page named like a recording");
    hostile::put(dir / "m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    fs::create_hard_link(dir / "m.obj", dir / "twin.obj");
    hostile::put(dir / "k.gif", "esc@2\n");
    fs::create_directory(dir / "dd");
    const std::string page = hostile::slurp(dir / "height.raw");
    const struct {
        const char* args;
        std::string said;
    } cases[] = {
        {"--record alias.gif", "--record: 'alias.gif' is the height page this run reads"},
        {"--height page.gif --record ./page.gif --dump frames",
         "--record: './page.gif' is the height page this run reads"},
        {"--save-keys height.raw", "--save-keys: 'height.raw' is the height page this run reads"},
        {"--height frame-00000.png --dump .", "--dump: '.' holds the height page this run reads, 'frame-00000.png'"},
        {"--model m.obj --save-keys m.obj", "--save-keys: 'm.obj' is the model this run reads"},
        {"--model m.obj --save-keys twin.obj", "--save-keys: 'twin.obj' is the model this run reads"},
        {"--keys @k.gif --record dd/../k.gif", "--record: 'dd/../k.gif' is the key script this run reads"},
        // Two outputs on one file, made or not: the later one is refused.
        {"--record s.gif --save-keys ./s.gif", "--save-keys: './s.gif' is also the output of --record"},
        {"--record page.gif --save-keys page.gif --height height.raw",
         "--save-keys: 'page.gif' is also the output of --record"},
        {"--dump dd --save-keys dd/frame-00001.png", "--save-keys: 'dd/frame-00001.png' is a frame --dump writes"},
        {"--dump new --save-keys new/frame-00002.png", "--save-keys: 'new/frame-00002.png' is a frame --dump writes"},
    };
    for (const auto& c : cases) {
        const hostile::Run r = hostile::shell(dir.path, demo + "--headless --scene frustum --frames 3 " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args << ": nothing read either";
        EXPECT_EQ(r.err, "torulux: " + c.said + "\nTry 'torulux --help'.\n") << c.args;
    }
    EXPECT_EQ(hostile::slurp(dir / "height.raw"), page);
    EXPECT_EQ(hostile::slurp(dir / "m.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    EXPECT_EQ(hostile::slurp(dir / "k.gif"), "esc@2\n");
    EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"alias.gif", "dd", "frame-00000.png", "height.raw",
                                                                    "k.gif", "m.obj", "page.gif", "twin.obj"}));
    EXPECT_TRUE(fs::is_empty(dir / "dd"));
}

// The tools keep the same rule: an output that is one of the inputs is refused, status 2.
TEST(RunStatus, ToolOutputThatIsItsInputIsRefused) {
    RunDir dir("tool-same-file");
    hostile::put(dir / "in.iff", "FORM");
    hostile::put(dir / "a.gif", "GIF89a");
    fs::create_symlink("a.gif", dir / "link.gif");
    const struct {
        std::string tool, args, said;
    } cases[] = {
        {"iff2png", "in.iff ./in.iff", "OUT: './in.iff' is the picture this run reads"},
        {"gifcat", "link.gif other.gif a.gif", "OUT: 'link.gif' is a GIF this run reads"},
        {"mkicon", "a.gif a.gif", "OUT: 'a.gif' is the frame this run reads"},
    };
    for (const auto& c : cases) {
        const fs::path exe = fs::path(DEMO_EXE).parent_path() / c.tool;
        const hostile::Run r = hostile::shell(dir.path, quote(exe.string()) + " " + c.args);
        EXPECT_EQ(r.status, 2) << c.tool;
        EXPECT_EQ(r.err, c.tool + ": " + c.said + "\nTry '" + c.tool + " --help'.\n") << c.tool;
    }
    EXPECT_EQ(hostile::slurp(dir / "in.iff"), "FORM");
    EXPECT_EQ(hostile::slurp(dir / "a.gif"), "GIF89a");
    EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"a.gif", "height.raw", "in.iff", "link.gif"}));
}

// The first write that fails ends the run: far fewer passes than asked for, one line naming
// the file and the errno text, status 1, and nothing of the failed output left behind.
TEST(RunStatus, FailedDumpOrRecordingEndsTheRunWithItsReason) {
    RunDir dir("full");
    hostile::FullDir full(dir / "full");
    const std::vector<std::string> before = hostile::listing(full.path);
    // The lit-model scene changes every pass, so its recording keeps writing.
    const std::string run = full.shell_prefix + "timeout 60 " + demo + "--headless --scene shadow --frames 100000000 ";
    const struct {
        std::string args;
        fs::path failed;
    } cases[] = {
        {"--record full/run.gif", "full/run.gif"},
        {"--dump full", "full/frame-00000.png"},
        {"--dump full/frames", "full/frames/frame-00000.png"},
    };
    for (const auto& c : cases) {
        const hostile::Run r = hostile::shell(dir.path, run + c.args);
        EXPECT_EQ(r.status, 1) << c.args << ": " << r.err;
        EXPECT_TRUE(std::regex_match(r.out, reading_ok)) << r.out;
        EXPECT_EQ(r.err, "torulux: cannot write '" + c.failed.string() + "': " + full.reason + "\n") << c.args;
        std::error_code ec;
        fs::remove(full.path / "frames", ec);  // the directory the dump made; empty
        EXPECT_EQ(hostile::listing(full.path), before) << c.args;
    }
    if (hostile::make_full_device(dir / "device.gif")) {
        const hostile::Run r = hostile::shell(
            dir.path, "timeout 60 " + demo + "--headless --scene shadow --frames 100000000 --record device.gif");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "torulux: cannot write 'device.gif': No space left on device\n");
        EXPECT_TRUE(fs::is_character_file(dir / "device.gif"));
    }
    hostile::ReadOnlyDir ro(dir / "ro", DEMO_EXE);
    const hostile::Run r = hostile::shell(dir.path, ro.shell_prefix + demo +
                                                        "--headless --scene frustum --frames 3 "
                                                        "--record ro/run.gif");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "refused before the run starts";
    EXPECT_EQ(r.err, "torulux: cannot create 'ro/run.gif': " + ro.reason + "\n");
    EXPECT_TRUE(hostile::listing(ro.path).empty());
}

// The same in the program's own process: the run ends as Escape ends it, so the display and
// the keyboard are given back before the failure is reported. A WebP recording fails within
// the frames waiting for its encoder.
TEST(RunStatus, FailedOutputEndsTheRunAsEscapeWould) {
    for (const char* name : {"run.gif", "run.webp"}) {
        hostile::TempDir dir("escape");
        hostile::FullDir full(dir / "full");
        full.limit_here();
        const platform::Handler system_handler = platform::get_keyboard_vector();
        const uint8_t mode = platform::bios_get_mode();
        platform::Config config;
        config.frames = 100000000;
        config.record_path = (full.path / name).string();
        int64_t passes = 0;
        config.sinks.push_back(platform::frame_hook([&](const platform::PresentedFrame&) { passes++; }));
        std::vector<uint8_t> page(65536, 9);
        std::string error;
        EXPECT_FALSE(RunScene(*FindScene("shadow"), config, &error, page.data()));
        EXPECT_EQ(error, "cannot write '" + config.record_path + "': " + full.reason);
        EXPECT_LT(passes, 1000) << name << ": the run went on after its recording failed";
        EXPECT_EQ(platform::bios_get_mode(), mode);
        EXPECT_EQ(platform::get_keyboard_vector(), system_handler);
        EXPECT_EQ(platform::ended_by_signal(), 0);
    }
}

namespace {

// The demo started in dir's background (after start, shell words such as env's), given the
// signals once it has loaded its page and settle more seconds have gone, each 0.2 s after the
// last; at most 30 s for it to end, then SIGKILL.
// ready: a file the run makes once it has come far enough for the signals (none: once the page
// is read), waited for at most a minute, however slowly the run goes.
hostile::Run Signalled(const fs::path& dir, const std::string& start, const std::string& args,
                       const std::string& signals, const std::string& ready = "") {
    // out.txt goes first: the shell makes it anew only once the background job has started.
    const std::string until_ready =
        ready.empty() ? ""
                      : "for i in $(seq 3000); do [ -e " + hostile::quote(ready) + " ] && break; sleep 0.02; done; ";
    return hostile::shell(dir, "rm -f out.txt; " + start + " " + demo + args +
                                   " >out.txt & pid=$!; "
                                   "until grep -qs OK out.txt; do sleep 0.05; done; " +
                                   until_ready + "for s in " + signals + "; do kill -$s $pid; sleep 0.2; done; " +
                                   "for i in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.05; "
                                   "done; kill -9 $pid 2>/dev/null; wait $pid");
}

}  // namespace

// SIGHUP, SIGINT, SIGQUIT and SIGTERM end a run as Escape does: its recording is finished
// and plays, and the status is 128 + the signal's number. Escape itself ends with 0, and a
// signal the program was started with ignored (nohup) stays ignored.
TEST(RunStatus, SignalEndsTheRunWithItsFilesFinishedAndStatus128PlusN) {
    RunDir dir("signals");
    // With the signals as a terminal leaves them (a background job has INT and QUIT ignored).
    auto signalled = [&](const std::string& start, const std::string& signals) {
        return Signalled(dir.path, start, "--headless --scene frustum --frames 100000000 --record run.gif", signals);
    };
    const std::string as_a_terminal = "env --default-signal=HUP,INT,QUIT,TERM";
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        const hostile::Run r = signalled(as_a_terminal, std::to_string(sig));
        EXPECT_EQ(r.status, 128 + sig) << strsignal(sig) << ": " << r.err;
        EXPECT_EQ(r.err, "") << strsignal(sig);
        GifPlayback play;
        EXPECT_TRUE(PlayGif((dir / "run.gif").string(), &play)) << strsignal(sig);
        EXPECT_GE(play.canvases.size(), 1u);
        EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"height.raw", "out.txt", "run.gif"}))
            << strsignal(sig) << ": no temporary left";
        fs::remove(dir / "run.gif");
    }
    const hostile::Run nohup = signalled("trap '' HUP; env --default-signal=INT,QUIT,TERM",
                                         std::to_string(SIGHUP) + " " + std::to_string(SIGTERM));
    EXPECT_EQ(nohup.status, 128 + SIGTERM) << "the hangup, ignored, did not end it";
    const hostile::Run escaped =
        hostile::shell(dir.path, demo + "--headless --scene frustum --keys esc@5 --record run.gif");
    EXPECT_EQ(escaped.status, 0) << escaped.err;
}

// Every other signal whose default action ends the program ends a run as SIGTERM does: the
// recording finished and playing, no temporary left, status 128 + N.
TEST(RunStatus, EveryEndingSignalEndsTheRunAsTermDoes) {
    RunDir dir("endings");
    const int endings[] = {SIGUSR1, SIGUSR2,   SIGALRM, SIGPIPE,  SIGVTALRM,    SIGPROF, SIGIO,
                           SIGPWR,  SIGSTKFLT, SIGXCPU, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
    for (const int sig : endings) {
        const std::string name = sig >= SIGRTMIN ? "SIGRTMIN+" + std::to_string(sig - SIGRTMIN) : strsignal(sig);
        const hostile::Run r =
            Signalled(dir.path, "env --default-signal",
                      "--headless --scene frustum --frames 100000000 --record run.gif", std::to_string(sig));
        EXPECT_EQ(r.status, 128 + sig) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
        GifPlayback play;
        EXPECT_TRUE(PlayGif((dir / "run.gif").string(), &play)) << name;
        EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"height.raw", "out.txt", "run.gif"}))
            << name << ": no temporary left";
        fs::remove(dir / "run.gif");
    }
}

// The lit-model scene waits for the release of keypad + and - (and of Tab with a model) before
// it goes on. A signal that comes while the key is held ends that wait and the run at the next
// poll, in the window as headless: the key held "for ever" here, the dump and the recording
// stop in the pass that waits, complete.
TEST(RunStatus, SignalEndsAWaitForAKeysReleaseAtTheNextPoll) {
    RunDir dir("release-wait");
    const struct {
        const char* args;
    } scenes[] = {{"--keys kpplus@10-99999999999"},
                  {"--keys kpminus@10-99999999999"},
                  {"--model cube --keys tab@10-99999999999"}};
    for (const bool window : {false, true}) {
        for (const auto& c : scenes) {
            const std::string where = window ? "in the window" : "headless";
            const std::string args =
                std::string(window ? "" : "--headless ") + "--frames 80 --dump frames " + "--record run.gif " + c.args;
            // The key goes down at the retrace that presents frame 10; that pass then waits for
            // its release.
            const hostile::Run r = Signalled(dir.path, "SDL_VIDEODRIVER=dummy env --default-signal", args, "TERM",
                                             "frames/frame-00010.png");
            EXPECT_EQ(r.status, 128 + SIGTERM) << where << " " << c.args << ": " << r.err;
            EXPECT_EQ(r.err, "") << where << " " << c.args;
            const std::vector<std::string> frames = hostile::listing(dir / "frames");
            EXPECT_GE(frames.size(), 10u) << where << " " << c.args << ": the key went down";
            EXPECT_LE(frames.size(), 12u) << where << " " << c.args << ": the run ended in the pass that waits";
            GifPlayback play;
            EXPECT_TRUE(PlayGif((dir / "run.gif").string(), &play)) << where << " " << c.args;
            EXPECT_EQ(hostile::listing(dir.path),
                      (std::vector<std::string>{"frames", "height.raw", "out.txt", "run.gif"}))
                << where << " " << c.args << ": no temporary left";
            fs::remove_all(dir / "frames");
            fs::remove(dir / "run.gif");
        }
    }
}

// A recording whose last steps fail is a failed output like any other: a file-size limit
// (ulimit -f) is "File too large", not a signal that ends the program; the rename into place
// and the close of the temporary, made to fail by the fail_calls library, are reported too.
// One line, status 1, the older recording kept, no temporary.
TEST(RunStatus, SizeLimitAndFailedCloseOrRenameAreWriteErrors) {
    RunDir dir("last-steps");
    for (const auto& c : hostile::failing_last_steps(FAIL_CALLS, "run.gif")) {
        hostile::put(dir / "run.gif", "an older recording");
        const hostile::Run r =
            hostile::shell(dir.path, c.shell_prefix + demo + "--headless --scene shadow --frames 30 --record run.gif");
        EXPECT_EQ(r.status, 1) << c.shell_prefix << ": " << r.err;
        EXPECT_EQ(r.err, std::string("torulux: cannot write 'run.gif': ") + std::strerror(c.err) + "\n")
            << c.shell_prefix;
        EXPECT_EQ(hostile::slurp(dir / "run.gif"), "an older recording") << c.shell_prefix;
        EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"height.raw", "run.gif"})) << c.shell_prefix;
    }
}

// A recording into a pipe whose reader has gone is a write error, not SIGPIPE's end.
TEST(RunStatus, BrokenPipeOutputIsAWriteError) {
    RunDir dir("pipe");
    ASSERT_EQ(mkfifo((dir / "run.gif").c_str(), 0600), 0);
    const hostile::Run r = hostile::shell(dir.path, "(head -c 100 run.gif >/dev/null &); env --default-signal " + demo +
                                                        "--headless --scene shadow --frames 100000 --record run.gif");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "torulux: cannot write 'run.gif': Broken pipe\n");
    EXPECT_TRUE(fs::is_fifo(dir / "run.gif"));
}

// A run the program leaves by exit() (here: a page that cannot be read) gives its outputs up:
// no recording of a run that never ran.
TEST(RunStatus, RunThatNeverRanLeavesNoRecording) {
    hostile::TempDir dir("no-page");
    const hostile::Run r =
        hostile::shell(dir.path, demo + "--headless --scene frustum --frames 3 --height absent.raw --record run.gif");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("NOT FOUND"), std::string::npos) << r.out;
    EXPECT_TRUE(hostile::listing(dir.path).empty());
}

// The window's library is opened only when a window opens: a run that shows nothing starts
// without it, and a window asked for without it is refused in one line, status 1.
TEST(RunStatus, WindowLibraryIsOpenedOnlyForAWindow) {
    RunDir dir("no-window-library");
    fs::create_directory(dir / "lib");
    hostile::put(dir / "lib" / "libSDL2-2.0.so.0", "");  // found first, and no library
    const std::string run = "LD_LIBRARY_PATH=lib DISPLAY=:0 timeout 60 " + demo + "--scene frustum --frames 2 ";
    const struct {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"--headless", 0, ""},
        {"--headless --benchmark", 0, ""},
        {"", 1, "torulux: cannot open a window: lib/libSDL2-2.0.so.0: file too short\n"},
    };
    for (const auto& c : cases) {
        const hostile::Run r = hostile::shell(dir.path, run + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err, c.err) << c.args;
        }
    }
}
