// session.cpp — one run of the emulated machine: retrace ticks, scripted and window keys,
// the frame limit, and where presented frames go (hook, PNG dumps, GIF, benchmark timing).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <thread>

#include "platform/backend.h"
#include "platform/platform.h"

namespace platform {
namespace {

using backend::Clock;
constexpr auto tick_period = std::chrono::nanoseconds(1000000000 / 70);  // the VGA's 70 Hz

struct Session {
    Config config;
    bool active = false;
    int64_t frame_limit = -1;           // passes before Escape; -1: none
    std::vector<KeyEvent> script;
    size_t next_event = 0;
    std::deque<uint8_t> queued;         // bytes from the window, delivered at the next wait
    int64_t tick = 0;
    int64_t passes = 0;                 // vsyncs so far
    bool limit_escape_sent = false;
    Clock::time_point start_time;      // of tick 0 in the window; the first retrace sets it again
    bool recording = false;
    bool progress_shown = false;
    // Benchmark: the pass being timed and the time spent on recording inside it.
    bool timing = false;
    Clock::time_point pass_start;
    Clock::duration pass_recording{};
    std::vector<int64_t> pass_ns;
};
Session session;
FrameHook frame_hook;
PassTimes last_times;

volatile std::sig_atomic_t signal_seen = 0;
bool escape_for_signal_sent = false;

void on_signal(int sig) {
    if (signal_seen) {  // a second one: the scene is not listening, so give way
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    signal_seen = 1;
}

void at_exit() { stop(); }

// Hands the handler every byte that is due: window keys, scripted keys, a signal's Escape.
void deliver_due_keys() {
    // A tap shorter than a frame still shows for a pass: the release of a key pressed in this
    // batch (and all after it) waits for the next delivery.
    bool pressed[128] = {};
    auto& q = session.queued;
    while (!q.empty()) {
        size_t code_at = (q[0] == 0xE0 || q[0] == 0xE1) && q.size() > 1 ? 1 : 0;
        uint8_t code = q[code_at];
        if ((code & 0x80) && pressed[code & 0x7F]) break;
        if (!(code & 0x80)) pressed[code] = true;
        for (size_t i = 0; i <= code_at; i++) {
            uint8_t b = q.front();
            q.pop_front();
            keyboard_byte(b);
        }
    }
    while (session.next_event < session.script.size() && session.script[session.next_event].tick <= session.tick)
        keyboard_byte(session.script[session.next_event++].byte);
    if (signal_seen && !escape_for_signal_sent) {
        escape_for_signal_sent = true;
        keyboard_byte(0x01);
    }
}

// The window's tick is wall time since the first retrace.
int64_t clock_tick(Clock::time_point t) { return (t - session.start_time) / tick_period; }

void end_pass_timing(Clock::time_point now) {
    if (!session.timing) return;
    session.pass_ns.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - session.pass_start - session.pass_recording).count());
    session.timing = false;
}

void show_progress() {
    if (!session.recording || !session.config.headless || session.frame_limit <= 0 || !isatty(2)) return;
    if (session.passes % 10 != 0 && session.passes != session.frame_limit) return;
    std::fprintf(stderr, "\rrecording: %lld of %lld frames", static_cast<long long>(session.passes),
                 static_cast<long long>(session.frame_limit));
    std::fflush(stderr);
    session.progress_shown = true;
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

}  // namespace

namespace backend {

void queue_key_byte(uint8_t byte) { session.queued.push_back(byte); }

void request_escape() { signal_seen = 1; }

void keyboard_vector_changed(bool own_handler) {
    if (!own_handler) {
        end_pass_timing(Clock::now());  // the frame loop is over once the handler goes
        return;
    }
    // A limit of 0 passes: Escape is down before the loop's first test.
    if (session.frame_limit == 0 && !session.limit_escape_sent) {
        session.limit_escape_sent = true;
        keyboard_byte(0x01);
    }
}

}  // namespace backend

bool start(const Config& config, std::string* error) {
    stop();
    Session fresh;
    fresh.config = config;
    if (fresh.config.benchmark) fresh.config.headless = true;
    std::string err;
    if (!parse_key_script(config.keys, &fresh.script, &err)) {
        if (error) *error = err;
        return false;
    }
    bool script_escapes = std::any_of(fresh.script.begin(), fresh.script.end(),
                                      [](const KeyEvent& e) { return e.byte == 0x01; });
    fresh.frame_limit = config.frames;
    if (fresh.frame_limit < 0 && fresh.config.headless && !script_escapes && !config.skip_escape_guard)
        fresh.frame_limit = default_frames;
    if (!config.dump_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(config.dump_dir, ec);
        if (!std::filesystem::is_directory(config.dump_dir)) {
            if (error) *error = "cannot create the dump directory '" + config.dump_dir + "'";
            return false;
        }
    }
    if (!fresh.config.headless && !backend::window_open(fresh.config, error)) return false;
    if (!config.record_path.empty() && !backend::gif_open(config.record_path, error)) {
        if (!fresh.config.headless) backend::window_close();
        return false;
    }
    fresh.recording = !config.record_path.empty() || !config.dump_dir.empty();
    fresh.start_time = Clock::now();
    session = std::move(fresh);
    session.active = true;
    signal_seen = 0;
    escape_for_signal_sent = false;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(at_exit);
        std::signal(SIGINT, on_signal);
        std::signal(SIGTERM, on_signal);
    }
    return true;
}

