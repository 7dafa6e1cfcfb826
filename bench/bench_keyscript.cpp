// bench_keyscript.cpp — the key-script parser against the length of the script: it is one pass
// over the text, so the time per item stays flat from a thousand items to a million.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/keyscript.h"
#include "platform/session.h"

namespace {

// n items of several keys, held and tapped, as a long saved session has them.
std::string Script(int64_t n) {
    static const char* const keys[] = {"up", "left", "kpplus", "ins", "0x1c"};
    std::string s;
    for (int64_t i = 0; i < n; i++) {
        s += keys[i % 5] + std::string("@") + std::to_string(i * 3);
        if (i % 2) s += "-" + std::to_string(i * 3 + 1);
        s += ',';
    }
    s += "esc@" + std::to_string(n * 3 + 5);
    return s;
}

void KeyScriptParse(benchmark::State& state) {
    const std::string script = Script(state.range(0));
    std::vector<platform::KeyEvent> events;
    std::string error;
    for (auto _ : state) {
        if (!platform::parse_key_script(script, &events, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * (state.range(0) + 1));
    state.SetBytesProcessed(state.iterations() * int64_t(script.size()));
}
BENCHMARK(KeyScriptParse)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
