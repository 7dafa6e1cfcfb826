// fuzz_iff.cpp — libFuzzer entry for the bounded DEC_IFF: no bad access, and the plain decoder agrees.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/general/general.h"
#include "engine/general/general_internal.h"
#include "engine/system/system.h"

static uint8_t fast_palette[768];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Destinations of exactly their capacity on the heap, so that a write past them is
    // caught; the capacity varies with the input's length, so that pictures are also
    // refused as too large.
    const size_t capacity = 65536 - size % 4096;
    const std::unique_ptr<uint8_t[]> fast_dest(new uint8_t[capacity]());
    const std::unique_ptr<uint8_t[]> plain_dest(new uint8_t[capacity]());
    const uint16_t fast = DEC_IFF(data, size, fast_dest.get(), capacity);
    std::memcpy(fast_palette, iff_palette, 768);
    const uint16_t plain = DEC_IFF_PLAIN(data, size, plain_dest.get(), capacity);
    if (fast != plain) std::abort();
    if (fast != 0 && (std::memcmp(fast_dest.get(), plain_dest.get(), capacity) != 0 ||
                      std::memcmp(fast_palette, iff_palette, 768) != 0))
        std::abort();
    return 0;
}
