// sine.cpp — the sine table, built from its quarter-wave rule: at compile time, in the web
// page at start-up.
#include "engine/include/sine.h"

#include <array>
#include <numbers>

namespace {

// 4096 * sin(2*pi*i/4096) for i in 0..1023, rounded to nearest. The angle stays below a
// quarter turn, where a Taylor series to the 25th power is exact to well under 1e-9 of a unit.
constexpr int32_t QuarterEntry(int i) {
    const double x = 2.0 * std::numbers::pi * i / 4096.0;
    double term = x;
    double sum = x;
    for (int n = 1; n <= 12; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return static_cast<int32_t>(4096.0 * sum + 0.5);
}

}  // namespace

#if defined(__EMSCRIPTEN__)
// In the web page the table is worked out at start-up, ahead of every other module's start-up
// code: its 20 KB would otherwise travel with the module, a sixth of the page's first load. The
// same double arithmetic as at compile time gives the same entries.
int32_t sintab[5120];

[[gnu::constructor(101)]] static void BuildSineAtStart() {
    for (int32_t k = 0; k < 1024; ++k) {
        const int32_t v = QuarterEntry(k);
        sintab[k] = sintab[4096 + k] = v;
        sintab[2048 + k] = -v;
        // The mirrored quarters read 1023 - k, as in BuildSine.
        sintab[1024 + 1023 - k] = v;
        sintab[3072 + 1023 - k] = -v;
    }
}
#else
namespace {

constexpr std::array<int32_t, 5120> BuildSine() {
    std::array<int32_t, 1024> q{};
    for (int i = 0; i < 1024; ++i) q[i] = QuarterEntry(i);
    std::array<int32_t, 5120> t{};
    for (int k = 0; k < 1024; ++k) {
        t[k] = q[k];
        // The mirrored quarters read 1023 - k, so they run one index ahead of a true sine.
        t[1024 + k] = q[1023 - k];
        t[2048 + k] = -q[k];
        t[3072 + k] = -q[1023 - k];
        t[4096 + k] = q[k];
    }
    return t;
}

constexpr std::array<int32_t, 5120> kSine = BuildSine();

}  // namespace

// The entries are spelled out by index so that the table is constant-initialised and
// valid before any other module's start-up code runs.
#define S1(i) kSine[i]
#define S4(i) S1(i), S1(i + 1), S1(i + 2), S1(i + 3)
#define S16(i) S4(i), S4(i + 4), S4(i + 8), S4(i + 12)
#define S64(i) S16(i), S16(i + 16), S16(i + 32), S16(i + 48)
#define S256(i) S64(i), S64(i + 64), S64(i + 128), S64(i + 192)
#define S1024(i) S256(i), S256(i + 256), S256(i + 512), S256(i + 768)
constinit const int32_t sintab[5120] = {S1024(0), S1024(1024), S1024(2048), S1024(3072), S1024(4096)};
#undef S1024
#undef S256
#undef S64
#undef S16
#undef S4
#undef S1
#endif
