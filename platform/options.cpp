// options.cpp — one-line refusals of a bad command line, and the whole-number options.
#include "platform/options.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <regex>

#include "platform/number.h"
#include "platform/outfile.h"
#include "platform/text.h"

namespace platform {
namespace {

// The refusal in words: the option, what it accepts and what it got. An unknown option or a
// stray argument is named first, before any complaint about what is missing.
std::string refusal(const CLI::App& app, const CLI::ParseError& e) {
    // The size test leaves a lone "-" to be reported as a stray argument. Scanning the whole list
    // first means that "file --bad" names --bad, not file.
    for (const std::string& extra : app.remaining())
        if (extra.size() > 1 && extra[0] == '-') return "unknown option '" + extra + "'";
    if (!app.remaining().empty()) return "unexpected argument '" + app.remaining().front() + "'";
    std::string what = e.what();
    // Keeps the refusal on one line even when the library's message has several.
    for (char& c : what)
        if (c == '\n') c = ' ';
    std::smatch m;
    // Rewords "--n: 1 required INT missing" as "--n: expected INT, got nothing". A text that fits
    // neither pattern is returned as it is.
    if (std::regex_match(what, m, std::regex("(\\S+): [0-9]+ required (\\S+) missing")))
        return m[1].str() + ": expected " + m[2].str() + ", got nothing";
    if (std::regex_match(what, m, std::regex("(\\S+): At Most ([0-9]+) required but received ([0-9]+)")))
        return m[1].str() + ": expected at most " + m[2].str() + ", got " + m[3].str();
    return what;
}

}  // namespace

const char* program_version() { return TORULUX_PROGRAM_VERSION; }

int parse_command_line(CLI::App& app, int argc, char** argv) {
    if (!app.get_version_ptr()) app.set_version_flag("--version", app.get_name() + " " + program_version());
#if !defined(__EMSCRIPTEN__)  // a web page has no shell to complete in, and no room for the code
    // Before the parse, so that a program with arguments it requires answers it too.
    if (argc == 3 && std::string(argv[1]) == "--completion") {
        if (std::string(argv[2]) != "bash")
            return refuse_usage(app, "--completion: expected bash, got '" + std::string(argv[2]) + "'");
        std::cout << bash_completion(app) << std::flush;
        return status_done;
    }
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        return status_done;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All) << std::flush;
        return status_done;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n" << std::flush;
        return status_done;
    } catch (const CLI::ParseError& e) {
        std::cerr << app.get_name() << ": " << printable(refusal(app, e)) << "\nTry '" << app.get_name()
                  << " --help'.\n";
        return status_usage;
    }
    return -1;
}

int run_tool(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
    try {
        const int parsed = parse_command_line(app, argc, argv);
        if (parsed >= 0) return parsed;
        remove_outputs_on_signals();
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), printable(e.what()).c_str());
        return status_failed;
    }
}

int refuse_usage(const CLI::App& app, const std::string& what) {
    std::cerr << app.get_name() << ": " << printable(what) << "\nTry '" << app.get_name() << " --help'.\n";
    return status_usage;
}

void say(const CLI::App& app, const std::string& message) {
    for (size_t start = 0; start <= message.size();) {
        const size_t end = std::min(message.find('\n', start), message.size());
        std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), printable(message.substr(start, end - start)).c_str());
        start = end + 1;
    }
}

CLI::Option* add_whole_number(CLI::App& app, const std::string& name, int64_t& value, int64_t lo, int64_t hi,
                              const std::string& description) {
    auto take = [&value, name, lo, hi](const std::string& text) {
        const std::optional<int64_t> v = whole_number(text, lo, hi);
        if (!v) throw CLI::ValidationError(name, whole_number_expected(lo, hi, text));
        value = *v;
    };
    return app.add_option_function<std::string>(name, take, description);
}

}  // namespace platform
