// main.cpp — the program driver: the options that pick a scene and run it in a window,
// headless, recorded, dumped or timed; the bring-up (demo/bringup.h) does the rest.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "demo/bringup.h"
#include "demo/datafile.h"
#include "demo/meshfile.h"
#include "demo/model.h"
#include "demo/objfile.h"
#include "demo/pages.h"
#include "demo/shadow.h"
#include "demo/tour.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/filter.h"
#include "platform/keyscript.h"
#include "platform/number.h"
#include "platform/options.h"
#include "platform/paths.h"
#include "platform/recording.h"
#include "platform/replay.h"
#include "platform/session.h"
#include "platform/sessionfile.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

// The window title's words for the scene: its name, and the lit-model scene's model (when one
// was chosen) and fill mode.
std::string SceneTitle(const SCENE& scene) {
    // A scene missing from this table keeps its own name in the title. For example "shadow" is
    // shown as "lit-model", while a scene the table does not list goes through the loop unchanged.
    static const struct {
        const char* scene;
        const char* title;
    } titles[] = {{"shadow", "lit-model"}, {"bump", "bump-map"}, {"bsp", "BSP"}, {"frustum", "frustum"}};
    std::string t = scene.name;
    for (const auto& n : titles)
        if (t == n.scene) t = n.title;
    // A null model name means there is nothing to say about the model, so that part is left out.
    // The model and the fill mode are read when the title is asked for, so a later call follows a
    // change made while the scene runs.
    if (scene.lit_model && ShownModelName() != nullptr) t += std::string(" — ") + ShownModelName();
    // The bound comes first because fillmode indexes fill_mode_names: a value of kFillModes or
    // above adds no mode text and reads no array element.
    if (scene.lit_model && fillmode < kFillModes)
        t += " — mode " + std::to_string(fillmode) + " " + fill_mode_names[fillmode];
    return t;
}

// A check that refuses an empty name: "expected a file name, got ''".
std::function<std::string(const std::string&)> named(const std::string& what) {
    // The checker holds its own copy of the words, so it can outlive the argument it was made
    // from. It follows the CLI11 rule for checks: an empty string accepts the value, and any other
    // text is the error shown.
    return [what](const std::string& s) { return s.empty() ? "expected " + what + " name, got ''" : std::string(); };
}

// An X11 window id, decimal or 0x hex, from 1 to 0xffffffff; empty for anything else.
std::optional<uint32_t> WindowIdOf(const std::string& text) {
    // A 64-bit value holds the whole unsigned 32-bit range and still leaves room to test it before
    // narrowing. It stays unset when the text cannot be read.
    std::optional<int64_t> v;
    // At least one character must follow the prefix, so a bare "0x" falls to the decimal branch
    // and digits is non-empty in this one, which the size() - 1 below relies on.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string digits = text.substr(2);
        // std::stoll by itself would accept leading spaces, a sign or a second 0x, and would stop
        // quietly at the first bad character. Testing all the digits first leaves it plain hex to
        // read.
        if (digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
            // Leading zeros do not count towards the eight digits. "0x0000000012345678" has first
            // = 8 and eight digits left, so it is read. For "0x000" the search finds nothing, min
            // gives 2, and the one zero kept is read as 0, which the test below refuses.
            const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
            // Eight hex digits reach at most 0xffffffff, so the conversion cannot overflow or
            // throw. A ninth significant digit leaves v unset, and the id is refused.
            if (digits.size() - first <= 8) v = std::stoll(digits.substr(first), nullptr, 16);
        }
    } else {
        v = platform::whole_number(text, 1, UINT32_MAX);
    }
    // The hex branch can still give zero, so the lower bound is tested here for both branches.
    if (!v || *v < 1) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

// The wording is shared by the --window-id check and by main's test of XSCREENSAVER_WINDOW, so a
// bad id reads the same from either source.
std::string WindowIdExpected(const std::string& text) {
    return "expected a window id, a whole number from 1 to 4294967295 or 0x1 to 0xffffffff, got '" +
           platform::printable(text) + "'";
}

// The most bytes a model file may hold, as the OBJ reader bounds it.
constexpr int64_t model_file_max_bytes = int64_t{32} << 20;

// What a run was started with, as the command line gave it or a session's header fills it in.
struct RunChoice {
    std::string scene;
    // scene holds the default scene's name even when --scene was not given, so its text alone
    // cannot show a choice. This flag is what lets a header replace the default without reporting
    // a conflict.
    bool scene_given;
    int64_t mode;         // -1: not given
    std::string model;    // empty: none
    std::string texture;  // empty: none
    bool perspective, zbuffer;
};

