// keyscript.cpp — the key script: "KEY@T" (down at T, up at T+1) and "KEY@T1-T2", given on the
// command line or read from a file ("@FILE"), and written from a session's key presses.
#include "platform/keyscript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/sessionfile.h"
#include "platform/text.h"

namespace platform {
namespace {

struct Name {
    const char* name;
    uint8_t code;
};
constexpr Name names[] = {
    {"esc", 0x01}, {"up", 0x48},  {"down", 0x50},   {"left", 0x4B},    {"right", 0x4D},
    {"ins", 0x52}, {"del", 0x53}, {"kpplus", 0x4E}, {"kpminus", 0x4A}, {"tab", 0x0F},
};

// Dropping '\r' lets a file with CRLF line ends read like any other. An all-blank string returns
// early, before the arithmetic on npos.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A tick: decimal digits only, at most 12 of them.
bool parse_tick(const std::string& s, int64_t* out) {
    // Twelve digits keep strtoll far from overflow and leave room for the last + 1 computed later.
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *out = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}

// The text of a key script file, read with a bound whatever the file is: a regular file by its
// length, anything else (a pipe, a device) until its end or past the bound. Opened without
// blocking, so that a FIFO nobody writes to reads as empty rather than holding the program in
// open(); reads then wait for a writer's data as usual.
bool read_script_file(const std::string& path, std::string* text, std::string* error) {
    const std::string name = "the key script '" + printable(path) + "'";
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot read " + name + ": " + why;
        return false;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    const int err = errno;
    const bool too_large = ok && S_ISREG(st.st_mode) && st.st_size > key_script_max_bytes;
    const std::string limit = "larger than " + std::to_string(key_script_max_bytes >> 20) +
                              " MiB, the most a key "
                              "script may hold";
    if (!ok || too_large || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(!ok ? std::strerror(err) : too_large ? limit : std::strerror(EISDIR));
    }
    text->clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int read_err = n < 0 ? errno : 0;
            ::close(fd);
            return read_err == 0 || fail(std::strerror(read_err));
        }
        if (text->size() + static_cast<size_t>(n) > static_cast<size_t>(key_script_max_bytes)) {
            ::close(fd);
            text->clear();
            return fail(limit);
        }
        text->append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

bool read_key_script_file(const std::string& path, std::string* text, std::string* error) {
    return read_script_file(path, text, error);
}

int key_code(const std::string& name) {
    for (const Name& n : names)
        if (name == n.name) return n.code;
    if (name.size() >= 3 && name.size() <= 4 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        int v = 0;
        for (size_t i = 2; i < name.size(); i++) {
            if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return -1;
            v = v * 16 +
                (std::isdigit(static_cast<unsigned char>(name[i])) ? name[i] - '0' : (name[i] | 0x20) - 'a' + 10);
        }
        return v < 0x80 ? v : -1;  // make codes only: bit 7 marks a release
    }
    return -1;
}

bool parse_key_script(const std::string& script, std::vector<KeyEvent>* events, std::string* error) {
    std::map<int, std::vector<std::pair<int64_t, int64_t>>> held;  // key -> the tick ranges of its items
    // A blank script has no items; any other is its items between commas, each trimmed. One pass
    // over the text: a script of a million items reads as fast as it is scanned.
    const bool blank = script.find_first_not_of(" \t\r") == std::string::npos;
    int64_t items = 0;
    for (size_t start = 0; !blank && start <= script.size(); items++) {
        size_t comma = script.find(',', start);
        if (comma == std::string::npos) comma = script.size();
        std::string item = trim(script.substr(start, comma - start));
        start = comma + 1;
        if (items == key_script_max_items) {
            if (error) *error = "key script of more than " + std::to_string(key_script_max_items) + " items";
            return false;
        }
        if (item.empty()) {
            if (error) *error = "key script item " + std::to_string(items + 1) + " is empty";
            return false;
        }
        size_t at = item.find('@');
        int code = at == std::string::npos ? -1 : key_code(item.substr(0, at));
        int64_t first = 0, last = 0;
        bool ok = code >= 0;
        if (ok) {
            std::string when = item.substr(at + 1);
            size_t dash = when.find('-');
            if (dash == std::string::npos) {
                ok = parse_tick(when, &first);
                last = first;
            } else {
                ok = parse_tick(when.substr(0, dash), &first) && parse_tick(when.substr(dash + 1), &last) &&
                     last >= first;
            }
        }
        if (!ok) {
            // The item as written, cut short when long, its control bytes shown as \xNN.
            const std::string shown = item.size() > 64 ? item.substr(0, 64) + "..." : item;
            if (error)
                *error = "bad key script item '" + printable(shown) +
                         "' (expected KEY@T or KEY@T1-T2, KEY one of esc up down left right ins del kpplus "
                         "kpminus tab 0xNN)";
            return false;
        }
        held[code].push_back({first, last});
    }
    // A key is held at every tick one of its items covers: each run of such ticks gives one
    // make code at its start and one release code the tick after its end.
    std::vector<KeyEvent> out;
    for (auto& [code, ranges] : held) {
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 0; i < ranges.size();) {
            const int64_t first = ranges[i].first;
            int64_t last = ranges[i].second;
            for (i++; i < ranges.size() && ranges[i].first <= last + 1; i++) last = std::max(last, ranges[i].second);
            out.push_back({first, static_cast<uint8_t>(code)});
            out.push_back({last + 1, static_cast<uint8_t>(code | 0x80)});
        }
    }
    // By tick; at one tick releases go first, then by key.
    std::sort(out.begin(), out.end(), [](const KeyEvent& a, const KeyEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if ((a.byte & 0x80) != (b.byte & 0x80)) return (a.byte & 0x80) > (b.byte & 0x80);
        return a.byte < b.byte;
    });
    if (events) *events = std::move(out);
    return true;
}

// A code outside the table is written as 0xNN with bit 7 cleared, a form key_code accepts.
std::string key_name(uint8_t code) {
    for (const Name& n : names)
        if (n.code == code) return n.name;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", code & 0x7F);
    return hex;
}

bool load_key_script(const std::string& arg, std::string* script, std::string* error) {
    if (arg.empty() || arg[0] != '@') {
        *script = arg;
        return true;
    }
    const std::string path = arg.substr(1);
    std::string text;
    return read_script_file(path, &text, error) && key_script_of_text(text, path, script, error);
}

bool key_script_of_text(const std::string& text, const std::string& path, std::string* script, std::string* error) {
    // One item or more a line, '#' to the end of a line a comment; blank lines are nothing.
    std::string joined;
    size_t start = 0;
    for (int line = 1; start < text.size(); line++) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string items = text.substr(start, end - start);
        start = end + 1;
        items = trim(items.substr(0, items.find('#')));
        if (items.empty()) continue;
        std::string err;
        if (!parse_key_script(items, &err)) {
            if (error) *error = "key script '" + printable(path) + "' line " + std::to_string(line) + ": " + err;
            return false;
        }
        joined += (joined.empty() ? "" : ",") + items;
    }
    *script = joined;
    return true;
}

// Taken by value, so sorting leaves the caller's list as it was.
std::string key_script_lines(std::vector<KeyHold> holds) {
    std::stable_sort(holds.begin(), holds.end(), [](const KeyHold& a, const KeyHold& b) {
        return a.first != b.first ? a.first < b.first : a.code < b.code;
    });
    std::string out =
        "# Key presses of a session, on the emulated clock (70 ticks a second from the first frame):\n"
        "# KEY@T1-T2 is held from tick T1 to tick T2. Replay with --keys @FILE.\n";
    for (const KeyHold& h : holds) {
        out += key_name(h.code) + "@" + std::to_string(h.first);
        // A hold of one tick is written as KEY@T, a longer one as up@5-9.
        if (h.last > h.first) out += "-" + std::to_string(h.last);
        out += "\n";
    }
    return out;
}

bool parse_key_script(const std::string& script, std::string* error) {
    return parse_key_script(script, nullptr, error);
}

}  // namespace platform
