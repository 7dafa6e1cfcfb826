// main.cpp — the driver of the web page: the options the page passes (scene, key script,
// frame limit, step or benchmark mode), then the program's one bring-up on the page's display.
// Built with TORULUX_MODEL_FILE (torulux-model.js), it also shows an OBJ file the page was given.
// Built with TORULUX_RECORDER as well (torulux-record.js, run in a worker), it runs a session
// headless and records it (--record FILE.gif) as the native program does, and tells the page
// how far it is.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "demo/bringup.h"
#include "demo/model.h"
#ifdef TORULUX_MODEL_FILE
#include "demo/objfile.h"
#include "platform/infile.h"
#endif
#include "demo/shadow.h"
#include "platform/display.h"
#include "platform/keyscript.h"
#include "platform/number.h"
#include "platform/session.h"
#include "platform/sessionfile.h"
#include "platform/text.h"

extern "C" {
// web/library.js: hands the page a frame that dbuffer put on the screen, with the DAC then.
void torulux_frame(const uint8_t* screen, const uint8_t* dac);
}

namespace {

const SCENE* scene = &scene_table[0];
std::string session_text;  // the session so far, as the page last asked for it

}  // namespace

extern "C" {
// The lit-model scene's fill mode, for the page to show; -1 in the other scenes.
EMSCRIPTEN_KEEPALIVE int torulux_fill_mode() { return scene->lit_model ? fillmode : -1; }
// The session so far as a session file's text, for the page's link.
EMSCRIPTEN_KEEPALIVE const char* torulux_session() {
    session_text = platform::keys_so_far();
    return session_text.c_str();
}
// The passes the session has run: --frames for its recording.
EMSCRIPTEN_KEEPALIVE double torulux_passes() { return static_cast<double>(platform::passes()); }
}

