// config.h — the settings file: plain "key = value" lines, '#' starting a comment line, read
// bounded and parsed here; what the keys mean is the program's. Written back through OutFile.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The most bytes a settings file may hold.
constexpr int64_t config_max_bytes = 64 * 1024;

// One "key = value" line: the key (letters, digits and '-'), the value with the blanks around
// it taken off (empty: the key's default), and the line's number from 1. A line that is not
// "key = value" has error set instead, one printable message:
//   "the settings file 'PATH' line N: expected KEY = VALUE, got 'TEXT'"
struct ConfigLine {
    std::string key, value;
    int64_t line;
    std::string error;
};

// The lines of a settings file's text in order, blank and comment lines left out; path names
// the file in the messages.
std::vector<ConfigLine> parse_config_text(const std::string& text, const std::string& path);

// "the settings file 'PATH' line N: " for the messages about one line.
std::string config_line_prefix(const std::string& path, int64_t line);

// Where the settings file is: $XDG_CONFIG_HOME/torulux/torulux.conf, else
// $HOME/.config/torulux/torulux.conf (a relative $XDG_CONFIG_HOME is ignored); empty when
// neither is set.
std::string default_config_path();

// Reads the settings file at path into *lines. A file that does not exist reads as none when
// missing_ok (true is returned); any other failure is false with *error one line naming the file.
bool read_config_file(const std::string& path, bool missing_ok, std::vector<ConfigLine>* lines, std::string* error);

// Writes settings as "key = value" lines after a comment naming the program, its folder made
// when missing. False with *error one line naming the file.
bool write_config_file(const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings,
                       std::string* error);

}  // namespace platform
