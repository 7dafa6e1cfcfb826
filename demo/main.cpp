// main.cpp — the program driver: the options that pick a scene and run it in a window,
// headless, recorded, dumped or timed; the bring-up (demo/bringup.h) does the rest.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "demo/bringup.h"
#include "demo/datafile.h"
#include "demo/model.h"
#include "demo/objfile.h"
#include "demo/shadow.h"
#include "platform/display.h"
#include "platform/options.h"
#include "platform/paths.h"
#include "platform/recording.h"
#include "platform/session.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "0"
#endif

namespace {

void report_benchmark() {
    platform::PassTimes t = platform::pass_times();
    if (t.passes == 0 || t.total_ns <= 0) {
        std::fprintf(stderr, "benchmark: no passes ran\n");
        return;
    }
    std::fprintf(stderr,
                 "benchmark: %lld passes, %.1f frames per second; time per pass median %.3f ms, min %.3f ms, "
                 "max %.3f ms\n",
                 static_cast<long long>(t.passes), t.passes * 1e9 / t.total_ns, t.median_ns / 1e6, t.min_ns / 1e6,
                 t.max_ns / 1e6);
}

// The window title's words for the scene: its name, and the lit-model scene's model (when one
// was chosen) and fill mode.
std::string SceneTitle(const SCENE& scene) {
    static const struct {
        const char* scene;
        const char* title;
    } titles[] = {{"shadow", "lit-model"}, {"bump", "bump-map"}, {"bsp", "BSP"}, {"frustum", "frustum"}};
    std::string t = scene.name;
    for (const auto& n : titles)
        if (t == n.scene) t = n.title;
    if (scene.control == ControlShadow && ShownModelName() != nullptr) t += std::string(" — ") + ShownModelName();
    if (scene.control == ControlShadow && fillmode < 7)
        t += " — mode " + std::to_string(fillmode) + " " + fill_mode_names[fillmode];
    return t;
}

// A check that refuses an empty name: "expected a file name, got ''".
std::function<std::string(const std::string&)> named(const std::string& what) {
    return [what](const std::string& s) { return s.empty() ? "expected " + what + " name, got ''" : std::string(); };
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Real-time 3D graphics demo: 320x200 in 256 colours.\n"
                 "With no options it runs the lit-model scene in a window; Escape ends it."};
    // Messages name the program as it was started: demo in the build, torulux installed.
    const std::string me = argc > 0 && argv[0][0] ? std::filesystem::path(argv[0]).filename().string() : "demo";
    app.name(me);
    platform::Config config;
    std::string scene_name = scene_table[0].name;
    std::string scene_list;
    for (const SCENE& s : scene_table) scene_list += std::string(scene_list.empty() ? "" : ", ") + s.name;
    bool headless = false, no_aspect = false;
    int64_t start_mode = -1;
    app.add_option("--scene", scene_name, "Scene to run: " + scene_list)
        ->type_name("NAME")
        ->check([scene_list](const std::string& s) {
            return FindScene(s) ? std::string() : "expected one of " + scene_list + ", got '" + s + "'";
        });
    platform::add_whole_number(app, "--mode", start_mode, 0, 6,
                               "Start the lit-model scene in fill mode N (0 flat, 1 Gouraud, 2 highlight, "
                               "3 texture, 4 environment, 5 bump, 6 bump environment)")
        ->type_name("N");
    std::string model_name;
    app.add_option("--model", model_name,
                   "Model the lit-model scene shows: torus, cube, face, qorm, duck or a Wavefront OBJ file; Tab "
                   "then steps through the built-in ones")
        ->type_name("NAME|FILE.obj")
        ->check(named("a model"));
    app.add_flag("--headless", headless, "No window: frames go to --dump or --record only");
    platform::add_whole_number(app, "--frames", config.frames, 0, INT64_MAX,
                               "Run exactly N passes of the frame loop, then end as if Escape was pressed (headless "
                               "default: until the key script presses esc, else 700)")
        ->type_name("N");
    std::string keys_file;  // the file of --keys @FILE
    app.add_option("--keys", config.keys,
                   "Key script: KEY@T (down at tick T, up at T+1) or KEY@T1-T2, comma separated; KEY is "
                   "esc up down left right ins del kpplus kpminus tab or 0xNN. @FILE reads it from a file: items "
                   "separated by commas or newlines, # starts a comment")
        ->type_name("SCRIPT|@FILE")
        ->transform(CLI::Validator(
            [&keys_file](std::string& s) {
                std::string script, err;
                if (!s.empty() && s[0] == '@') keys_file = s.substr(1);
                if (!platform::load_key_script(s, &script, &err)) return err;
                if (!platform::parse_key_script(script, &err)) return err;
                s = script;
                return std::string();
            },
            "", ""));
    app.add_option("--save-keys", config.save_keys,
                   "Write the session's key presses to FILE as a key script on the emulated clock: replayed with "
                   "--headless --keys @FILE, it gives the frames the window showed")
        ->type_name("FILE")
        ->check(named("a file"));
    app.add_option("--dump", config.dump_dir, "Write every presented frame as DIR/frame-NNNNN.png")
        ->type_name("DIR")
        ->check(named("a directory"));
    app.add_option("--record", config.record_path,
                   "Record the presented frames at their real rate: FILE.webp (lossless animated WebP), FILE.gif, "
                   "FILE.mp4 (H.264), FILE.webm (VP9) or FILE.mkv (lossless FFV1)")
        ->type_name("FILE")
        ->check([](const std::string& path) {
            platform::RecordFormat format;
            if (path.empty()) return std::string("expected a file name, got ''");
            return platform::record_format_of(path, &format)
                       ? std::string()
                       : std::string("expected a name ending in ") + platform::record_extensions() + ", got '" +
                             path + "'";
        });
    app.add_option("--record-format", config.record_format, "What F11 records in the window (default: webp)")
        ->type_name("webp|gif|mp4|webm|mkv")
        ->check([](const std::string& s) {
            platform::RecordFormat format;
            return platform::record_format_of("." + s, &format) && s.find('.') == std::string::npos
                       ? std::string()
                       : "expected webp, gif, mp4, webm or mkv, got '" + s + "'";
        });
    int64_t record_fps = platform::max_record_fps, record_scale = 0, screenshot_scale = 0;
    platform::add_whole_number(app, "--record-fps", record_fps, 1, platform::max_record_fps,
                               "Frames per second of a video recording: 70 (default) gives one per retrace; fewer "
                               "show the retrace nearest each frame's time")
        ->type_name("N");
    platform::add_whole_number(app, "--record-scale", record_scale, 1, platform::max_record_scale,
                               "A video recording's pixels as N x N blocks (320N x 200N), its pixels' shape 5:6 "
                               "stored in the file (default: 5x6 blocks, 1600x1200)")
        ->type_name("N");
    platform::add_whole_number(app, "--screenshot-scale", screenshot_scale, 1, 4,
                               "F12 also writes the picture in blocks of 5N x 6N pixels (1600N x 1200N), beside "
                               "the 320x200 screenshot")
        ->type_name("N");
    app.add_flag("--profile", config.profile,
                 "Show each pass's drawing time in processor cycles (hex) in the frame's top-left corner; F3 toggles it "
                 "in the window");
    app.add_flag("--benchmark", config.benchmark, "Headless, as fast as possible; prints the time per pass");
    int64_t scale = 0;
    platform::add_whole_number(app, "--scale", scale, 1, 16, "Window scale factor (default: fit the desktop)")
        ->type_name("N");
    app.add_flag("--fullscreen", config.fullscreen, "Start in fullscreen (Alt+Enter toggles)");
    app.add_flag("--no-aspect", no_aspect, "Show square pixels instead of the 4:3 picture");
    app.add_flag("--integer-scale", config.integer_scale,
                 "Scale the picture by whole factors only (letterboxed), not sharp-filtered to fill the window");
    app.add_option("--screenshot-dir", config.screenshot_dir,
                   "Folder for F12 screenshots and F11 recordings, created when missing (default: the pictures "
                   "folder's torulux folder)")
        ->type_name("DIR");
    std::string height_name;
    CLI::Option* height_option =
        app.add_option("--height", height_name,
                       "The height page to load (default: height.raw in the working directory, else beside the "
                       "program, else in its installed data directory)")
            ->type_name("FILE");
    app.set_version_flag("--version", std::string("demo ") + DEMO_VERSION);
    const int parsed = platform::parse_command_line(app, argc, argv);
    if (parsed >= 0) return parsed;
    const SCENE* scene = FindScene(scene_name);
    if (start_mode >= 0 && scene->control != ControlShadow) {
        return platform::refuse_usage(app, "--mode sets the fill mode of the lit-model scene; --scene " + scene_name +
                                               " has none");
    }
    if (start_mode >= 0) start_fillmode = static_cast<uint8_t>(start_mode);
    std::string error;
    // Nothing is read or opened for writing before this: an output must not replace a file the
    // run reads, nor another of its outputs.
    const std::string height = height_file(height_option->count() > 0, height_name);
    const bool model_file = !model_name.empty() && !IsBuiltinModel(model_name);
    const std::vector<platform::RunPath> paths = {
        {platform::RunPath::input, "the height page", height},
        {platform::RunPath::input, "the model", model_file ? model_name : ""},
        {platform::RunPath::input, "the key script", keys_file},
        {platform::RunPath::output, "--record", config.record_path},
        {platform::RunPath::frame_folder, "--dump", config.dump_dir},
        {platform::RunPath::output, "--save-keys", config.save_keys},
    };
    if (!platform::paths_distinct(paths, &error)) return platform::refuse_usage(app, error);
    if (!model_name.empty()) {
        if (scene->control != ControlShadow) {
            return platform::refuse_usage(app, "--model: only the lit-model scene shows models; --scene " +
                                                   scene_name + " has none");
        }
        // A built-in model's name, else the path of an OBJ file, read before the scene starts.
        if (!SelectShadowModel(model_name)) {
            MODEL file{};
            if (!LoadObjModel(model_name.c_str(), shadow_model_radius, &file, &error)) {
                platform::say(app, error);
                return platform::status_failed;
            }
            SelectShadowFile(file, model_name);
        }
    }
    config.scene_title = [scene] { return SceneTitle(*scene); };
    config.scale = static_cast<int>(scale);
    config.video.fps = static_cast<int>(record_fps);
    if (record_scale > 0) config.video.block_width = config.video.block_height = static_cast<int>(record_scale);
    config.screenshot_scale = static_cast<int>(screenshot_scale);
    config.aspect = !no_aspect;
    config.icon_path = icon_file();
    if (!headless && !config.benchmark) config.display = &platform::window_display();

    if (!RunScene(*scene, config, &error, nullptr, height.c_str())) {
        platform::say(app, error);
        return platform::status_failed;
    }
    height_file_loaded();
    if (config.benchmark) report_benchmark();
    // A run a signal ended says so, after its files are finished: a script can tell an
    // interrupted recording from a whole one.
    if (const int sig = platform::ended_by_signal()) return platform::status_signal + sig;
    return platform::status_done;
}
