// text.h — text from outside (a path, a key script, a file's bytes) made safe to echo in a
// one-line message.
#pragma once

#include <string>

namespace platform {

// s with every control byte (0x00-0x1f, 0x7f), every C1 control (U+0080-U+009F) and every byte
// that is not part of well-formed UTF-8 shown as \xNN, so that a message quoting it stays one
// line on the terminal and cannot drive it. Printable UTF-8 is kept as it stands.
std::string printable(const std::string& s);

}  // namespace platform
