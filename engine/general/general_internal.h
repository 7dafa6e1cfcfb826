// general_internal.h — what engine/general keeps for its tests, benchmarks and the fuzzer: the
// plain form of the IFF decoder that the fast one must agree with.
#pragma once

#include <cstddef>
#include <cstdint>

// The byte-at-a-time decoder, bounded like DEC_IFF. It checks as it goes, so on refusal it may
// have written part of the destination.
uint16_t DEC_IFF_PLAIN(const uint8_t* picture, size_t in_size, uint8_t* dest, size_t dest_capacity);
