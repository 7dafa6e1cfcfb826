// test_profile.cpp — the cycle profiler: counts from one start, the wrapping difference, the real counter.
#include <gtest/gtest.h>

#include <vector>

#include "engine/system/system.h"
#include "engine/system/system_internal.h"

namespace {

// A stand-in counter that returns the next value of a script on every read.
std::vector<uint32_t> script;
size_t next_read = 0;
uint32_t scripted_counter() { return script.at(next_read++); }

struct Stops {
    const char* what;
    std::vector<uint32_t> reads;  // first read by PROFILE_START, the rest by PROFILE_STOP
    std::vector<uint32_t> counts;
};

}  // namespace

TEST(Profiler, StopCountsFromTheLastStartAndWraps) {
    const Stops cases[] = {
        {"start near 2^32, stop past the wrap", {0xFFFFFFF0u, 0x00000010u}, {0x20}},
        {"same reading", {1234, 1234}, {0}},
        {"stops keep the start", {100, 150, 250, 0x10000064u}, {50, 150, 0x10000000u}},
        {"whole range", {0, 0xFFFFFFFFu}, {0xFFFFFFFFu}},
        {"one past the wrap", {0xFFFFFFFFu, 0}, {1}},
    };
    PROFILE_USE_COUNTER(scripted_counter);
    for (const Stops& c : cases) {
        script = c.reads;
        next_read = 0;
        PROFILE_START();
        for (uint32_t want : c.counts) EXPECT_EQ(PROFILE_STOP(), want) << c.what;
        EXPECT_EQ(next_read, c.reads.size()) << c.what;
    }
    PROFILE_USE_COUNTER(nullptr);
}

// Needs a fresh process (as every case gets under ctest): the start store is 0 until the first start.
TEST(Profiler, StopWithoutStartReturnsTheCounterItself) {
    script = {0xCAFE1234u};
    next_read = 0;
    PROFILE_USE_COUNTER(scripted_counter);
    EXPECT_EQ(PROFILE_STOP(), 0xCAFE1234u);
    PROFILE_USE_COUNTER(nullptr);
}

TEST(Profiler, StartStoreSetNearTheTopGivesTheWrappedDifference) {
    script = {0x00000005u};
    next_read = 0;
    PROFILE_USE_COUNTER(scripted_counter);
    PROFILE_SET_START_COUNT(0xFFFFFFFBu);
    EXPECT_EQ(PROFILE_STOP(), 10u);
    PROFILE_USE_COUNTER(nullptr);
}

TEST(Profiler, SecondStopAfterOneStartIsLarger) {
    volatile uint32_t sink = 0;
    PROFILE_START();
    for (uint32_t i = 0; i < 10000; i++) sink = sink + i;
    const uint32_t first = PROFILE_STOP();
    for (uint32_t i = 0; i < 10000; i++) sink = sink + i;
    const uint32_t second = PROFILE_STOP();
    EXPECT_GT(first, 0u);
    EXPECT_GT(second, first);
}
