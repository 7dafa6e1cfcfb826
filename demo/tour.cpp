// tour.cpp — the tour: the scenes one after another in one process, each from its start as a
// fresh program has it, played by its attract key script; the dump and the recording run on
// across the scenes, and between two scenes the picture fades out and the next one fades in.
#include "demo/tour.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "demo/bringup.h"
#include "platform/display.h"
#include "platform/infile.h"
#include "platform/keyscript.h"
#include "platform/sinks.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/window_hooks.h"

namespace {

// Nothing shows: every pixel's colour is black. A scene's first frames are, until it loads its
// palette, so the fade in waits for the first picture.
bool Dark(const uint8_t* screen, const uint8_t* dac) {
    bool lit[256];
    for (int i = 0; i < 256; i++) lit[i] = dac[3 * i] | dac[3 * i + 1] | dac[3 * i + 2];
    for (int i = 0; i < 64000; i++)
        if (lit[screen[i]]) return false;
    return true;
}

// One of the tour's outputs: the scenes' frames on one clock, each scene's after the last one's
// end, and with fades the steps out of each scene's last frame and into the next one's first picture.
struct TourOutput final : platform::FrameSink {
    std::shared_ptr<platform::FrameSink> inner;
    bool fades;
    int64_t tick_base = 0, index_base = 0;  // where the scene on now starts
    int64_t scene_end = 0, scene_frames = 0;
    int64_t fade_index = 0;  // fade frames given so far
    bool fade_in = false;    // the next frame is a scene's first after a fade
    std::vector<uint8_t> screen = std::vector<uint8_t>(64000), dac = std::vector<uint8_t>(768);
    bool have_frame = false;

    TourOutput(std::shared_ptr<platform::FrameSink> sink, bool with_fades)
        : inner(std::move(sink)), fades(with_fades) {}

    void step(const uint8_t* pixels, const uint8_t* full_dac, int level, int64_t tick) {
        uint8_t faded[768];
        FadeDac(full_dac, level, tour_fade_ticks, faded);
        inner->frame({pixels, faded, tick, index_base + fade_index++});
    }
    void frame(const platform::PresentedFrame& f) override {
        if (fade_in && !Dark(f.screen, f.dac)) {
            for (int i = 1; i < tour_fade_ticks; i++) step(f.screen, f.dac, i, tick_base + f.tick + i - 1);
            tick_base += tour_fade_ticks - 1;
            fade_in = false;
        }
        inner->frame({f.screen, f.dac, tick_base + f.tick, index_base + fade_index + f.index});
        std::memcpy(screen.data(), f.screen, 64000);
        std::memcpy(dac.data(), f.dac, 768);
        have_frame = true;
        scene_frames = f.index + 1;
    }
    bool finish(int64_t end_tick, std::string*) override {  // a scene's end, not the output's
        scene_end = end_tick;
        return true;
    }
    std::string failure() const override { return inner->failure(); }
    // Between two scenes: the last frame fades out, and the next scene's ticks start after it
    // and the fade in.
    void next_scene() {
        tick_base += scene_end;
        index_base += scene_frames;
        scene_end = scene_frames = 0;
        if (!fades || !have_frame) return;
        for (int i = 0; i < tour_fade_ticks; i++)
            step(screen.data(), dac.data(), tour_fade_ticks - 1 - i, tick_base + i);
        tick_base += tour_fade_ticks;
        fade_in = true;
    }
    bool close(std::string* error) { return inner->finish(tick_base + scene_end, error); }
};

// The window as the tour shows it: opened once for every scene, the fades shown between them,
// and each scene's clock from its first frame after the fade in.
struct TourWindow final : platform::Display {
    platform::Display& window = platform::window_display();
    platform::Host* host = nullptr;  // the session's
    bool opened = false, fade_in = false;
    int64_t shift = 0;        // window ticks the fade in took
    int64_t window_tick = 0;  // the window's tick of the last retrace
    std::vector<uint8_t> screen = std::vector<uint8_t>(64000), dac = std::vector<uint8_t>(768);
    uint8_t overscan = 0;
    bool have_frame = false;

    void fade(const uint8_t* pixels, const uint8_t* full_dac, int from, int to, int64_t* tick) {
        uint8_t faded[768];
        for (int level = from; from < to ? level < to : level > to; level += from < to ? 1 : -1) {
            FadeDac(full_dac, level, tour_fade_ticks, faded);
            window.present(pixels, faded, 0, true);
            *tick = window.wait_retrace(*tick);
        }
    }
    bool open(platform::Host& session_host, std::string* error) override {
        host = &session_host;
        if (!opened) opened = window.open(session_host, error);
        return opened;
    }
    void present(const uint8_t* s, const uint8_t* d, uint8_t o, bool graphics) override {
        if (fade_in && graphics && !Dark(s, d)) {
            int64_t tick = window_tick;
            fade(s, d, 1, tour_fade_ticks, &tick);
            shift += tick - window_tick;
            fade_in = false;
        }
        window.present(s, d, o, graphics);
        std::memcpy(screen.data(), s, 64000);
        std::memcpy(dac.data(), d, 768);
        overscan = o;
        have_frame = graphics;
    }
    int64_t wait_retrace(int64_t tick) override {
        if (tick < 0) {
            shift = 0;
            return window_tick = window.wait_retrace(-1);
        }
        window_tick = window.wait_retrace(tick + shift);
        return window_tick - shift;
    }
    void idle() override { window.idle(); }
    void resume() override { window.resume(); }
    void close() override {}
    bool watched() const override { return true; }
    void next_scene() {
        if (have_frame) {
            int64_t tick = window.wait_retrace(-1);
            fade(screen.data(), dac.data(), tour_fade_ticks - 1, -1, &tick);
        }
        fade_in = have_frame;
    }
};

}  // namespace

