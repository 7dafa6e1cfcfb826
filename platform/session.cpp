// session.cpp — one run of the emulated machine: retrace ticks from the display back end,
// scripted and display keys, the frame limit, the frame sinks, the recording F11 starts, the
// key presses saved as a script, and benchmark timing.
#include "platform/session.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>

#include "platform/capture.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/keyscript.h"
#include "platform/outfile.h"
#include "platform/sinks.h"

namespace platform {
namespace {

struct Session final : Runner {
    Config config;
    Display* display = nullptr;
    std::vector<std::shared_ptr<FrameSink>> sinks;  // the config's own, then dump, then recording
    int64_t frame_limit = -1;                       // passes before Escape; -1: none
    std::vector<KeyEvent> script;
    size_t next_event = 0;
    std::deque<uint8_t> queued;  // bytes from the display, delivered at the next wait
    bool down[128] = {};         // the keys the handler was last told are down
    int64_t tick = 0;
    // The tick a display nobody watches would be at: one per retrace and one per input wait,
    // whatever the real time. A script of keys on this clock replays the session headless.
    int64_t emulated_tick = 0;
    int64_t passes = 0;  // vsyncs so far
    bool limit_escape_sent = false;
    bool recording = false;  // a dump or a recording is being written
    bool progress_shown = false;
    Clock::time_point progress_start, progress_at;  // the first pass, the line last shown
    bool profile = false;                           // the profile readout is on: Config::profile, then F3
    std::string failure;                            // the first output that failed: the run ends there
    // --save-keys: the file, each key's press while it is down, the holds that have ended.
    std::unique_ptr<OutFile> keys_file;
    bool keeping = false;  // the holds are kept: for the file, or keys_so_far()
    int64_t down_since[128];
    std::vector<KeyHold> holds;
    // The recording F11 started, if one is running.
    std::shared_ptr<FrameSink> capture;
    std::string capture_path;
    bool paused = false;
    bool step_requested = false;  // '.' while paused: one more pass
    bool stepping = false;        // that pass is running
    // Benchmark: the pass being timed and the time spent in the sinks inside it.
    bool timing = false;
    Clock::time_point pass_start;
    Clock::duration pass_sinks{};
    std::vector<int64_t> pass_ns;

