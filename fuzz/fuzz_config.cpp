// fuzz_config.cpp — libFuzzer entry for the settings file's text: every line it keeps has a key
// of letters, digits and '-' and a value without blanks at its ends or control bytes; every line
// it refuses is one printable message naming the file and its line; the lines come in order,
// and written back as "key = value" the kept ones read as the same.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<platform::ConfigLine> lines = platform::parse_config_text(text, "fuzz.conf");
    std::string again;
    std::vector<platform::ConfigLine> kept;
    int64_t last = 0;
    for (const platform::ConfigLine& l : lines) {
        if (l.line <= last) std::abort();
        last = l.line;
        if (!l.error.empty()) {
            const std::string prefix = "the settings file 'fuzz.conf' line " + std::to_string(l.line) + ": ";
            if (l.error.rfind(prefix, 0) != 0 || platform::printable(l.error) != l.error ||
                l.error.find('\n') != std::string::npos)
                std::abort();
            continue;
        }
        if (l.key.empty()) std::abort();
        for (char c : l.key)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) std::abort();
        for (char c : l.value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
        if (!l.value.empty() && (l.value.front() == ' ' || l.value.back() == ' ')) std::abort();
        kept.push_back(l);
        again += l.key + " = " + l.value + "\n";
    }
    const std::vector<platform::ConfigLine> reread = platform::parse_config_text(again, "fuzz.conf");
    if (reread.size() != kept.size()) std::abort();
    for (size_t i = 0; i < kept.size(); i++)
        if (reread[i].key != kept[i].key || reread[i].value != kept[i].value || !reread[i].error.empty()) std::abort();
    return 0;
}
