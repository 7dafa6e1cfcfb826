// number.cpp — whole numbers given as text.
#include "platform/number.h"

#include <charconv>

#include "platform/text.h"

namespace platform {

std::optional<int64_t> whole_number(const std::string& text, int64_t lo, int64_t hi) {
    // from_chars takes an optional '-' and digits only (no '+', no space) and says when the
    // number does not fit.
    int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, v);
    if (error != std::errc() || stop != end) return std::nullopt;
    if (text[0] == '-' && v == 0) return std::nullopt;  // "-0": zero has no sign
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::string whole_number_expected(int64_t lo, int64_t hi, const std::string& text) {
    return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", got '" +
           printable(text) + "'";
}

}  // namespace platform