// The session's header fills in what the command line left out; a choice the command line made
// that differs from the header's is refused, as one line. A model file named on the command line
// stands for the session's own when their digests agree (a file moved or renamed).
std::string ApplySessionHeader(const platform::SessionHeader& h, const std::string& file, RunChoice* run) {
    // The refusals below share this wording. With --mode 3 against a header that holds 5, the line
    // reads "--mode 3 conflicts with the session 'FILE', saved with --mode 5".
    const std::string session = "the session '" + platform::printable(file) + "'";
    auto conflict = [&](const std::string& given, const std::string& saved) {
        return given + " conflicts with " + session + ", saved with " + saved;
    };
    // An empty scene in the header means it says nothing about the scene, and the run's choice
    // stands.
    if (!h.scene.empty()) {
        if (run->scene_given && run->scene != h.scene) return conflict("--scene " + run->scene, "--scene " + h.scene);
        // The name comes from a file, so the check on --scene has not seen it. main uses the
        // result of FindScene without a null test, and this refusal keeps an unknown name from
        // getting that far.
        if (!FindScene(h.scene))
            return session + " names the scene '" + h.scene + "', which this program does not have";
        run->scene = h.scene;
    }
    // A negative mode means not given on both sides. A header without a mode changes nothing, a
    // run without one takes the header's, and two equal modes agree.
    if (h.mode >= 0) {
        if (run->mode >= 0 && run->mode != h.mode)
            return conflict("--mode " + std::to_string(run->mode), "--mode " + std::to_string(h.mode));
        run->mode = h.mode;
    }
    // The renderer's options and the texture: a texture named on the command line stands for the
    // session's when their digests agree.
    run->perspective |= h.perspective;
    // Either side can turn the option on. A flag on the command line has no way to say no, so
    // there is no conflict to report here, unlike the scene, mode, texture and model.
    run->zbuffer |= h.zbuffer;
    if (!h.texture_file.empty()) {
        uint64_t digest = 0;
        // The same path is accepted without reading the file. A different path must be readable
        // and have the saved digest; a file that cannot be digested counts as a conflict, because
        // sameness could not be shown.
        if (!run->texture.empty() && run->texture != h.texture_file &&
            !(platform::file_digest(run->texture, platform::max_picture_bytes, &digest, nullptr) &&
              digest == h.texture_digest))
            return conflict("--texture " + platform::printable(run->texture),
                            "--texture " + platform::printable(h.texture_file));
        // A texture named on the command line keeps its own path even when it stands for the
        // session's, so a moved file is loaded from where it is now.
        if (run->texture.empty()) run->texture = h.texture_file;
    }
    // A file path wins over the model's name, and "none" becomes the empty string that RunChoice
    // uses for no model. A header with model "none" and no file therefore gives "", and one with
    // "duck" gives "duck".
    const std::string saved_model = !h.model_file.empty() ? h.model_file : h.model == "none" ? "" : h.model;
    // When both fields are empty the header says nothing about the model, which differs from
    // "none". Returning here keeps the command line's model instead of comparing it with an empty
    // one.
    if (h.model.empty() && h.model_file.empty()) return {};
    const auto model_words = [](const std::string& m) {
        return m.empty() ? std::string("no --model") : "--model " + platform::printable(m);
    };
    // An exact match of names or paths needs no file read. What goes on from here is a different
    // name, which can still be the same file under another path.
    if (!run->model.empty() && run->model != saved_model) {
        uint64_t digest = 0;
        // The digests are compared when the session holds a file and the run names one too. If
        // either is a built-in model, the chain stops before any read: --model duck against a
        // session saved with "none" is refused as "saved with no --model".
        const bool same_file = !h.model_file.empty() && !IsBuiltinModel(run->model) &&
                               platform::file_digest(run->model, model_file_max_bytes, &digest, nullptr) &&
                               digest == h.model_digest;
        if (!same_file) return conflict(model_words(run->model), model_words(saved_model));
    }
    // After the checks an empty model means the command line named none, so the saved one is
    // taken. It can be empty itself, and the run then keeps no --model.
    if (run->model.empty()) run->model = saved_model;
    return {};
}

// One line on standard error when a file the run reads is not the one the session was saved
// with: its frames may differ from the session's.
void WarnDigest(const CLI::App& app, const std::string& what, const std::string& path, uint64_t saved,
                const std::string& session) {
    uint64_t digest = 0;
    std::string err;
    // The limit is picked by comparing the caller's wording, so "height page" and "texture" must
    // be passed exactly so. Any other word gets the model file limit, and a reworded message would
    // change the limit too.
    const int64_t most = what == "height page" ? 65536
                         : what == "texture"   ? platform::max_picture_bytes
                                               : model_file_max_bytes;
    // A warning needs a digest that was read and that differs. When the file cannot be digested
    // this returns quietly and leaves the run to go on.
    if (!platform::file_digest(path, most, &digest, &err) || digest == saved) return;
    std::fprintf(stderr,
                 "%s: warning: the %s '%s' (%s) is not the one the session '%s' was saved with (%s); "
                 "frames may differ\n",
                 app.get_name().c_str(), what.c_str(), platform::printable(path).c_str(),
                 platform::digest_text(digest).c_str(), platform::printable(session).c_str(),
                 platform::digest_text(saved).c_str());
}

// The header --save-keys writes before the key presses: everything that makes the frames.
platform::SessionHeader HeaderOfRun(const SCENE& scene, const std::string& model, const std::string& height,
                                    const std::string& texture) {
    platform::SessionHeader h;
    h.present = true;
    h.scene = scene.name;
    if (scene.lit_model) {
        // start_fillmode must already hold the mode from --mode or a replayed header. main sets it
        // well before it calls this, so the header records the mode the run starts in.
        h.mode = start_fillmode;
        // "none" is written out because ApplySessionHeader takes an empty model as nothing said.
        // With "none" a replay can refuse a --model that the saved run did not have.
        h.model = model.empty() ? "none" : model;
        // The path is stored after its digest was taken, so a non-empty model_file comes with a
        // digest to compare. The tests run left to right, and a built-in name is not opened as a
        // file.
        if (!model.empty() && !IsBuiltinModel(model) &&
            platform::file_digest(model, model_file_max_bytes, &h.model_digest, nullptr))
            h.model_file = model;
        // As with the model, the path is recorded together with its digest or not at all. The
        // caller passes the texture named by --texture or a session, not the one an OBJ model's
        // material names.
        if (!texture.empty() && platform::file_digest(texture, platform::max_picture_bytes, &h.texture_digest, nullptr))
            h.texture_file = texture;
        h.perspective = perspective_fill;
        h.zbuffer = depth_test;
    }
    // has_height tells whether height_digest means anything. main tests it before warning about
    // the height page when the session is replayed. The page's path is not kept in the header, so
    // the digest is compared with whichever page the replay finds.
    h.has_height = platform::file_digest(height, 65536, &h.height_digest, nullptr);
    return h;
}

// A setting the settings file and --set may give: the options it stands for (one of them given
// on the command line, it wins over both), the word of its default, and the value in force as
// the file writes it.
struct Setting {
    const char* key;
    // A setting can have several options, as present has --present and --vsync. Any one of them on
    // the command line marks the setting as given, but a value from the file or --set goes through
    // the first.
    std::vector<CLI::Option*> options;  // the first takes the value
    // For scale the word is "fit", which the option's own number check would not take. SetSetting
    // compares with this word before it tries the option.
    std::string fallback;               // the default's word; an empty value means it too
    std::function<std::string()> shown;
    std::function<void()> reset;  // back to the default
    // Null means the setting takes a value, and SetSetting then goes through options[0]. Otherwise
    // the variable is written directly and the option is not run.
    bool* flag = nullptr;         // a yes/no setting's variable, set by its option
    // aspect is stored in no_aspect and mouse in no_mouse. With negated set, "aspect = no" makes
    // no_aspect true, and a false no_aspect is shown as "yes".
    bool negated = false;         // the option sets the variable for the setting's no
    std::string source = "default";
};

