// keyscript.h — key scripts: the keys a run presses, as "KEY@T" and "KEY@T1-T2" items on the
// emulated clock (a tick a retrace), parsed into the bytes the keyboard controller delivers,
// read from --keys and session files, and written back from the holds a session saw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The most a key script may hold: its file's bytes, and its items.
constexpr int64_t key_script_max_bytes = int64_t{16} << 20;
constexpr int64_t key_script_max_items = int64_t{1} << 20;

// Checks a key script without starting anything; error names the bad item.
bool parse_key_script(const std::string& script, std::string* error);
// One scripted byte for the keyboard controller: make code at its first tick, the release
// code (bit 7 set) the tick after its last.
struct KeyEvent {
    int64_t tick;
    uint8_t byte;
};
// Parses a script into its bytes in delivery order (by tick, releases before presses).
bool parse_key_script(const std::string& script, std::vector<KeyEvent>* events, std::string* error);
// A key script as given to --keys: "@FILE" reads it from a file (items separated by commas or
// newlines, '#' starting a comment), anything else is the script itself. False with *error
// set (naming the file, and the line of a bad item) when it cannot be read or is not a script.
bool load_key_script(const std::string& arg, std::string* script, std::string* error);
// The script a key script file's text holds, as load_key_script reads it; path names the file
// in the refusal.
bool key_script_of_text(const std::string& text, const std::string& path, std::string* script, std::string* error);
// A key held from tick first to tick last (its release comes at last + 1).
struct KeyHold {
    uint8_t code;
    int64_t first, last;
};
// The key script of such holds: one item a line, in the order they begin, after a comment.
std::string key_script_lines(std::vector<KeyHold> holds);
// The script's name of a scan code: esc, up, ... or 0xNN.
std::string key_name(uint8_t code);
// Scan code of a script key name (esc, up, ..., or 0xNN); -1 if it is none.
int key_code(const std::string& name);

}  // namespace platform