    void retrace(const Screen& screen) override;
    void input_wait(const Screen& screen) override;
    void frame_shown(const Screen& screen) override;
    void hold(bool at_retrace, const Screen& screen);
    bool profile_readout() override { return profile; }
};
std::unique_ptr<Session> session;  // while one is active
PassTimes last_times;
std::string last_failure;

// A signal that ends the program by default ends a run as Escape does: its files are finished,
// the display and the keyboard given back. The number of the first one is kept for the exit
// status.
volatile std::sig_atomic_t signal_seen = 0;
volatile std::sig_atomic_t escape_requested = 0;  // by the display: its window was closed
bool escape_sent = false;
int last_signal = 0;  // the signal that ended the last session
// A signal came or the window was closed: the run ends wherever the scene is waiting.
bool run_ending() { return signal_seen || escape_requested; }

void on_signal(int sig) {
    if (signal_seen) {  // a second one: the scene is not listening, so give way
        remove_unfinished_outputs();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    signal_seen = sig;
}

// The program ends inside a run (a page that cannot be read, no memory, the X server gone): the
// run's outputs are given up, not finished, so no file of a run that never ran is left. The
// display is left to the system: exit can come from inside the display library itself (Xlib
// ends the process when its server goes away), and closing a window over the dead connection
// waits forever for a reply. The process's end closes the connection, and the window with it.
void at_exit() {
    if (!session) return;
    std::unique_ptr<Session> s = std::move(session);
    set_runner(nullptr);
    s->sinks.clear();  // each removes what it wrote
    s->capture.reset();
    s->keys_file.reset();
    if (s->progress_shown) std::fputc('\n', stderr);
}

// One byte for the keyboard controller, noted on the emulated clock for the saved keys. The
// prefixes of extended codes only clear entries no key sets, so they are left out.
void deliver(Session& s, uint8_t byte) {
    if (byte != 0xE0 && byte != 0xE1) s.down[byte & 0x7F] = !(byte & 0x80);
    if (s.keeping && byte != 0xE0 && byte != 0xE1) {
        const uint8_t code = byte & 0x7F;
        int64_t& since = s.down_since[code];
        if (!(byte & 0x80) && since < 0) {
            since = s.emulated_tick;
        } else if ((byte & 0x80) && since >= 0) {
            s.holds.push_back({code, since, std::max(since, s.emulated_tick - 1)});
            since = -1;
        }
    }
    keyboard_byte(byte);
}

// Hands the handler every byte that is due: display keys, scripted keys, a signal's Escape.
void deliver_due_keys(Session& s) {
    // A tap shorter than a frame still shows for a pass: the release of a key pressed in this
    // batch (and all after it) waits for the next delivery.
    bool pressed[128] = {};
    auto& q = s.queued;
    if (s.config.script_keys_only) q.clear();
    while (!q.empty()) {
        size_t code_at = (q[0] == 0xE0 || q[0] == 0xE1) && q.size() > 1 ? 1 : 0;
        uint8_t code = q[code_at];
        if ((code & 0x80) && pressed[code & 0x7F]) break;
        if (!(code & 0x80)) pressed[code] = true;
        for (size_t i = 0; i <= code_at; i++) {
            uint8_t b = q.front();
            q.pop_front();
            deliver(s, b);
        }
    }
    while (s.next_event < s.script.size() && s.script[s.next_event].tick <= s.tick)
        deliver(s, s.script[s.next_event++].byte);
    if (!run_ending()) return;
    // A signal or the window closed: every key is let go, so that no wait for a key's release
    // outlasts the run, and Escape goes down.
    for (uint8_t code = 2; code < 128; code++)
        if (s.down[code]) deliver(s, static_cast<uint8_t>(code | 0x80));
    if (!escape_sent) {
        escape_sent = true;
        deliver(s, 0x01);
    }
}

void end_pass_timing(Session& s, Clock::time_point now) {
    if (!s.timing) return;
    s.pass_ns.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - s.pass_start - s.pass_sinks).count());
    s.timing = false;
}

// A headless dump or recording of known length says how far it is on a terminal, about ten
// times a second: passes done of all, passes per second, the time left.
void show_progress(Session& s) {
    if (!s.recording || s.display->watched() || s.frame_limit <= 0 || !isatty(2)) return;
    const Clock::time_point now = Clock::now();
    if (!s.progress_shown) s.progress_start = s.progress_at = now;
    if (s.progress_shown && s.passes != s.frame_limit && now - s.progress_at < std::chrono::milliseconds(100)) return;
    s.progress_at = now;
    const double seconds = std::chrono::duration<double>(now - s.progress_start).count();
    std::fprintf(stderr, "\rrecording: %lld of %lld passes", static_cast<long long>(s.passes),
                 static_cast<long long>(s.frame_limit));
    if (seconds > 0 && s.passes > 1) {
        const double rate = static_cast<double>(s.passes - 1) / seconds;
        std::fprintf(stderr, ", %.0f passes/s, %.0f s left   ", rate,
                     std::ceil(static_cast<double>(s.frame_limit - s.passes) / rate));
    }
    std::fflush(stderr);
    s.progress_shown = true;
}

PassTimes summarise(std::vector<int64_t> ns) {
    PassTimes t;
    t.passes = static_cast<int64_t>(ns.size());
    if (ns.empty()) return t;
    std::sort(ns.begin(), ns.end());
    size_t n = ns.size();
    t.median_ns = n % 2 ? double(ns[n / 2]) : (double(ns[n / 2 - 1]) + double(ns[n / 2])) / 2;
    t.min_ns = double(ns.front());
    t.max_ns = double(ns.back());
    for (int64_t v : ns) t.total_ns += double(v);
    return t;
}

void press_escape_for_limit(Session& s) {
    s.limit_escape_sent = true;
    deliver(s, 0x01);
}

// The saved keys as a session file's text: every hold, and the keys still down held to the
// last tick.
std::string saved_keys_text(const Session& s) {
    std::vector<KeyHold> holds = s.holds;
    for (int code = 0; code < 128; code++)
        if (s.down_since[code] >= 0)
            holds.push_back(
                {static_cast<uint8_t>(code), s.down_since[code], std::max(s.down_since[code], s.emulated_tick)});
    return s.config.save_header + key_script_lines(std::move(holds));
}

bool write_saved_keys(Session& s, std::string* error) {
    const std::string text = saved_keys_text(s);
    if (s.keys_file->write(text.data(), text.size()) && s.keys_file->commit()) return true;
    if (error) *error = s.keys_file->error();
    return false;
}

void finish_capture(Session& s) {
    std::string err;
    if (s.capture->finish(s.tick + 1, &err))
        std::fprintf(stderr, "recorded: %s\n", s.capture_path.c_str());
    else
        std::fprintf(stderr, "recording failed: %s\n", err.c_str());
    s.capture.reset();
}

// While paused the scene waits here, at a retrace or an input wait, with the latest frame on
// show and the display's clock standing still; a step lets one pass through, up to its retrace.
void Session::hold(bool at_retrace, const Screen& screen) {
    if (at_retrace) stepping = false;
    if (!paused || stepping) return;
    display->present(screen.memory, screen.dac, screen.overscan, screen.graphics);
    while (paused && !step_requested && !run_ending()) display->idle();
    if (run_ending()) paused = false;  // Ctrl-C or the window closed: the run ends
    stepping = paused;
    step_requested = false;
    display->resume();
}

void Session::retrace(const Screen& screen) {
    Clock::time_point now = Clock::now();
    end_pass_timing(*this, now);
    hold(true, screen);
    tick = display->wait_retrace(passes == 0 ? -1 : tick);
    emulated_tick = passes == 0 ? 0 : emulated_tick + 1;
    passes++;
    display->present(screen.memory, screen.dac, screen.overscan, screen.graphics);
    deliver_due_keys(*this);
    if (frame_limit > 0 && passes == frame_limit && !limit_escape_sent)
        press_escape_for_limit(*this);  // the loop body of this pass runs, the next test ends it
    show_progress(*this);
    if (config.benchmark) {
        timing = true;
        pass_sinks = {};
        pass_start = Clock::now();
    }
}

void Session::input_wait(const Screen& screen) {
    hold(false, screen);
    tick = display->wait_retrace(tick);  // each poll of a wait lasts until the next tick
    emulated_tick++;
    deliver_due_keys(*this);
}

// Notes the first output that failed; the run then ends as if Escape had been pressed.
void note_failures(Session& s) {
    for (const auto& sink : s.sinks) {
        if (!s.failure.empty()) break;
        s.failure = sink->failure();
    }
    if (!s.failure.empty() && !escape_sent) {
        escape_sent = true;
        deliver(s, 0x01);
    }
}

void Session::frame_shown(const Screen& screen) {
    Clock::time_point t0 = Clock::now();
    const PresentedFrame f{screen.memory, screen.dac, tick, std::max<int64_t>(passes - 1, 0)};
    for (const auto& sink : sinks) sink->frame(f);
    if (capture) capture->frame(f);
    note_failures(*this);
    pass_sinks += Clock::now() - t0;
}

void toggle_capture(Session& s) {
    if (s.capture) {
        finish_capture(s);
        return;
    }
    RecordFormat format = RecordFormat::webp;
    record_format_of("." + s.config.record_format, &format);
    std::string folder, path, err;
    if (capture_dir(s.config.screenshot_dir, &folder, &err) &&
        fresh_capture_path(folder, "recording", std::string(".") + record_extension(format), &path, &err) &&
        (s.capture = record_sink(path, format, &err, s.config.video))) {
        s.capture_path = path;
        std::fprintf(stderr, "recording: %s (F11 ends it)\n", path.c_str());
    } else {
        std::fprintf(stderr, "recording failed: %s\n", err.c_str());
    }
}

// Where F12 writes: as the last session said, also once it has ended (the viewer keeps a
// session's last frame on show after its end).
std::string screenshot_dir;
int screenshot_scale = 0;

// What the back ends' input does: to the session active then, nothing between sessions but
// the screenshot.
struct SessionHost final : Host {
    void key(uint8_t byte) override {
        if (session) session->queued.push_back(byte);
    }
    void escape() override { escape_requested = 1; }
    void toggle_pause() override {
        if (session) session->paused = !session->paused;
    }
    void step() override {
        if (session && session->paused) session->step_requested = true;
    }
    bool paused() const override { return session && session->paused; }
    void toggle_capture() override {
        if (session) platform::toggle_capture(*session);
    }
    void screenshot(const uint8_t* screen, const uint8_t* dac) override {
        take_screenshot(screenshot_dir, screenshot_scale, screen, dac);
    }
    void toggle_profile() override {
        if (session) session->profile = !session->profile;
    }
    int64_t tick() const override { return session ? session->tick : 0; }
};
SessionHost host;

}  // namespace