void stop() {
    if (!session.active) return;
    session.active = false;
    end_pass_timing(Clock::now());
    last_times = summarise(session.pass_ns);
    if (!session.config.record_path.empty()) backend::gif_close(session.tick + 1);
    if (!session.config.headless) backend::window_close();
    if (session.progress_shown) std::fputc('\n', stderr);
    session.progress_shown = false;
    session = Session{};  // a later session starts again from tick 0
}

void wait_retrace() {
    read_input_status();  // the poll of 0x3DA resets the attribute flip-flop
    Clock::time_point now = Clock::now();
    end_pass_timing(now);
    bool window = session.active && !session.config.headless;
    if (session.passes == 0) {
        session.tick = 0;
        session.start_time = now;
        if (window) backend::window_wait_until(now);  // takes in what is already there
    } else if (window) {
        // Sleep to the start of the next retrace; one already running does not count.
        int64_t next = std::max(session.tick, clock_tick(now)) + 1;
        backend::window_wait_until(session.start_time + next * tick_period);
        session.tick = next;
    } else {
        session.tick++;
    }
    session.passes++;
    if (window) backend::window_present(screen_memory(), dac(), overscan(), bios_get_mode() == 0x13);
    deliver_due_keys();
    if (session.frame_limit > 0 && session.passes == session.frame_limit && !session.limit_escape_sent) {
        session.limit_escape_sent = true;
        keyboard_byte(0x01);  // the loop body of this pass runs, the next test ends it
    }
    show_progress();
    if (session.config.benchmark) {
        session.timing = true;
        session.pass_recording = {};
        session.pass_start = Clock::now();
    }
}

void wait_input() {
    if (session.active && !session.config.headless) {
        Clock::time_point now = Clock::now();
        int64_t next = std::max(session.tick, clock_tick(now)) + 1;
        backend::window_wait_until(session.start_time + next * tick_period);
        session.tick = next;
    } else {
        session.tick++;  // each poll of a wait lasts one tick
    }
    deliver_due_keys();
}

void screen_updated() {
    Clock::time_point t0 = Clock::now();
    const uint8_t* screen = screen_memory();
    if (frame_hook) frame_hook(screen, dac());
    if (!session.config.dump_dir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05lld.png",
                      static_cast<long long>(std::max<int64_t>(session.passes - 1, 0)));
        std::string err;
        if (!write_png(session.config.dump_dir + name, screen, dac(), &err)) std::fprintf(stderr, "%s\n", err.c_str());
    }
    if (!session.config.record_path.empty()) backend::gif_frame(screen, dac(), session.tick);
    session.pass_recording += Clock::now() - t0;
}

int64_t tick() { return session.tick; }

void set_frame_hook(FrameHook hook) { frame_hook = std::move(hook); }

PassTimes pass_times() { return session.active ? summarise(session.pass_ns) : last_times; }

}  // namespace platform