void FadeDac(const uint8_t* dac, int step, int steps, uint8_t* out) {
    for (int i = 0; i < 768; i++) out[i] = static_cast<uint8_t>((dac[i] * step + steps / 2) / steps);
}

bool ReadAttractFile(const std::string& path, TourPart* part, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string reason;
    const std::string name = "'" + platform::printable(path) + "'";
    if (!platform::read_regular(path, platform::key_script_max_bytes, &bytes, &reason)) {
        *error = name + ": " + reason;
        return false;
    }
    // The "frames N" line is the tour's; the rest is a key script file's text.
    std::string text(bytes.begin(), bytes.end()), script;
    part->frames = -1;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t word = line.find_first_not_of(" \t");
        if (word != std::string::npos && line.compare(word, 7, "frames ") == 0) {
            char* rest = nullptr;
            const long long n = std::strtoll(line.c_str() + word + 7, &rest, 10);
            if (n <= 0 || (*rest && *rest != '#' && *rest != ' ' && *rest != '\r')) {
                *error =
                    name + ": expected 'frames N', N a whole number above 0, got '" + platform::printable(line) + "'";
                return false;
            }
            part->frames = n;
            text.replace(at, end - at, std::string(end - at, ' '));  // the line numbers stay
        }
        at = end + 1;
    }
    if (part->frames < 0) {
        *error = name + ": no 'frames N' line";
        return false;
    }
    return platform::key_script_of_text(text, path, &part->keys, error);
}

bool ReadTour(const std::string& dir, std::vector<TourPart>* parts, std::string* error) {
    parts->clear();
    for (const SCENE& s : scene_table) {
        TourPart part;
        if (!ReadAttractFile(dir + "/" + s.name + ".keys", &part, error)) return false;
        part.scene = s.name;
        parts->push_back(part);
    }
    return true;
}

bool RunTour(const std::vector<TourPart>& parts, platform::Config config, const TourOptions& options,
             std::string* error) {
    std::vector<std::shared_ptr<TourOutput>> outputs;
    if (!config.dump_dir.empty()) {
        auto dump = platform::dump_sink(config.dump_dir, error);
        if (!dump) return false;
        outputs.push_back(std::make_shared<TourOutput>(platform::range_sink(dump, config.range), false));
    }
    if (!config.record_path.empty()) {
        auto record = platform::record_sink(config.record_path, error, config.video);
        if (!record) return false;
        outputs.push_back(std::make_shared<TourOutput>(platform::range_sink(record, config.range), true));
    }
    config.dump_dir.clear();
    config.record_path.clear();
    for (const auto& o : outputs) config.sinks.push_back(o);
    config.script_keys_only = true;  // the scripts play the scenes; the keys only end the tour

    TourWindow shown;
    bool quit = false;
    const bool window = config.display != nullptr && !config.benchmark;
    if (window) {
        config.display = &shown;
        const bool any_input_ends = platform::window_options().fullscreen && !options.kiosk;
        platform::set_window_event_filter([&quit, &shown, any_input_ends, kiosk = options.kiosk,
                                           moved = 0](const SDL_Event& e) mutable {
            const bool ends = (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) ||
                              (any_input_ends && (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN)) ||
                              (any_input_ends && e.type == SDL_MOUSEMOTION &&
                               (moved += std::abs(e.motion.xrel) + std::abs(e.motion.yrel)) > 8);
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) || ends)
                quit = true;
            if (ends) shown.host->escape();
            return ends || (kiosk && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP));
        });
    }
    // The window is opened once, with the first scene's title: the title asks for the scene on now.
    const SCENE* scene = nullptr;
    if (options.title)
        platform::window_options().scene_title = [&options, &scene] { return options.title(*scene) + " — tour"; };
    bool ok = true, first = true;
    do {
        for (const TourPart& part : parts) {
            if (!first) {
                RestartScenes();
                for (const auto& o : outputs) o->next_scene();
                if (window) shown.next_scene();
                if (quit || platform::ended_by_signal()) break;  // ended in the fade
            }
            first = false;
            scene = FindScene(part.scene);
            config.keys = part.keys;
            config.frames = part.frames;
            ok = RunScene(*scene, config, error, options.page, options.page_file.c_str());
            if (!ok || quit || platform::ended_by_signal()) break;
        }
    } while (ok && window && !quit && !platform::ended_by_signal());
    if (window) {
        platform::set_window_event_filter(nullptr);
        if (shown.opened) shown.window.close();
    }
    for (const auto& o : outputs) {
        std::string err;
        if (!o->close(&err) && ok) {
            *error = err;
            ok = false;
        }
    }
    return ok;
}
