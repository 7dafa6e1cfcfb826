// profile.cpp — the cycle profiler: PROFILE_START records the counter, PROFILE_STOP returns the cycles since.
#include "engine/system/system.h"
#include "engine/system/system_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <ctime>
#endif

// Low half of the counter at the last PROFILE_START; 0 before the first one.
static uint32_t PROFILE_START_COUNT = 0;

static uint32_t (*substitute_counter)() = nullptr;

static uint32_t read_counter() {
    if (__builtin_expect(substitute_counter != nullptr, 0)) return substitute_counter();
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<uint32_t>(__rdtsc());
#else
    // No time-stamp counter: nanoseconds of the monotonic clock stand in for cycles.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec));
#endif
}

void PROFILE_START() { PROFILE_START_COUNT = read_counter(); }

// The store is left alone, so repeated stops measure from the same start; the
// subtraction wraps, which keeps a count right across the counter's 2^32 rollover.
uint32_t PROFILE_STOP() { return read_counter() - PROFILE_START_COUNT; }

void PROFILE_USE_COUNTER(uint32_t (*counter)()) { substitute_counter = counter; }
void PROFILE_SET_START_COUNT(uint32_t count) { PROFILE_START_COUNT = count; }