Host& session_host() { return host; }

bool start(const Config& config, std::string* error) {
    stop();
    auto fresh = std::make_unique<Session>();
    fresh->config = config;
    // A benchmark is timed unpaced, so it never shows.
    fresh->display = config.display && !config.benchmark ? config.display : &headless_display();
    std::string err;
    if (!parse_key_script(config.keys, &fresh->script, &err)) {
        if (error) *error = err;
        return false;
    }
    bool script_escapes =
        std::any_of(fresh->script.begin(), fresh->script.end(), [](const KeyEvent& e) { return e.byte == 0x01; });
    fresh->frame_limit = config.frames;
    if (fresh->frame_limit < 0 && !fresh->display->watched() && !script_escapes) fresh->frame_limit = default_frames;
    fresh->sinks = config.sinks;
    if (!config.dump_dir.empty()) {
        auto dump = dump_sink(config.dump_dir, error);
        if (!dump) return false;
        fresh->sinks.push_back(range_sink(std::move(dump), config.range));
    }
    if (!fresh->display->open(host, error)) return false;
    if (!config.record_path.empty()) {
        auto record = record_sink(config.record_path, error, config.video);
        if (!record) {
            fresh->display->close();
            return false;
        }
        fresh->sinks.push_back(range_sink(std::move(record), config.range));
    }
    if (!config.save_keys.empty()) {
        fresh->keys_file = std::make_unique<OutFile>();
        if (!fresh->keys_file->open(config.save_keys)) {
            if (error) *error = fresh->keys_file->error();
            fresh->display->close();
            return false;
        }
    }
    fresh->keeping = fresh->keys_file || config.keep_keys;
    if (fresh->keeping) std::fill(std::begin(fresh->down_since), std::end(fresh->down_since), -1);
    fresh->recording = !config.record_path.empty() || !config.dump_dir.empty();
    fresh->profile = config.profile;
    screenshot_dir = config.screenshot_dir;
    screenshot_scale = config.screenshot_scale;
    session = std::move(fresh);
    set_runner(session.get());
    signal_seen = 0;
    escape_requested = 0;
    escape_sent = false;
    last_signal = 0;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(at_exit);
        // A signal the program was started with ignored (nohup, a shell's background job)
        // stays ignored.
        catch_ending_signals(on_signal);
    }
    return true;
}

