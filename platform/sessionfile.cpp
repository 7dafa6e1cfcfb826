// sessionfile.cpp — session files: the header's lines written and read, the key script after
// them read as a key script file is, and the digest that names the inputs.
#include "platform/sessionfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/infile.h"
#include "platform/keyscript.h"
#include "platform/number.h"
#include "platform/session.h"
#include "platform/text.h"

namespace platform {
namespace {

// Turns a session's header into marked text lines and back, and computes the digests those lines
// carry. Reading runs from load_session through session_of_text, which hands each marked line to
// read_field and then gives the whole text, header included, to the key script reader. Writing
// runs through session_header_text. Both directions share the mark, the digest prefix and the path
// escapes, so a change to one side needs its match on the other. The header is parsed into a local
// copy, and the caller's is set only once the key script has been accepted too.
constexpr const char* field_mark = "#: ";
constexpr const char* digest_prefix = "fnv1a64:";

// A path on one line: backslash, newline and carriage return escaped with a backslash.
std::string escape_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Undoes escape_path, but refuses what it would not write: a lone backslash at the end, an unknown
// escape, or an empty path. After a refusal *path may hold the part read so far.
bool unescape_path(const std::string& text, std::string* path) {
    path->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            *path += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == '\\')
            *path += '\\';
        else if (text[i] == 'n')
            *path += '\n';
        else if (text[i] == 'r')
            *path += '\r';
        else
            return false;
    }
    return !path->empty();
}

bool parse_digest(const std::string& text, uint64_t* digest) {
    const std::string prefix = digest_prefix;
    // Eight characters of prefix and sixteen digits: exactly 24, so a digest must keep its leading
    // zeros.
    if (text.size() != prefix.size() + 16 || text.compare(0, prefix.size(), prefix) != 0) return false;
    uint64_t v = 0;
    for (size_t i = prefix.size(); i < text.size(); i++) {
        const char c = text[i];
        // Upper-case digits give -1 and are refused, as digest_text writes lower case.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        // Sixteen digits of four bits fill v exactly, so no bit is shifted out.
        v = v << 4 | static_cast<uint64_t>(d);
    }
    *digest = v;
    return true;
}

// A model's name: a word of letters and digits.
bool model_word(const std::string& s) {
    // Scene names pass through this check too, so neither kind of name can hold a space or a line
    // break.
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// One header line after its mark: NAME VALUE. An empty return is success, else what is wrong.
constexpr int field_count = 8;

// Fills h field by field, and a refused line may leave a digest or part of a path in it. The
// caller must drop h when the result is not empty.
std::string read_field(const std::string& line, SessionHeader* h, bool seen[field_count]) {
    // Without a space the whole line is the name and the value is empty, so a bare 'perspective'
    // is refused for want of 'on'.
    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    static const char* const names[field_count] = {"scene",  "mode",    "model",       "model-file",
                                                   "height", "texture", "perspective", "zbuffer"};
    int field = -1;
    for (int i = 0; i < field_count; i++)
        if (name == names[i]) field = i;
    if (field < 0) return "unknown header field '" + name + "'";
    // One model, whichever way it is named.
    const int slot = field == 3 ? 2 : field;
    if (seen[slot]) return "a second '" + name + "' line";
    seen[slot] = true;
    switch (field) {
        case 0:
            if (!model_word(value)) return "expected a scene's name after 'scene'";
            h->scene = value;
            return {};
        case 1:
            if (auto m = whole_number(value, 0, 6)) {
                h->mode = *m;
                return {};
            }
            return "expected a fill mode from 0 to 6 after 'mode'";
        case 2:
            if (!model_word(value)) return "expected a model's name after 'model'";
            h->model = value;
            return {};
        case 3:
        case 5: {
            // Only the first space splits the value, so a path may contain spaces without
            // escaping.
            const size_t gap = value.find(' ');
            uint64_t* digest = field == 3 ? &h->model_digest : &h->texture_digest;
            std::string* path = field == 3 ? &h->model_file : &h->texture_file;
            if (gap == std::string::npos || !parse_digest(value.substr(0, gap), digest) ||
                !unescape_path(value.substr(gap + 1), path))
                return "expected '" + name + " fnv1a64:DIGEST PATH'";
            return {};
        }
        case 6:
        case 7:
            if (value != "on") return "expected 'on' after '" + name + "'";
            (field == 6 ? h->perspective : h->zbuffer) = true;
            return {};
        // Field 4, the height page, is the one index left.
        default:
            if (!parse_digest(value, &h->height_digest)) return "expected 'height fnv1a64:DIGEST'";
            // Zero is a possible digest, so presence needs its own flag.
            h->has_height = true;
            return {};
    }
}

}  // namespace

