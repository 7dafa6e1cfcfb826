// completion.cpp — the bash completion script of a program, made from its own option table:
// the option names, the words of an option that takes one of a fixed set, files or folders for
// an option whose value names one.
#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/options.h"

namespace platform {
namespace {

// The words set_completion_words gave, by option.
std::map<const CLI::Option*, std::vector<std::string>>& given_words() {
    static std::map<const CLI::Option*, std::vector<std::string>> words;
    return words;
}

// The alternatives of an option's type name ("timer|vsync": timer, vsync), before any
// validator's words after a ':'.
std::vector<std::string> alternatives(const CLI::Option* o) {
    const std::string type = o->get_type_name().substr(0, o->get_type_name().find(':'));
    std::vector<std::string> parts;
    for (size_t start = 0; start <= type.size();) {
        const size_t end = std::min(type.find('|', start), type.size());
        parts.push_back(type.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The words an option's value may be: those given, else its type name's when it lists them
// in lower case.
std::vector<std::string> words_of(const CLI::Option* o) {
    const auto found = given_words().find(o);
    if (found != given_words().end()) return found->second;
    const std::vector<std::string> parts = alternatives(o);
    for (const std::string& p : parts)
        if (parts.size() < 2 || !std::regex_match(p, std::regex("[a-z0-9-]+"))) return {};
    return parts;
}

std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : between) + w;
    return s;
}

}  // namespace

void set_completion_words(const CLI::Option* option, const std::vector<std::string>& words) {
    given_words()[option] = words;
}

std::string bash_completion(const CLI::App& app) {
    const std::string name = app.get_name();
    std::string function = "_" + name;
    for (char& c : function)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    std::vector<std::string> names, plain;  // plain: options whose value completes to nothing
    std::string cases;
    bool positional_files = false;
    for (const CLI::Option* o : app.get_options()) {
        if (o->get_group().empty()) continue;  // hidden
        if (o->get_positional()) {
            positional_files = true;
            continue;
        }
        std::vector<std::string> spellings;
        for (const std::string& l : o->get_lnames()) spellings.push_back("--" + l);
        for (const std::string& s : o->get_snames()) spellings.push_back("-" + s);
        names.insert(names.end(), spellings.begin(), spellings.end());
        if (o->get_expected_max() == 0) continue;  // a flag
        bool file = false, folder = false;
        for (const std::string& part : alternatives(o)) {
            file = file || part == "FILE" || part == "IMAGE";
            folder = folder || part == "DIR";
        }
        std::vector<std::string> replies;
        const std::vector<std::string> words = words_of(o);
        if (!words.empty()) replies.push_back("compgen -W '" + joined(words, " ") + "' -- \"$cur\"");
        if (file) replies.push_back("compgen -f -- \"$cur\"");
        if (folder) replies.push_back("compgen -d -- \"$cur\"");
        if (replies.empty()) {
            plain.insert(plain.end(), spellings.begin(), spellings.end());
            continue;
        }
        cases += "        " + joined(spellings, "|") + ")\n            " +
                 (file || folder ? "compopt -o filenames 2>/dev/null\n            " : "") +
                 "mapfile -t COMPREPLY < <(" + joined(replies, "; ") + ")\n            return ;;\n";
    }
    if (!plain.empty())
        cases += "        " + joined(plain, "|") + ")\n            COMPREPLY=()\n            return ;;\n";
    std::string script = "# Bash completion of " + name + ", made by '" + name + " --completion bash'.\n" + function +
                         "() {\n    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
                         "    [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n" +
                         (cases.empty() ? std::string() : "    case $prev in\n" + cases + "    esac\n");
    if (positional_files)
        script +=
            "    if [[ $cur != -* ]]; then\n        compopt -o filenames 2>/dev/null\n"
            "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n        return\n    fi\n";
    script += "    mapfile -t COMPREPLY < <(compgen -W '" + joined(names, " ") + "' -- \"$cur\")\n}\ncomplete -F " +
              function + " " + name + "\n";
    return script;
}

}  // namespace platform
