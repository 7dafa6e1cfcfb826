// fuzz_session.cpp — libFuzzer entry for session files, from a file's bytes to its header and
// key script: a refusal is one printable line naming the file; a session that reads has the
// script the key script reader finds in the same text, and its header written again reads back
// as the same fields.
#include <cstdlib>
#include <string>

#include "platform/keyscript.h"
#include "platform/session.h"
#include "platform/sessionfile.h"
#include "platform/text.h"

namespace {

bool SameHeader(const platform::SessionHeader& a, const platform::SessionHeader& b) {
    return a.present == b.present && a.scene == b.scene && a.mode == b.mode && a.model == b.model &&
           a.model_file == b.model_file && a.model_digest == b.model_digest && a.has_height == b.has_height &&
           a.height_digest == b.height_digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::SessionHeader header;
    std::string script, error;
    if (!platform::session_of_text(text, "fuzz.keys", &header, &script, &error)) {
        const bool named =
            error.rfind("session 'fuzz.keys' ", 0) == 0 || error.rfind("key script 'fuzz.keys' ", 0) == 0;
        if (!named || platform::printable(error) != error) std::abort();
        return 0;
    }
    // The header is comments to the key script reader: the same items either way.
    std::string bare;
    if (!platform::key_script_of_text(text, "fuzz.keys", &bare, &error) || bare != script) std::abort();
    if (!header.present) return 0;
    platform::SessionHeader again;
    std::string again_script;
    if (!platform::session_of_text(platform::session_header_text(header) + "esc@1\n", "again.keys", &again,
                                   &again_script, &error) ||
        !SameHeader(header, again) || again_script != "esc@1")
        std::abort();
    return 0;
}