void stop() {
    if (!session) return;
    std::unique_ptr<Session> s = std::move(session);  // a later session starts again from tick 0
    set_runner(nullptr);
    end_pass_timing(*s, Clock::now());
    last_times = summarise(s->pass_ns);
    last_failure.clear();
    auto failed = [](const std::string& line) { last_failure += (last_failure.empty() ? "" : "\n") + line; };
    // The output that ended the run is named first, and once.
    if (!s->failure.empty()) failed(s->failure);
    std::string err;
    for (const auto& sink : s->sinks)
        if (!sink->finish(s->tick + 1, &err) && err != s->failure) failed(err);
    if (s->capture) finish_capture(*s);
    if (s->keys_file && !write_saved_keys(*s, &err)) failed(err);
    s->display->close();
    if (s->progress_shown) std::fputc('\n', stderr);
    last_signal = signal_seen;
}

const std::string& stop_failure() { return last_failure; }

int ended_by_signal() { return last_signal ? last_signal : session ? 0 : static_cast<int>(signal_seen); }

void frame_loop_begin() {
    // A limit of 0 passes: Escape is down before the loop's first test.
    if (session && session->frame_limit == 0 && !session->limit_escape_sent) press_escape_for_limit(*session);
}

void frame_loop_end() {
    if (session) end_pass_timing(*session, Clock::now());
}

int64_t tick() { return session ? session->tick : 0; }

int64_t passes() { return session ? session->passes : 0; }

std::string keys_so_far() { return session && session->keeping ? saved_keys_text(*session) : std::string(); }

bool script_done() { return !session || session->next_event >= session->script.size(); }

PassTimes pass_times() { return session ? summarise(session->pass_ns) : last_times; }

void report_benchmark(std::FILE* out) {
    const PassTimes t = pass_times();
    if (t.passes == 0 || t.total_ns <= 0) {
        std::fprintf(out, "benchmark: no passes ran\n");
        return;
    }
    std::fprintf(out,
                 "benchmark: %lld passes, %.1f frames per second; time per pass median %.3f ms, min %.3f ms, "
                 "max %.3f ms\n",
                 static_cast<long long>(t.passes), t.passes * 1e9 / t.total_ns, t.median_ns / 1e6, t.min_ns / 1e6,
                 t.max_ns / 1e6);
}

}  // namespace platform