// The page passes its address's parameters as options: --scene NAME, --mode N, --model NAME,
// --keys SCRIPT, --frames N, --screenshot-scale N, --step and --benchmark, and a link's session
// as --session TEXT (a session file's text: its header gives the scene, mode and model the
// address leaves out, its keys replay). The model build takes --model-file NAME too: the OBJ
// file the page put at /model, read as natively and refused in the native words, NAME standing
// for it; the recorder takes --record FILE.gif (not --step). Each is checked here as the native
// program checks it, and a bad one ends the run with the native program's line and status 2.
int main(int argc, char** argv) {
    platform::Config config;
#ifdef TORULUX_RECORDER
    config.display = nullptr;  // headless and unpaced, as the native --headless
#else
    config.display = &platform::web_display();
#endif
    auto bad = [](const std::string& what) {
        std::fprintf(stderr, "torulux: %s\n", platform::printable(what).c_str());
        std::exit(2);
    };
    std::string scene_list, model_list, model;
    bool model_is_file = false;
    for (const SCENE& s : scene_table) scene_list += std::string(scene_list.empty() ? "" : ", ") + s.name;
    for (const char* m : shadow_model_names) model_list += std::string(model_list.empty() ? "" : ", ") + m;
    int64_t mode = -1;
    bool scene_given = false, keys_given = false;
    platform::SessionHeader saved;
    std::string saved_keys;
    for (int i = 1; i < argc; i++) {
        const std::string option = argv[i];
        const bool valued = option == "--scene" || option == "--keys" || option == "--frames" || option == "--mode" ||
                            option == "--model" || option == "--session" || option == "--model-file" ||
                            option == "--record" || option == "--screenshot-scale";
        if (valued && i + 1 == argc) bad(option + ": expected 1 argument, got nothing");
        const std::string value = valued ? argv[++i] : "";
#ifdef TORULUX_RECORDER
        if (option == "--record") {
            config.record_path = value;
        } else
#else
        if (option == "--step") {
            // The page's driver compares every frame with the native dumps, taken at dbuffer.
            config.display = &platform::web_step_display();
            config.sinks.push_back(
                platform::frame_hook([](const platform::PresentedFrame& f) { torulux_frame(f.screen, f.dac); }));
        } else
#endif
            if (option == "--benchmark") {
            config.benchmark = true;
        } else if (option == "--scene") {
            scene = FindScene(value);
            if (!scene) bad("--scene: expected one of " + scene_list + ", got '" + value + "'");
            scene_given = true;
        } else if (option == "--mode") {
            const std::optional<int64_t> m = platform::whole_number(value, 0, 6);
            if (!m) bad("--mode: " + platform::whole_number_expected(0, 6, value));
            mode = *m;
        } else if (option == "--screenshot-scale") {
            // The page's Screenshot button writes the scaled picture too: its script reads N.
            if (!platform::whole_number(value, 1, 4))
                bad("--screenshot-scale: " + platform::whole_number_expected(1, 4, value));
        } else if (option == "--model") {
            // The page has the built-in models only; a file comes through the page's picker.
            if (!IsBuiltinModel(value)) bad("--model: expected one of " + model_list + ", got '" + value + "'");
            model = value;
#ifdef TORULUX_MODEL_FILE
        } else if (option == "--model-file") {
            model = value;
            model_is_file = true;
#endif
        } else if (option == "--keys") {
            std::string err;
            if (!platform::parse_key_script(value, &err)) bad("--keys: " + err);
            config.keys = value;
            keys_given = true;
        } else if (option == "--session") {
            // Read as --keys @FILE reads a session natively, and refused in its words.
            std::string err;
            if (!platform::session_of_text(value, "the link", &saved, &saved_keys, &err)) bad("--keys: " + err);
        } else if (option == "--frames") {
            // Written and bounded as the native --frames takes it, and refused in its words.
            const std::optional<int64_t> frames = platform::whole_number(value, 0, INT64_MAX);
            if (!frames) bad("--frames: " + platform::whole_number_expected(0, INT64_MAX, value));
            config.frames = *frames;
        } else {
            bad("unknown option '" + option + "'");
        }
    }
    if (!saved_keys.empty() || saved.present) {
        // As --keys @FILE takes a session natively: what the address gives must agree with it.
        const std::string session = "the session 'the link'";
        auto conflict = [&](const std::string& given, const std::string& was) {
            bad(given + " conflicts with " + session + ", saved with " + was);
        };
        if (keys_given) bad("--keys: a link's session has its own keys");
        if (!saved.scene.empty()) {
            const SCENE* s = FindScene(saved.scene);
            if (!s) bad(session + " names the scene '" + saved.scene + "', which this program does not have");
            if (scene_given && s != scene) conflict(std::string("--scene ") + scene->name, "--scene " + saved.scene);
            scene = s;
        }
        if (saved.mode >= 0) {
            if (mode >= 0 && mode != saved.mode)
                conflict("--mode " + std::to_string(mode), "--mode " + std::to_string(saved.mode));
            mode = saved.mode;
        }
        // The recorder is given the model file along with the session that shows it.
        if (!saved.model_file.empty() && !(model_is_file && saved.model_file == model))
            bad(session + " shows a model file, which a link cannot carry");
        const std::string saved_model = saved.model == "none" ? "" : saved.model;
        if (!saved.model.empty() && saved.model_file.empty()) {
            if (!model.empty() && model != saved_model)
                conflict("--model " + model, saved_model.empty() ? "no --model" : "--model " + saved_model);
            if (!saved_model.empty() && !IsBuiltinModel(saved_model))
                bad("--model: expected one of " + model_list + ", got '" + saved_model + "'");
            model = saved_model;
        }
        config.keys = saved_keys;
    }
    const std::string name = scene->name;
    if (mode >= 0 && !scene->lit_model)
        bad("--mode sets the fill mode of the lit-model scene; --scene " + name + " has none");
    if (!model.empty() && !scene->lit_model)
        bad("--model: only the lit-model scene shows models; --scene " + name + " has none");
    if (mode >= 0) start_fillmode = static_cast<uint8_t>(mode);
#ifdef TORULUX_MODEL_FILE
    if (model_is_file) {
        std::vector<uint8_t> bytes;
        std::string reason;
        MODEL file{};
        // The page keeps a byte past the most a model may hold, for the reader to refuse as natively.
        if (!platform::read_regular("/model", int64_t(obj_max_bytes) + 1, &bytes, &reason)) {
            std::fprintf(stderr, "torulux: %s: %s\n", platform::printable(model).c_str(), reason.c_str());
            std::exit(1);
        }
        if (!ParseObjModel(reinterpret_cast<const char*>(bytes.data()), bytes.size(), model.c_str(),
                           shadow_model_radius, &file, &reason)) {
            std::fprintf(stderr, "torulux: %s\n", reason.c_str());
            std::exit(1);
        }
        SelectShadowFile(file, model);
    }
#endif
    if (!model.empty() && !model_is_file) SelectShadowModel(model);
    // The session is kept as it runs, for the page's link: the header as --save-keys writes it.
    platform::SessionHeader header;
    header.present = true;
    header.scene = name;
    if (scene->lit_model) {
        header.mode = start_fillmode;
        header.model = model.empty() ? "none" : model;
#ifdef TORULUX_MODEL_FILE
        if (model_is_file && platform::file_digest("/model", int64_t(obj_max_bytes), &header.model_digest, nullptr))
            header.model_file = model;
#endif
    }
    header.has_height = platform::file_digest("height.raw", 65536, &header.height_digest, nullptr);
    config.save_header = platform::session_header_text(header);
    config.keep_keys = true;
#ifdef TORULUX_RECORDER
    // The worker's page hears how far the recording is, every half second of it.
    config.sinks.push_back(platform::frame_hook([](const platform::PresentedFrame& f) {
        if (f.index % 35 == 0) EM_ASM({ postMessage({passes : $0}); }, static_cast<double>(f.index));
    }));
#endif
    std::string error;
    // The page put height.raw in the working directory of the program's file system.
    if (!RunScene(*scene, config, &error)) {
        std::fprintf(stderr, "torulux: %s\n", error.c_str());
        std::exit(1);
    }
    if (config.benchmark) platform::report_benchmark(stdout);
    // After its first wait main runs on from the browser's event loop, and a return from it
    // no longer ends the program: exit does, and tells the page.
    std::exit(0);
}
