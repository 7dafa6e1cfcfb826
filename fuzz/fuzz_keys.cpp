// fuzz_keys.cpp — libFuzzer entry for key scripts, from a file's bytes to the keyboard bytes: a
// refusal is one printable line naming the file; a script that reads parses, delivers its bytes
// in order, each key's presses and releases alternating, and written back as the holds it makes
// it reads as the same bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/keyscript.h"
#include "platform/session.h"
#include "platform/text.h"

namespace {

bool SameEvents(const std::vector<platform::KeyEvent>& a, const std::vector<platform::KeyEvent>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].tick != b[i].tick || a[i].byte != b[i].byte) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string script, error;
    if (!platform::key_script_of_text(text, "fuzz.keys", &script, &error)) {
        if (error.rfind("key script 'fuzz.keys' line ", 0) != 0 || platform::printable(error) != error) std::abort();
        return 0;
    }
    std::vector<platform::KeyEvent> events;
    if (!platform::parse_key_script(script, &events, &error)) {
        // Only the count of items may fail once the lines are joined.
        if (error.rfind("key script of more than ", 0) != 0) std::abort();
        return 0;
    }
    // In order of tick; each key down, then up a tick or more later, then down again.
    std::vector<platform::KeyHold> holds;
    int64_t down_at[128];
    for (int64_t& t : down_at) t = -1;
    for (size_t i = 0; i < events.size(); i++) {
        const platform::KeyEvent& e = events[i];
        if (i > 0 && events[i - 1].tick > e.tick) std::abort();
        const int code = e.byte & 0x7F;
        if (!(e.byte & 0x80)) {
            if (down_at[code] >= 0) std::abort();
            down_at[code] = e.tick;
        } else {
            if (down_at[code] < 0 || e.tick <= down_at[code]) std::abort();
            holds.push_back({uint8_t(code), down_at[code], e.tick - 1});
            down_at[code] = -1;
        }
    }
    for (int64_t t : down_at)
        if (t >= 0) std::abort();
    // The holds written as a script read back as the same bytes.
    std::string again;
    std::vector<platform::KeyEvent> replayed;
    if (!platform::key_script_of_text(platform::key_script_lines(holds), "saved.keys", &again, &error) ||
        !platform::parse_key_script(again, &replayed, &error) || !SameEvents(events, replayed))
        std::abort();
    return 0;
}
