// session.h — one run of the emulated machine, for the driver, the tests and the benchmarks:
// where its frames show (a display back end) and go (sinks), its key script and frame limit,
// the frame loop's start and end, and the time each pass took.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/recording.h"

namespace platform {

class Display;
class Host;

// A frame that dbuffer put on the screen.
struct PresentedFrame {
    const uint8_t* screen;  // 64000 bytes of screen memory
    const uint8_t* dac;     // 256 x (r, g, b), 0..63
    int64_t tick;           // the retrace it was presented after
    int64_t index;          // its pass of the frame loop, 0 for the first
};

// Where presented frames go besides the display: dumps, the recording, test hooks. The session
// hands every frame to each sink in turn, and tells them all when it stops.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void frame(const PresentedFrame& f) = 0;
    // When the session stops, end_tick the tick after the last retrace. False, with *error set
    // to one line naming the output, when the output could not be completed.
    virtual bool finish(int64_t end_tick, std::string* error) {
        (void)end_tick, (void)error;
        return true;
    }
    // One line naming the file and the reason (the errno text) once an output has failed,
    // else empty. The session ends the run at the first failure, as Escape would.
    virtual std::string failure() const { return {}; }
};

// A sink made of one function, for tests and tools.
using FrameHook = std::function<void(const PresentedFrame&)>;
std::shared_ptr<FrameSink> frame_hook(FrameHook hook);

// One end of a range of a run's frames: a pass of the frame loop (as --dump numbers its frames),
// or a time on the recording's clock in microseconds (70 ticks a second from the first frame).
struct RangeEnd {
    int64_t pass = -1;  // -1: not by pass
    int64_t us = -1;    // -1: not by time
    bool given() const { return pass >= 0 || us >= 0; }
};
// The frames from `from` to `to`: from the pass `from` names, or the first frame at or after
// its time; through the pass `to` names, or up to the last frame before its time. An end not
// given leaves that side open.
struct FrameRange {
    RangeEnd from, to;
    bool limits() const { return from.given() || to.given(); }
    bool before(const PresentedFrame& f) const;  // f comes before the range
    bool after(const PresentedFrame& f) const;   // f comes after it
};
// A range end as --from and --to take it: a pass N, or seconds "Ns" or "N.Fs" (at most six
// places); false for anything else.
bool parse_range_end(const std::string& text, RangeEnd* end);
// The frames of a range only, for any sink: a recording's last frame lasts until the first
// frame after the range.
std::shared_ptr<FrameSink> range_sink(std::shared_ptr<FrameSink> sink, const FrameRange& range);

struct Config {
    Display* display = nullptr;          // where the frames show; none: headless, unpaced
    int64_t frames = -1;                 // passes of the frame loop before Escape is pressed; -1: none
    std::string keys;                    // key script: KEY@T or KEY@T1-T2, comma separated
    std::string dump_dir;                // frame-%05d.png per presented frame
    std::string record_path;             // the presented frames as FILE.gif, .webp, .mp4, .webm or .mkv
    std::string record_format = "webp";  // what the window's F11 records: its extension
    VideoSettings video;                 // the frame rate and blocks of video recordings
    int screenshot_scale = 0;            // F12 also writes the picture in 5N x 6N blocks, indexed as the frame; 0: no
    std::string save_keys;               // the session's key presses written here as a key script
    std::string save_header;             // written before them: a session file's header (sessionfile.h)
    bool keep_keys = false;              // the key presses are kept for keys_so_far() without a file
    bool script_keys_only = false;       // the display's keys never reach the scene: the script's alone
    FrameRange range;                    // what of the run the dump and the recording hold: all by default
    std::vector<std::shared_ptr<FrameSink>> sinks;  // more outputs, called before those two
    bool benchmark = false;                         // headless whatever the display, unpaced, timed
    bool profile = false;                           // each frame shows the cycles its pass took to draw it
    std::string screenshot_dir;  // where F11 and F12 write; empty: the pictures folder's torulux folder
};
// Runs on a display nobody watches, whose script never presses Escape and that set no frame
// limit, stop after this many passes.
constexpr int64_t default_frames = 700;

// What the session lends its display at open (display.h): each call speaks for the session
// active then, and does nothing between sessions. A back end opened outside a session (a test,
// a benchmark) is lent it too.
Host& session_host();

// Starts the session (its display opens here). On failure returns false and sets *error to
// one line. Registers the shutdown with atexit, so every way out closes it (a run the program
// leaves by exit() gives its outputs up, unfinished); SIGHUP, SIGINT, SIGQUIT and SIGTERM (and
// closing the window) press Escape, and a second signal ends the program at once. A signal
// the program started with ignored (nohup) stays ignored.
bool start(const Config& config, std::string* error);
void stop();  // closes the display, finishes the sinks; idempotent
// What the last stop could not complete (a recording, the saved keys), one line for each,
// the output that ended the run first; empty when every output was written.
const std::string& stop_failure();
// The number of the signal that ended the last session, or came since it stopped (between two
// sessions of one program); 0 when none did (Escape, the frame limit, the window closed, a
// failed output).
int ended_by_signal();

// The frame loop starts (the system is up, the keyboard handler in) and ends (before it goes).
// Init_System and Deinit_System say so.
void frame_loop_begin();
void frame_loop_end();

// The tick (retrace count) the emulated machine is at.
int64_t tick();
// The passes of the frame loop so far (retraces waited for): the --frames that replays as far.
int64_t passes();

// The session so far as --save-keys would write it now (Config::save_header, then the holds,
// the keys still down held to this tick), when save_keys or keep_keys keeps the key presses;
// else empty.
std::string keys_so_far();
// Every key of the run's script has been delivered (true for a run without a script).
bool script_done();

// Benchmark figures of the last session: time per pass in nanoseconds.
struct PassTimes {
    int64_t passes = 0;
    double median_ns = 0, min_ns = 0, max_ns = 0, total_ns = 0;
};
PassTimes pass_times();
// Those figures as one line on out: "benchmark: N passes, F frames per second; time per pass ...".
void report_benchmark(std::FILE* out);

}  // namespace platform
