// number.h — whole numbers given as text (the options of every program, the web page's
// parameters): the one form they are written in, and the words refusing any other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// text as a whole number from lo to hi, written plainly: decimal digits (leading zeros allowed,
// and never octal), a '-' only before a number below zero; no '+', no "-0", no space or anything
// else around it. Empty for any other text, a number out of range or too large for 64 bits
// included.
std::optional<int64_t> whole_number(const std::string& text, int64_t lo, int64_t hi);

// "expected a whole number from LO to HI, got 'TEXT'", TEXT shown printable.
std::string whole_number_expected(int64_t lo, int64_t hi, const std::string& text);

}  // namespace platform
