// bench_support.h — what every benchmark executable shares: the engine's memory blocks with
// guard zones, a deterministic random source, the height page and min/max statistics.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/system/system.h"

namespace bench {

// Fixed-seed xorshift32, so every run draws the same shapes and pictures.
struct Rng {
    uint32_t state = 0x2545F491u;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int32_t range(int32_t lo, int32_t hi) {  // lo..hi inclusive
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }
};

// A 64 KB aligned page with a whole 64 KB page of guard bytes on each side: the frame buffer
// lives in the middle one, so a stray write near it lands in the guards and can be reported
// instead of corrupting the heap.
constexpr size_t kPage = 65536;
constexpr uint8_t kGuard = 0xA5;

inline uint8_t* guarded_page() {
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(kPage, 3 * kPage));
    std::memset(block, kGuard, 3 * kPage);
    return block + kPage;
}

// Bytes changed in the guards around a page made by guarded_page (64000 bytes in use).
inline size_t guard_damage(const uint8_t* page) {
    size_t bad = 0;
    for (const uint8_t* p = page - kPage; p < page; ++p) bad += *p != kGuard;
    for (const uint8_t* p = page + 64000; p < page + 2 * kPage; ++p) bad += *p != kGuard;
    return bad;
}

inline void reset_guards(uint8_t* page) {
    std::memset(page - kPage, kGuard, kPage);
    std::memset(page + 64000, kGuard, 2 * kPage - 64000);
}

// The height page: "height.raw" from the working directory when it is there, else a smooth
// synthetic relief. Bytes around the page are defined too (the bump scene reads 320 before).
inline const char* load_height_page(uint8_t* page) {
    std::ifstream in("height.raw", std::ios::binary);
    if (in && in.read(reinterpret_cast<char*>(page), 65536).gcount() == 65536) return "height.raw";
    Rng rng;
    for (int i = 0; i < 65536; ++i) {
        const int x = i & 255, y = i >> 8;
        page[i] = static_cast<uint8_t>(((x * x + y * y) >> 7) + ((x ^ y) & 31) + (rng.next() & 7));
    }
    return "synthetic";
}

// The engine's three shared blocks, set up as the driver does: 64 KB aligned frame buffer and
// texture page, plus the scratch block.
inline void setup_blocks() {
    if (d_buffer != nullptr) return;
    d_buffer = guarded_page();
    t_page = guarded_page();
    scratch_mem = static_cast<uint8_t*>(std::aligned_alloc(kPage, 2 * kPage));
    std::memset(scratch_mem, 0, 2 * kPage);
    benchmark::AddCustomContext("height page", load_height_page(t_page));
    t_page_version++;
}

inline double stat_min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double stat_max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Every benchmark reports min and max beside Google Benchmark's mean, median and stddev.
inline benchmark::internal::Benchmark* with_stats(benchmark::internal::Benchmark* b) {
    return b->ComputeStatistics("min", stat_min)->ComputeStatistics("max", stat_max)->UseRealTime();
}

template <class F>
benchmark::internal::Benchmark* add(const std::string& name, F&& f) {
    return with_stats(benchmark::RegisterBenchmark(name.c_str(), std::forward<F>(f)));
}

inline int run_main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