uint64_t fnv1a64(const void* data, size_t size, uint64_t h) {
    const auto* p = static_cast<const uint8_t*>(data);
    // XOR comes before the multiply, which wraps modulo 2^64. The result depends only on the bytes
    // and their order: hashing "ab" equals hashing "a", then "b" from that result. No bytes give h
    // back.
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

std::string digest_text(uint64_t digest) {
    // Sixteen digits and the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return digest_prefix + std::string(hex);
}

// Hashes the file in pieces of up to 64 KiB, so memory use does not grow with its size. *digest is
// written only after the end of the file is reached, and error may be null.
bool file_digest(const std::string& path, int64_t max_bytes, uint64_t* digest, std::string* error) {
    std::string why;
    const int fd = open_regular(path, max_bytes, &why);
    auto fail = [&](const std::string& reason) {
        if (error) *error = "cannot read '" + printable(path) + "': " + reason;
        return false;
    };
    if (fd < 0) return fail(why);
    uint64_t h = fnv1a64_basis;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int err = errno;
            ::close(fd);
            return fail(std::strerror(err));
        }
        if (n == 0) break;
        // A short read is fine: h carries on from whatever bytes came.
        h = fnv1a64(buf, static_cast<size_t>(n), h);
    }
    ::close(fd);
    *digest = h;
    return true;
}

std::string session_header_text(const SessionHeader& h) {
    std::string out = session_magic + std::to_string(session_version) + "\n";
    const std::string mark = field_mark;
    if (!h.scene.empty()) out += mark + "scene " + h.scene + "\n";
    if (h.mode >= 0) out += mark + "mode " + std::to_string(h.mode) + "\n";
    // A file wins over a built-in name, so at most one model line is written, as read_field
    // demands.
    if (!h.model_file.empty())
        out += mark + "model-file " + digest_text(h.model_digest) + " " + escape_path(h.model_file) + "\n";
    else if (!h.model.empty())
        out += mark + "model " + h.model + "\n";
    if (h.has_height) out += mark + "height " + digest_text(h.height_digest) + "\n";
    if (!h.texture_file.empty())
        out += mark + "texture " + digest_text(h.texture_digest) + " " + escape_path(h.texture_file) + "\n";
    if (h.perspective) out += mark + "perspective on\n";
    if (h.zbuffer) out += mark + "zbuffer on\n";
    return out;
}

// Accepts a session or a bare key script. Without the session line, header lines are not parsed
// and the header keeps its defaults, with present false.
bool session_of_text(const std::string& text, const std::string& path, SessionHeader* header, std::string* script,
                     std::string* error) {
    SessionHeader h;
    // Gives the line at start without its ending, LF or CRLF, and where the next one begins. A
    // last line with no newline gives text.size(), which ends the loop below.
    auto line_at = [&text](size_t start) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return std::make_pair(line, end == std::string::npos ? text.size() : end + 1);
    };
    const std::string magic = session_magic;
    auto [first, next] = line_at(0);
    if (first.compare(0, magic.size(), magic) == 0) {
        const std::string version = first.substr(magic.size());
        // Compared as text, so '01' or a trailing space is refused as well as another number.
        if (version != std::to_string(session_version)) {
            if (error)
                *error = "session '" + printable(path) + "' is of format '" + printable(version) +
                         "'; this program reads format " + std::to_string(session_version);
            return false;
        }
        h.present = true;
        bool seen[field_count] = {};
        const std::string mark = field_mark;
        for (int line = 2; next < text.size(); line++) {
            auto [field, after] = line_at(next);
            // The first line without the mark ends the header. A marked line further down is not
            // read as a field.
            if (field.compare(0, mark.size(), mark) != 0) break;
            const std::string why = read_field(field.substr(mark.size()), &h, seen);
            if (!why.empty()) {
                // why may quote a name taken from the file, so it goes through printable before it
                // is shown.
                if (error)
                    *error = "session '" + printable(path) + "' line " + std::to_string(line) + ": " + printable(why);
                return false;
            }
            next = after;
        }
    }
    // The full text goes in, not the part after the header.
    if (!key_script_of_text(text, path, script, error)) return false;
    *header = h;
    return true;
}

bool load_session(const std::string& path, SessionHeader* header, std::string* script, std::string* error) {
    std::string text;
    // A failed read stops here with its own error, and header is left untouched.
    return read_key_script_file(path, &text, error) && session_of_text(text, path, header, script, error);
}

}  // namespace platform