// Sets s to value; an empty string, else what is wrong with the value.
std::string SetSetting(Setting& s, const std::string& value) {
    // Defaults are taken before the option sees the value, since some of them lie outside what it
    // accepts. "scale = fit" sets scale to 0, while --scale takes 1 to 16.
    if (value.empty() || value == s.fallback) {
        s.reset();
        return {};
    }
    if (s.flag) {
        // The comma expression stores the value and then returns the empty string that means
        // success. For aspect, which is negated, "yes" stores false in no_aspect.
        for (const char* yes : {"yes", "true", "on", "1"})
            if (value == yes) return *s.flag = !s.negated, std::string();
        for (const char* no : {"no", "false", "off", "0"})
            if (value == no) return *s.flag = s.negated, std::string();
        return "expected yes or no, got '" + value + "'";
    }
    // Running the value through the CLI11 option gives it the same checks and conversion as on the
    // command line, so the rules for a setting stand in one place.
    CLI::Option* option = s.options[0];
    try {
        // clear() drops the result an earlier line or --set left in the option, so the last value
        // stands alone. add_result then raises the option's count, which is why ApplySettings
        // records what the command line gave before it calls this.
        option->clear();
        option->add_result(value);
        option->run_callback();
    } catch (const CLI::Error& e) {
        // A refused value leaves the setting at its default, not at the value of an earlier line.
        // This is what the caller's message "the default is used" relies on for settings that take
        // a value.
        s.reset();
        std::string what = e.what();
        // "--scale: expected ..." is said of the key, not the option.
        const std::string name = option->get_name() + ": ";
        // rfind with position 0 can match at the start of the text alone, so the option's name is
        // cut there and nowhere else in the message.
        return what.rfind(name, 0) == 0 ? what.substr(name.size()) : what;
    }
    return {};
}

// Where the settings come from and what is done with them, as the command line says.
struct SettingsChoice {
    std::string file;               // --config FILE
    bool none = false;              // --no-config
    bool print = false;             // --print-config
    bool save = false;              // --save-config
    std::vector<std::string> sets;  // --set KEY=VALUE
};

// The settings file's values (a bad line one message, its key left at the default), then
// --set's, for each setting no option given on the command line sets; then --print-config
// and --save-config. Returns -1 when the run goes on, else the status to end with; *read is
// the settings file that was read.
int ApplySettings(const CLI::App& app, std::vector<Setting>& settings, const SettingsChoice& choice,
                  std::string* read) {
    if (choice.none && !choice.file.empty()) return platform::refuse_usage(app, "--no-config conflicts with --config");
    // The pointer points into the vector itself, and its distance from settings.data() is used
    // below as an index into given. The vector must not grow or be reordered while this function
    // runs.
    auto find = [&settings](const std::string& key) -> Setting* {
        for (Setting& s : settings)
            if (key == s.key) return &s;
        return nullptr;
    };
    // One entry per setting, in the same order. It has to be filled before any SetSetting call,
    // because setting a value through an option also raises its count and would look like a choice
    // made on the command line.
    std::vector<bool> given;
    for (Setting& s : settings) {
        bool on_line = false;
        for (CLI::Option* o : s.options) on_line = on_line || o->count() > 0;
        given.push_back(on_line);
        if (on_line) s.source = "command line";
    }
    // The path is worked out even under --no-config, since --save-config still needs somewhere to
    // write. --no-config stops the reading alone.
    const std::string path = !choice.file.empty() ? choice.file : platform::default_config_path();
    if (!choice.none && !path.empty()) {
        std::vector<platform::ConfigLine> lines;
        std::string error;
        // A file that cannot be read ends the run here, whereas a bad line within a readable file
        // is warned of below and passed over.
        if (!platform::read_config_file(path, choice.file.empty() || choice.save, &lines, &error)) {
            platform::say(app, error);
            return platform::status_failed;
        }
        *read = path;
        // Line by line, so a key's last line is its value.
        for (const platform::ConfigLine& line : lines) {
            // A line the parser could not read has no key worth looking up. It shares the null
            // path with an unknown key, and the warning below tells the two apart by line.error.
            Setting* s = line.error.empty() ? find(line.key) : nullptr;
            const std::string prefix = platform::config_line_prefix(path, line.line);
            if (!s) {
                platform::say(app, "warning: " + (!line.error.empty() ? line.error
                                                                      : prefix + "no such setting '" + line.key + "'"));
                continue;
            }
            // The subtraction turns the pointer into the setting's index. A setting given on the
            // command line skips the file's line altogether, so a bad value there brings no
            // warning.
            if (given[s - settings.data()]) continue;
            const std::string wrong = SetSetting(*s, line.value);
            // The origin is kept as FILE:LINE for --print-config. A later line with the same key
            // replaces both the value and this text.
            s->source = path + ":" + std::to_string(line.line);
            if (!wrong.empty()) {
                platform::say(app, "warning: " + prefix + line.key + ": " + wrong + "; the default is used");
                s->source = "default";
            }
        }
    }
    // These run after the file so that they override it, and a repeated key takes its last --set.
    // Mistakes here end the run as wrong usage, where the same mistakes in the file are warnings.
    for (const std::string& set : choice.sets) {
        const size_t eq = set.find('=');
        // The first '=' splits key from value, so a value may contain more of them:
        // "screenshot-dir=a=b" gives the key "screenshot-dir" and the value "a=b". Without an '='
        // the lookup's result does not matter, as the test below refuses the text.
        Setting* s = find(eq == std::string::npos ? set : set.substr(0, eq));
        if (eq == std::string::npos || !s) {
            std::string keys;
            for (const Setting& k : settings) keys += std::string(keys.empty() ? "" : ", ") + k.key;
            return platform::refuse_usage(app, "--set: expected KEY=VALUE, KEY one of " + keys + ", got '" + set + "'");
        }
        // Both are typed on the same command line, so neither quietly wins. A line in the settings
        // file, by contrast, gives way to the option without a word.
        if (given[s - settings.data()])
            return platform::refuse_usage(app, "--set " + set + " conflicts with " + s->options[0]->get_name());
        const std::string wrong = SetSetting(*s, set.substr(eq + 1));
        if (!wrong.empty()) return platform::refuse_usage(app, "--set " + std::string(s->key) + ": " + wrong);
        s->source = "--set";
    }
    // Printing comes after the file and --set have been applied, so the values are those in force.
    // It also comes before saving: with both --print-config and --save-config the settings are
    // printed and nothing is written.
    if (choice.print) {
        for (const Setting& s : settings)
            std::printf("%s = %s  # %s\n", s.key, platform::printable(s.shown()).c_str(),
                        platform::printable(s.source).c_str());
        return platform::status_done;
    }
    if (choice.save) {
        // A path can be missing here only if no --config was given and there is no default path,
        // as --config refuses an empty name.
        if (path.empty()) {
            platform::say(app, "--save-config: no settings file: neither XDG_CONFIG_HOME nor HOME is set");
            return platform::status_failed;
        }
        std::vector<std::pair<std::string, std::string>> values;
        // All the settings are written, those at their defaults too, in the words shown() gives.
        // These are words SetSetting takes back: a scale of 0 is written as "fit", not as 0.
        for (const Setting& s : settings) values.push_back({s.key, s.shown()});
        std::string error;
        if (!platform::write_config_file(path, values, &error)) {
            platform::say(app, error);
            return platform::status_failed;
        }
        std::printf("saved the settings to '%s'\n", platform::printable(path).c_str());
        return platform::status_done;
    }
    return -1;
}

}  // namespace

