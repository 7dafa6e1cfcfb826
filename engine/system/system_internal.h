// system_internal.h — the test hooks of engine/system: the cycle profiler's counter and its
// start store, so that its arithmetic can be checked without a real clock.
#pragma once

#include <cstdint>

// A stand-in for the time-stamp counter; nullptr puts the real one back.
void PROFILE_USE_COUNTER(uint32_t (*counter)());
// Sets the count PROFILE_START would have stored.
void PROFILE_SET_START_COUNT(uint32_t count);
