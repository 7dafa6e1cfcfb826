// config.cpp — the settings file's lines: parsed, read bounded, written back.
#include "platform/config.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "platform/infile.h"
#include "platform/outfile.h"
#include "platform/text.h"

namespace platform {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs go; a string of nothing else lets a meet b and gives "".
std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) a++;
    while (b > a && blank(s[b - 1])) b--;
    return s.substr(a, b - a);
}

bool key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The line's text as a message quotes it: printable, and at most 80 characters of it.
std::string quoted(const std::string& line) {
    // The limit of 80 is applied to the raw text, before printable sees it.
    return line.size() > 80 ? printable(line.substr(0, 80)) + "..." : printable(line);
}

}  // namespace

std::string config_line_prefix(const std::string& path, int64_t line) {
    return "the settings file '" + printable(path) + "' line " + std::to_string(line) + ": ";
}

std::vector<ConfigLine> parse_config_text(const std::string& text, const std::string& path) {
    std::vector<ConfigLine> lines;
    int64_t number = 0;
    // A newline at the very end starts no extra line, and a last line without one is still parsed.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are skipped, so messages give the line's true
        // place in the file.
        number++;
        // Lines may end in CR LF. trimmed would leave the '\r' on, and the control character test
        // would then refuse the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = trimmed(line);
        // '#' opens a comment only as the first non-blank character: "a = b # c" has the value "b
        // # c".
        if (t.empty() || t[0] == '#') continue;
        const size_t eq = t.find('=');
        // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c". With no '='
        // the key is empty and the line is refused.
        const std::string key = trimmed(t.substr(0, eq == std::string::npos ? 0 : eq));
        bool good = eq != std::string::npos && !key.empty();
        for (char c : key) good = good && key_char(c);
        const std::string value = good ? trimmed(t.substr(eq + 1)) : std::string();
        // The cast keeps bytes from 0x80 up, as in UTF-8, from comparing as negative where char is
        // signed. A tab inside the value is refused.
        for (char c : value) good = good && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
        if (!good) {
            // A bad line becomes an entry of its own and parsing goes on; repeated keys are
            // likewise all kept, in file order, for the caller to settle.
            lines.push_back(
                {{}, {}, number, config_line_prefix(path, number) + "expected KEY = VALUE, got '" + quoted(t) + "'"});
            continue;
        }
        lines.push_back({key, value, number, {}});
    }
    return lines;
}

std::string default_config_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/torulux/torulux.conf";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/torulux/torulux.conf";
    return {};
}

bool read_config_file(const std::string& path, bool missing_ok, std::vector<ConfigLine>* lines, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!read_regular(path, config_max_bytes, &bytes, &reason)) {
        // The failed read left only a text reason, so stat is asked for an errno to tell absence
        // from other failures. A file that is there but cannot be read stays an error even with
        // missing_ok. When absence is accepted, *lines is left untouched.
        struct stat st;
        // The settings file in its usual place is optional: none there, or none this user can
        // see (another user's home, as under sudo or setpriv), is every setting at its default.
        if (missing_ok && ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR || errno == EACCES))
            return true;
        *error = "cannot read the settings file '" + printable(path) + "': " + reason;
        return false;
    }
    *lines = parse_config_text(std::string(bytes.begin(), bytes.end()), path);
    return true;
}

bool write_config_file(const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings,
                       std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent path, and there is no folder to make.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        // This call sets ec afresh, so what is_directory left there for a missing folder is not
        // taken for a failure.
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            *error = "cannot create '" + printable(folder.string()) + "': " + ec.message();
            return false;
        }
    }
    std::string text = "# torulux settings: KEY = VALUE, one a line; an empty value is the default.\n";
    // Keys and values go out as they are, so they must be ones parse_config_text accepts: a line
    // break in a value would split it, and blanks around it would be lost on reading.
    for (const auto& [key, value] : settings) text += key + " = " + value + "\n";
    OutFile out;
    // Each step runs only if the one before succeeded, so commit is reached only once the whole
    // text has been written.
    if (!out.open(path) || !out.write(text.data(), text.size()) || !out.commit()) {
        *error = out.error();
        return false;
    }
    return true;
}

}  // namespace platform