// The steps build on one another: parse the options, apply the settings, let a session's header
// fill the gaps, refuse what does not fit together, load the model and pages, fill in the window
// and recording options, then run a tour, a replay or one scene. Wrong usage, failed work and a
// finished run return different statuses.
int main(int argc, char** argv) {
    CLI::App app{
        "Real-time 3D graphics demo: 320x200 in 256 colours.\n"
        "With no options it runs the lit-model scene in a window; Escape ends it."};
    // One name wherever it is run from: the build's demo is the installed torulux.
    app.name("torulux");
    platform::Config config;
    // This is a reference to the platform's own options, so --fullscreen, --integer-scale and
    // --vsync write straight into what the window reads. A copy here would lose them.
    platform::WindowOptions& window = platform::window_options();  // the window's alone
    // The first row of scene_table is the scene a plain run shows. As this is never empty,
    // --scene's presence is asked of the parser later, not of this string.
    std::string scene_name = scene_table[0].name;
    std::string scene_list;
    for (const SCENE& s : scene_table) scene_list += std::string(scene_list.empty() ? "" : ", ") + s.name;
    std::vector<std::string> scene_names;
    for (const SCENE& s : scene_table) scene_names.push_back(s.name);
    bool headless = false, no_aspect = false;
    // -1 lies outside the 0 to 6 that --mode accepts, so it can stand for not given even though 0
    // is a real mode.
    int64_t start_mode = -1;
    platform::set_completion_words(app.add_option("--scene", scene_name, "Scene to run: " + scene_list)
                                       ->type_name("NAME")
                                       ->check([scene_list](const std::string& s) {
                                           return FindScene(s) ? std::string()
                                                               : "expected one of " + scene_list + ", got '" + s + "'";
                                       }),
                                   scene_names);
    platform::add_whole_number(app, "--mode", start_mode, 0, 6,
                               "Start the lit-model scene in fill mode N (0 flat, 1 Gouraud, 2 highlight, "
                               "3 texture, 4 environment, 5 bump, 6 bump environment)")
        ->type_name("N");
    std::string model_name;
    app.add_option(
           "--model", model_name,
           "Model the lit-model scene shows: torus, cube, face, qorm, duck or a model file (Wavefront OBJ, glTF "
           ".gltf or .glb, STL or PLY by its extension); Tab "
           "then steps through the built-in ones")
        ->type_name("NAME|FILE")
        ->check(named("a model"));
    platform::set_completion_words(app.get_option("--model"),
                                   {std::begin(shadow_model_names), std::end(shadow_model_names)});
    app.add_flag("--headless", headless, "No window: frames go to --dump or --record only");
    platform::add_whole_number(app, "--frames", config.frames, 0, INT64_MAX,
                               "Run exactly N passes of the frame loop, then end as if Escape was pressed (headless "
                               "default: until the key script presses esc, else 700)")
        ->type_name("N");
    std::string keys_file;                   // the file of --keys @FILE
    // Parsing fills this in from either --keys @FILE or --replay. It is applied once parsing is
    // over, because options that come later on the line must be known before a conflict can be
    // judged.
    platform::SessionHeader session_header;  // what that file's header says
    app.add_option("--keys", config.keys,
                   "Key script: KEY@T (down at tick T, up at T+1) or KEY@T1-T2, comma separated; KEY is "
                   "esc up down left right ins del kpplus kpminus tab or 0xNN. @FILE reads it from a file: items "
                   "separated by commas or newlines, # starts a comment")
        ->type_name("SCRIPT|@FILE")
        ->transform(CLI::Validator(
            [&keys_file, &session_header](std::string& s) {
                std::string script, err;
                // The name is kept for later messages and for the check against the output paths.
                // A lone "@" leaves it empty, and the text then goes to load_key_script like a
                // script typed in place.
                if (!s.empty() && s[0] == '@') keys_file = s.substr(1);
                if (!keys_file.empty() ? !platform::load_session(keys_file, &session_header, &script, &err)
                                       : !platform::load_key_script(s, &script, &err))
                    return err;
                // The script is parsed here for its errors alone, so a bad key stops the run while
                // the command line is still being read.
                if (!platform::parse_key_script(script, &err)) return err;
                // The transform replaces the option's value, so config.keys ends up holding the
                // script's text and not "@FILE".
                s = script;
                return std::string();
            },
            "", ""));
    std::string replay_file;  // --replay FILE: the session the viewer plays
    app.add_option("--replay", replay_file,
                   "Play the session FILE (as --save-keys writes it) in the window: Space pauses, Left/Right seek a "
                   "second (Shift: ten), Home/End, [ and ] halve and double the speed, I and O mark, F11 records")
        ->type_name("FILE")
        ->check([&session_header, &config](const std::string& path) {
            std::string err;
            if (path.empty()) return std::string("expected a file name, got ''");
            // The session's keys go into config.keys, the same member --keys fills. That is why
            // the two options are refused together once parsing is done.
            return platform::load_session(path, &session_header, &config.keys, &err) ? std::string() : err;
        });
    app.add_option("--save-keys", config.save_keys,
                   "Write the session to FILE: its scene, mode, model, texture, renderer options and height page's "
                   "digest, then its key "
                   "presses as a key script on the emulated clock; replayed with --headless --keys @FILE, it gives "
                   "the frames the window showed")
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
            // The format found is thrown away; what matters here is that the extension is a known
            // one before any scene is run.
            platform::RecordFormat format;
            if (path.empty()) return std::string("expected a file name, got ''");
            return platform::record_format_of(path, &format)
                       ? std::string()
                       : std::string("expected a name ending in ") + platform::record_extensions() + ", got '" + path +
                             "'";
        });
    // --from and --to: the part of the run --dump and --record hold.
    for (auto [name, end] : {std::pair{"--from", &config.range.from}, std::pair{"--to", &config.range.to}}) {
        // The pointer is captured by name as a copy, which keeps it valid after the loop's own
        // variables are gone. The check below has passed by the time this callback runs, so the
        // parse result is not tested again.
        app.add_option_function<std::string>(
               name, [end = end](const std::string& s) { platform::parse_range_end(s, end); },
               std::string(name == std::string("--from") ? "First" : "Last") +
                   " frame --dump and --record keep: a pass N (as --dump numbers them), or seconds Ns or N.Fs")
            ->type_name("N|Ns")
            ->check([](const std::string& s) {
                platform::RangeEnd e;
                return platform::parse_range_end(s, &e)
                           ? std::string()
                           : "expected a pass (a whole number) or seconds (as 2s or 1.5s), got '" +
                                 platform::printable(s) + "'";
            });
    }
    app.add_option("--record-format", config.record_format, "What F11 records in the window (default: webp)")
        ->type_name("webp|gif|mp4|webm|mkv")
        ->check([](const std::string& s) {
            platform::RecordFormat format;
            // Adding a dot lets the test for file names serve for a bare format word. The word
            // itself must hold no dot, or a name such as "a.webp" would pass because of its
            // ending.
            return platform::record_format_of("." + s, &format) && s.find('.') == std::string::npos
                       ? std::string()
                       : "expected webp, gif, mp4, webm or mkv, got '" + s + "'";
        });
    // Zero means not given for both scales, as their options start at 1. The frame rate starts at
    // its maximum, which is the default the help text states.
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
    app.add_flag(
        "--profile", config.profile,
        "Show each pass's drawing time in processor cycles (hex) in the frame's top-left corner; F3 toggles it "
        "in the window");
    app.add_flag("--benchmark", config.benchmark, "Headless, as fast as possible; prints the time per pass");
    int64_t scale = 0;
    platform::add_whole_number(app, "--scale", scale, 1, 16, "Window scale factor (default: fit the desktop)")
        ->type_name("N");
    app.add_flag("--fullscreen", window.fullscreen, "Start in fullscreen (Alt+Enter toggles)");
    app.add_flag("--no-aspect", no_aspect, "Show square pixels instead of the 4:3 picture");
    app.add_flag("--integer-scale", window.integer_scale,
                 "Scale the picture by whole factors only (letterboxed), not sharp-filtered to fill the window");
    app.add_option("--screenshot-dir", config.screenshot_dir,
                   "Folder for F12 screenshots and F11 recordings, created when missing (default: the pictures "
                   "folder's torulux folder)")
        ->type_name("DIR");
    // How frames are paced on show: the wall clock (timer), or the display's refresh.
    std::string present = "timer";
    app.add_option("--present", present,
                   "How the window paces frames: timer (default: at 70 Hz by the clock) or vsync (on the display's "
                   "refresh; the scene still runs at 70 Hz, its frames the same)")
        ->type_name("timer|vsync")
        ->check([](const std::string& s) {
            return s == "timer" || s == "vsync" ? std::string() : "expected timer or vsync, got '" + s + "'";
        });
    app.add_flag("--vsync", window.vsync, "The same as --present vsync");
    int64_t monitor = 0;
    platform::add_whole_number(app, "--display", monitor, 0, 63,
                               "Open the window on display (monitor) N, from 0 (default: 0); refused when there is "
                               "no such display")
        ->type_name("N");
    bool no_mouse = false;
    app.add_flag("--no-mouse", no_mouse,
                 "Dragging in the window does nothing (by default it turns the light or the view as the arrow keys "
                 "do, recorded by --save-keys as they are)");
    std::string height_name;
    // The option is kept because later steps ask whether --height was given, which the height path
    // alone cannot tell: height_file also finds a page when it was not.
    CLI::Option* height_option =
        app.add_option("--height", height_name,
                       "The height page to load (default: height.raw in the working directory, else beside the "
                       "program, else in its installed data directory), or a PNG, JPEG or IFF picture whose "
                       "luminance becomes the 320x200 heights")
            ->type_name("FILE|IMAGE");
    // The user's pictures as pages: --texture, and how a picture meets its page's size.
    std::string texture_name, fit_name = "stretch";
    bool dither = false;
    app.add_option("--texture", texture_name,
                   "Texture of the lit-model scene's modes 3 to 6: a PNG, JPEG or IFF picture fitted to 256x256 "
                   "on the scene's colour ramp, or a 65536-byte page (default: an OBJ model's map_Kd, else the "
                   "height page); with --height too, the height page serves modes 5 and 6")
        ->type_name("IMAGE")
        ->check(named("a picture"));
    app.add_option("--fit", fit_name,
                   "How a --texture or --height picture meets its page: stretched whole (default), or scaled to "
                   "cover it and its middle kept")
        ->type_name("stretch|crop")
        ->check(CLI::IsMember({"stretch", "crop"}));
    app.add_flag("--dither", dither, "Dither a --texture picture between the colour ramp's levels (4x4 ordered)");
    // Beyond the original renderer: the perspective fill in mode 3, and a depth test.
    app.add_flag("--perspective", perspective_fill,
                 "Texture the lit-model scene's mode 3 through the perspective-correct fill, not the affine one");
    app.add_flag("--zbuffer", depth_test,
                 "Keep the lit-model scene's nearest face at every pixel (a depth buffer), for models the depth "
                 "sort draws out of order");
    // How the picture looks in the window and in videos in blocks; never in a frame or dump.
    std::string filter = "none";
    // 100 stands for a gamma of 1, the picture as drawn; the reset in the settings table puts back
    // the same number for the word "1".
    int gamma = 100;
    int64_t brightness = 0, contrast = 0;
    app.add_option("--filter", filter,
                   "Show the picture with scanlines (a dark row in each frame row's block) or as a CRT (scanlines, a "
                   "shadow mask and a slight bloom), in the window (F9 steps through them) and in videos made with "
                   "--record-scale (default: none)")
        ->type_name("none|scanlines|crt")
        ->check([](const std::string& s) {
            platform::FilterKind kind;
            return platform::parse_filter_name(s, &kind) ? std::string()
                                                         : "expected none, scanlines or crt, got '" + s + "'";
        });
    app.add_option_function<std::string>(
           "--gamma",
           [&gamma](const std::string& s) {
               const std::optional<int> g = platform::parse_gamma(s);
               // The error is thrown because this callback has no return value. On the command
               // line the parser handles it. From the settings file or --set, SetSetting catches
               // it and cuts the "--gamma: " that CLI11 puts in front of the message.
               if (!g) throw CLI::ValidationError("--gamma", platform::gamma_expected(s));
               gamma = *g;
           },
           "The shown picture's gamma, 0.25 to 4: above 1 lightens its darks (default: 1, as drawn)")
        ->type_name("G");
    platform::add_whole_number(app, "--brightness", brightness, -100, 100,
                               "Add B hundredths of full brightness to the shown picture (default: 0)")
        ->type_name("B");
    platform::add_whole_number(app, "--contrast", contrast, -100, 100,
                               "Widen (or narrow, below 0) the shown picture's spread about mid-grey by C hundredths "
                               "(default: 0)")
        ->type_name("C");
    // The settings that stay: the settings file's, unless the command line gives them.
    SettingsChoice settings_choice;
    app.add_option("--config", settings_choice.file,
                   "Read the settings from FILE instead of $XDG_CONFIG_HOME/torulux/torulux.conf (KEY = VALUE "
                   "lines; an option given on the command line wins)")
        ->type_name("FILE")
        ->check(named("a file"));
    app.add_flag("--no-config", settings_choice.none, "Read no settings file: every setting at its default");
    app.add_flag("--print-config", settings_choice.print,
                 "Print every setting, its value in force and where it came from (default, FILE:LINE, command "
                 "line, --set), then end");
    // A vector option would otherwise take the words that follow it as further values. Without
    // extra arguments one --set takes one KEY=VALUE, and more of them need --set again.
    app.add_option("--set", settings_choice.sets,
                   "Give a setting as the settings file would (repeatable): scale, fullscreen, aspect, "
                   "integer-scale, present, record-format, mouse, screenshot-dir, screenshot-scale, filter, gamma, "
                   "brightness, contrast")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    app.add_flag("--save-config", settings_choice.save,
                 "Write the settings in force (the settings file's, with this command line's over them) to the "
                 "settings file, then end; nothing else writes it");
    // The tour: every scene in turn by its attract script, looping in the window.
    bool tour = false, kiosk = false;
    app.add_flag("--tour", tour,
                 "Run every scene in turn, each played by its attract key script, with a fade between them: "
                 "round and round in the window (Escape ends it; with --fullscreen any key or mouse move does), "
                 "once round headless");
    app.add_flag("--kiosk", kiosk, "The tour in fullscreen, ended only by Escape");
    // The screensaver: the tour in a window a screensaver program gives.
    bool saver = false;
    std::string window_id_text;
    app.add_option("--window-id", window_id_text,
                   "Run the tour in the X11 window ID (decimal or 0x hex) that another program made, at its size, "
                   "until SIGTERM; its title, size and input stay its owner's")
        ->type_name("ID")
        ->check([](const std::string& s) { return WindowIdOf(s) ? std::string() : WindowIdExpected(s); });
    app.add_flag("--saver", saver,
                 "Run as a screensaver: the tour in the window $XSCREENSAVER_WINDOW names (or --window-id's); "
                 "without either the variable is never read");
    const int parsed = platform::parse_command_line(app, argc, argv);
    // A status of zero or more means the run is over at this point; a negative one means it goes
    // on.
    if (parsed >= 0) return parsed;
    // This has to come before the settings are applied, while present still holds what the command
    // line gave. --vsync with --present vsync passes, as the two agree, and --vsync with --present
    // timer is refused.
    if (window.vsync && app.count("--present") && present != "vsync")
        return platform::refuse_usage(app, "--vsync conflicts with --present " + present);
    // The function returned reads the variable when it is called, not now, so it shows the value
    // after the file and --set were applied. With negated true and no_aspect false the two differ,
    // and aspect is shown as "yes".
    const auto yes_no = [](const bool* b, bool negated) {
        return [b, negated] { return *b != negated ? "yes" : "no"; };
    };
    // False is the default of all the yes/no variables, the negated ones included: a false
    // no_aspect is the setting's yes.
    const auto clear = [](bool* b) { return [b] { *b = false; }; };
    // The order here is the order in which --print-config prints and --save-config writes. The
    // functions hold references and pointers to main's variables, so the table must not outlive
    // them.
    std::vector<Setting> settings = {
        {"scale",
         {app.get_option("--scale")},
         "fit",
         [&scale] { return scale ? std::to_string(scale) : "fit"; },
         [&scale] { scale = 0; }},
        {"fullscreen",
         {app.get_option("--fullscreen")},
         "",
         yes_no(&window.fullscreen, false),
         clear(&window.fullscreen),
         &window.fullscreen},
        {"aspect", {app.get_option("--no-aspect")}, "", yes_no(&no_aspect, true), clear(&no_aspect), &no_aspect, true},
        {"integer-scale",
         {app.get_option("--integer-scale")},
         "",
         yes_no(&window.integer_scale, false),
         clear(&window.integer_scale),
         &window.integer_scale},
        {"present",
         {app.get_option("--present"), app.get_option("--vsync")},
         "timer",
         [&] { return window.vsync ? std::string("vsync") : present; },
         [&present] { present = "timer"; }},
        {"record-format",
         {app.get_option("--record-format")},
         "webp",
         [&config] { return config.record_format; },
         [&config] { config.record_format = "webp"; }},
        {"screenshot-dir",
         {app.get_option("--screenshot-dir")},
         "",
         [&config] { return config.screenshot_dir; },
         [&config] { config.screenshot_dir.clear(); }},
        {"mouse", {app.get_option("--no-mouse")}, "", yes_no(&no_mouse, true), clear(&no_mouse), &no_mouse, true},
        {"screenshot-scale",
         {app.get_option("--screenshot-scale")},
         "none",
         [&screenshot_scale] { return screenshot_scale ? std::to_string(screenshot_scale) : "none"; },
         [&screenshot_scale] { screenshot_scale = 0; }},
        {"filter", {app.get_option("--filter")}, "none", [&filter] { return filter; }, [&filter] { filter = "none"; }},
        {"gamma",
         {app.get_option("--gamma")},
         "1",
         [&gamma] { return platform::gamma_text(gamma); },
         [&gamma] { gamma = 100; }},
        {"brightness",
         {app.get_option("--brightness")},
         "0",
         [&brightness] { return std::to_string(brightness); },
         [&brightness] { brightness = 0; }},
        {"contrast",
         {app.get_option("--contrast")},
         "0",
         [&contrast] { return std::to_string(contrast); },
         [&contrast] { contrast = 0; }},
    };
    std::string settings_file;  // the settings file read, if any
    const int settled = ApplySettings(app, settings, settings_choice, &settings_file);
    if (settled >= 0) return settled;
    // The two ways to ask for vsync are joined once the settings are in. Earlier than this, a
    // "present = vsync" from the file or --set would be missed.
    window.vsync = window.vsync || present == "vsync";
    if (!replay_file.empty()) {
        const char* clash = app.count("--keys")         ? "--keys"
                            : !config.save_keys.empty() ? "--save-keys"
                            : headless                  ? "--headless"
                            : config.benchmark          ? "--benchmark"
                                                        : nullptr;
        if (clash)
            return platform::refuse_usage(app, std::string("--replay plays a session in the window; ") + clash +
                                                   " cannot go with it (--headless --keys @FILE replays it headless)");
        // From here on the replayed file stands where a --keys file would, so the header's
        // conflicts, the digest warnings and the check of paths all name it.
        keys_file = replay_file;
    }
    if (session_header.present) {
        // The values are in the order of RunChoice's members. The header works on this copy, and
        // main's own variables are overwritten below once nothing was refused.
        RunChoice run{scene_name,   app.count("--scene") > 0, start_mode, model_name,
                      texture_name, perspective_fill,         depth_test};
        const std::string refusal = ApplySessionHeader(session_header, keys_file, &run);
        if (!refusal.empty()) return platform::refuse_usage(app, refusal);
        scene_name = run.scene;
        start_mode = run.mode;
        model_name = run.model;
        texture_name = run.texture;
        perspective_fill = run.perspective;
        depth_test = run.zbuffer;
    }
    const platform::FrameRange& range = config.range;
    // This is tested after parsing because --from and --to may come before --dump or --record on
    // the line.
    if (range.limits() && config.dump_dir.empty() && config.record_path.empty())
        return platform::refuse_usage(app, "--from and --to limit --dump and --record; neither is given");
    // A range in passes may begin and end on the same pass, so --from 10 --to 10 is accepted,
    // while --from 2s --to 2s is refused as empty. A pass at one end and seconds at the other are
    // not compared here.
    if ((range.from.pass >= 0 && range.to.pass >= 0 && range.from.pass > range.to.pass) ||
        (range.from.us >= 0 && range.to.us >= 0 && range.from.us >= range.to.us))
        return platform::refuse_usage(app, "--to: the range ends before it begins at --from");
    // The result is not null: the name is the table's first, one that --scene's check accepted, or
    // one that ApplySessionHeader looked up.
    const SCENE* scene = FindScene(scene_name);
    // The test comes after the session's header is applied, so it covers a mode or scene that came
    // from the file as well as those typed.
    if (start_mode >= 0 && !scene->lit_model) {
        return platform::refuse_usage(
            app, "--mode sets the fill mode of the lit-model scene; --scene " + scene_name + " has none");
    }
    // With no mode given, start_fillmode keeps the value it already has, and HeaderOfRun records
    // that one.
    if (start_mode >= 0) start_fillmode = static_cast<uint8_t>(start_mode);
    std::string error;
    // Nothing is read or opened for writing before this: an output must not replace a file the
    // run reads, nor another of its outputs.
    const std::string height = height_file(height_option->count() > 0, height_name);
    const bool model_file = !model_name.empty() && !IsBuiltinModel(model_name);
    // A file the run does not use is an empty string in this list. The height page is there even
    // without --height, so an output cannot replace the page that was found by default.
    const std::vector<platform::RunPath> paths = {
        {platform::RunPath::input, "the height page", height},
        {platform::RunPath::input, "the model", model_file ? model_name : ""},
        {platform::RunPath::input, "the texture", texture_name},
        {platform::RunPath::input, "the key script", keys_file},
        {platform::RunPath::input, "the settings file", settings_file},
        {platform::RunPath::output, "--record", config.record_path},
        {platform::RunPath::frame_folder, "--dump", config.dump_dir},
        {platform::RunPath::output, "--save-keys", config.save_keys},
    };
    if (!platform::paths_distinct(paths, &error)) return platform::refuse_usage(app, error);
    // The warnings come once the paths have passed their check and before anything is loaded. They
    // do not stop the run: a height page that differs still plays, and the user is told the frames
    // may differ.
    if (session_header.has_height) WarnDigest(app, "height page", height, session_header.height_digest, keys_file);
    if (!session_header.model_file.empty() && model_file)
        WarnDigest(app, "model", model_name, session_header.model_digest, keys_file);
    if (!session_header.texture_file.empty() && !texture_name.empty())
        WarnDigest(app, "texture", texture_name, session_header.texture_digest, keys_file);
    if (!model_name.empty()) {
        if (!scene->lit_model) {
            return platform::refuse_usage(
                app, "--model: only the lit-model scene shows models; --scene " + scene_name + " has none");
        }
        // A built-in model's name, else the path of a model file (OBJ, glTF, STL or PLY by its
        // extension), read before the scene starts.
        if (!SelectShadowModel(model_name)) {
            MODEL file{};
            if (!LoadModelFile(model_name.c_str(), shadow_model_radius, &file, &error)) {
                platform::say(app, error);
                return platform::status_failed;
            }
            SelectShadowFile(file, model_name);
        }
    }
    // The pages made from the user's pictures: the height page from a picture, the texture from
    // --texture or the OBJ model's own map_Kd (a material that cannot be read is only warned of).
    std::vector<uint8_t> page;  // empty: RunScene reads the height file as it stands
    {
        if (!texture_name.empty() && !scene->lit_model)
            return platform::refuse_usage(
                app, "--texture: only the lit-model scene shows textures; --scene " + scene_name + " has none");
        const PageFit fit = fit_name == "crop" ? PageFit::crop : PageFit::stretch;
        std::string texture = texture_name, warning;
        // The model's own texture is looked for when --texture was not given and the model is an
        // OBJ file. The formats that are not OBJ go on with the height page.
        if (texture.empty() && model_file && MeshFormatOf(model_name.c_str()) == MeshFormat::obj && scene->lit_model) {
            texture = ObjTexturePath(model_name.c_str(), &warning);
            // The texture's path is known once the OBJ's material has been looked at, too late for
            // the first check. The check is run again with it added, so that an output cannot
            // overwrite this picture.
            std::vector<platform::RunPath> with_texture = paths;
            with_texture.push_back({platform::RunPath::input, "the model's texture", texture});
            if (!platform::paths_distinct(with_texture, &error)) return platform::refuse_usage(app, error);
        }
        // A picture given as --height is turned into a page here, without dithering. In the other
        // cases page stays empty, and RunScene is given the height file's path to read.
        if (height_option->count() > 0 && LooksLikePicture(height) &&
            !LoadPage(height, PageKind::height, fit, false, &page, &error)) {
            platform::say(app, error);
            return platform::status_failed;
        }
        std::vector<uint8_t> own;
        // A texture the user named must load, or the run ends. One that came from the model's
        // material is optional: its error becomes the warning, own stays empty, and the height
        // page is used in its place.
        if (!texture.empty() && !LoadPage(texture, PageKind::texture, fit, dither, &own, &error)) {
            if (!texture_name.empty()) {
                platform::say(app, error);
                return platform::status_failed;
            }
            warning = error + "; the height page serves as texture";
        }
        if (!warning.empty()) platform::say(app, "warning: " + warning);
        // With --height there are two pages to keep apart, so the texture is set by itself and the
        // heights stay in page or in their file. Without it the texture takes the place of page,
        // which is still empty then, and RunScene gets it as the page for all.
        if (!own.empty() && height_option->count() > 0)
            SetShadowTexture(own.data());
        else if (!own.empty())
            page = std::move(own);
    }
    // The variables are tested rather than the command line, as a session's header can have turned
    // them on too.
    const struct {
        const char* option;
        bool on;
    } renderer_options[] = {{"--perspective", perspective_fill}, {"--zbuffer", depth_test}};
    for (const auto& r : renderer_options)
        if (r.on && !scene->lit_model)
            return platform::refuse_usage(app, std::string(r.option) +
                                                   ": only the lit-model scene draws with it; --scene " + scene_name +
                                                   " draws no models");
    // The header is made once the mode, model, texture and renderer options are final, so it holds
    // the session's values as well as the typed ones.
    if (!config.save_keys.empty())
        config.save_header = platform::session_header_text(HeaderOfRun(*scene, model_name, height, texture_name));
    window.scene_title = [scene] { return SceneTitle(*scene); };
    window.slow_reason = [] {
        int32_t faces = 0;
        double cover = 0;
        const char* name = ShownModelName();
        // An empty string means there is no reason to give. A model without a name is called
        // "torus" here, whereas SceneTitle leaves the name out.
        return DrawnModelCover(&faces, &cover)
                   ? SlowModelReason(platform::printable(name ? name : "torus"), faces, cover)
                   : std::string();
    };
    window.scale = static_cast<int>(scale);
    config.video.fps = static_cast<int>(record_fps);
    // Both sides are set alike, giving square blocks: a scale of 3 makes 3x3 blocks and a 960x600
    // picture. Zero leaves the block size that config already has.
    if (record_scale > 0) config.video.block_width = config.video.block_height = static_cast<int>(record_scale);
    config.screenshot_scale = static_cast<int>(screenshot_scale);
    // The name passed the same parser when it was set, or is the default "none", so the result
    // needs no test.
    platform::parse_filter_name(filter, &window.filter.kind);
    window.filter.gamma = gamma;
    window.filter.brightness = static_cast<int>(brightness);
    window.filter.contrast = static_cast<int>(contrast);
    // This copies the whole filter, so it must stay below the lines that fill in its kind, gamma,
    // brightness and contrast.
    if (record_scale > 0) config.video.filter = window.filter;  // videos in square blocks only
    window.aspect = !no_aspect;
    window.mouse = !no_mouse;
    window.monitor = static_cast<int>(monitor);
    window.icon_path = icon_file();
    // A headless or benchmark run leaves the display as config has it, and no window display is
    // attached.
    if (!headless && !config.benchmark) config.display = &platform::window_display();

    if (saver || !window_id_text.empty()) {
        for (const char* other : {"--headless", "--benchmark", "--fullscreen", "--kiosk", "--scale", "--display"})
            if (app.count(other))
                return platform::refuse_usage(app, std::string(saver ? "--saver" : "--window-id") +
                                                       " draws in a given window; " + other + " cannot go with it");
        // The variable is looked at when --window-id is absent. An id typed on the command line
        // wins, and a bad variable then does no harm.
        const char* env = window_id_text.empty() ? std::getenv("XSCREENSAVER_WINDOW") : nullptr;
        if (window_id_text.empty() && !env)
            return platform::refuse_usage(
                app, "--saver: no window: XSCREENSAVER_WINDOW is not set and no --window-id is given");
        if (env && !WindowIdOf(env))
            return platform::refuse_usage(app, "--saver: XSCREENSAVER_WINDOW: " + WindowIdExpected(env));
        // The id can be read for certain here: --window-id's text passed its check while parsing,
        // and the variable's was tested just above.
        window.window_id = *WindowIdOf(env ? env : window_id_text);
        window.fullscreen = false;  // the window is its owner's: its size and place stay as they are
        window.scale = 0;
        // From here a given window is a tour like any other, so the block below refuses the scene
        // options and reads the scripts.
        tour = true;
    }
    // Whether this is empty decides at the end between the tour and a single scene or replay.
    std::vector<TourPart> parts;
    if (tour || kiosk) {
        for (const char* other : {"--scene", "--mode", "--model", "--keys", "--replay", "--save-keys", "--frames",
                                  "--texture", "--perspective", "--zbuffer"})
            if (app.count(other))
                return platform::refuse_usage(app, std::string(saver                     ? "--saver"
                                                               : !window_id_text.empty() ? "--window-id"
                                                               : tour                    ? "--tour"
                                                                                         : "--kiosk") +
                                                       " plays every scene by its own key script; " + other +
                                                       " cannot go with it");
        const std::string dir = attract_dir();
        if (dir.empty()) {
            platform::say(app,
                          "the tour's key scripts: no folder 'attract' beside the program or in its data directory");
            return platform::status_failed;
        }
        // The scripts are read before anything is shown, so a bad one ends the run with its error
        // and not in the middle of a tour.
        if (!ReadTour(dir, &parts, &error)) {
            platform::say(app, error);
            return platform::status_failed;
        }
        window.fullscreen = window.fullscreen || kiosk;
    }
    // This points into page, as run_scene below refers to it, so page must stay unchanged and
    // alive until the run is over.
    const TourOptions tour_options{kiosk, page.empty() ? nullptr : page.data(), height, SceneTitle};
    const platform::SceneRun run_scene = [scene, &height, &page, runs = 0](const platform::Config& c,
                                                                           std::string* err) mutable {
        // The first call finds the scenes fresh and skips the restart; from the second on it is
        // needed, as the viewer calls again to play from the start. The count lives in the
        // function object, which is why the lambda is mutable.
        if (runs++ > 0) RestartScenes();  // the viewer runs the scene again from its start
        return RunScene(*scene, c, err, page.empty() ? nullptr : page.data(), height.c_str());
    };
    // One of three runs is picked: the tour when there are parts, else the viewer when --replay
    // was given, else the scene once. The results are negated, so the branch below handles the
    // failure of whichever ran.
    if (!parts.empty()         ? !RunTour(parts, config, tour_options, &error)
        : !replay_file.empty() ? !platform::replay_in_window(config, run_scene, &error)
                               : !run_scene(config, &error)) {
        platform::say(app, error);
        return platform::status_failed;
    }
    height_file_loaded();
    // The report goes to standard error, after a run that succeeded; a failed one has returned
    // above without it.
    if (config.benchmark) platform::report_benchmark(stderr);
    // A run a signal ended says so, after its files are finished: a script can tell an
    // interrupted recording from a whole one.
    if (const int sig = platform::ended_by_signal()) return platform::status_signal + sig;
    return platform::status_done;
}
