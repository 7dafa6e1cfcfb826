// text.cpp — outside text made safe to echo.
#include "platform/text.h"

#include <cstdint>

namespace platform {
namespace {

void escape(std::string& out, uint8_t b) {
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 15];
}

// The length of the well-formed UTF-8 sequence of two or more bytes at s[i], 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are not well formed).
size_t sequence(const std::string& s, size_t i, uint32_t* code) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t c, least;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        const uint8_t t = static_cast<uint8_t>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = c << 6 | (t & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return n;
}

}  // namespace

std::string printable(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += s[i++];
            continue;
        }
        uint32_t code = 0;
        const size_t n = b >= 0x80 ? sequence(s, i, &code) : 0;
        if (n == 0 || (code >= 0x80 && code <= 0x9F)) {
            // A control, or a byte of no sequence: each byte of it is shown.
            for (size_t k = 0; k < (n == 0 ? 1 : n); k++) escape(out, static_cast<uint8_t>(s[i + k]));
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(s, i, n);
        i += n;
    }
    return out;
}

}  // namespace platform
