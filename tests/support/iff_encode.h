// iff_encode.h — a small IFF picture writer for the tests: ByteRun1 packing, chunks, ILBM and PBM files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace iff_test {

using Bytes = std::vector<uint8_t>;

struct Chunk {
    std::string id;  // four characters
    Bytes data;
};

// ByteRun1: repeats of three or more become repeat runs, the rest literal runs. With a
// generator, runs are split at random, repeats of two are sometimes used and no-op 0x80
// bytes are slipped in, so that every kind of packet turns up.
Bytes byterun1(const uint8_t* data, size_t n, std::mt19937* rng = nullptr);

Bytes bmhd(uint16_t width, uint16_t height, uint8_t planes, uint8_t compression = 1);
// 256 entries unless fewer bytes are given.
Bytes cmap(const Bytes& rgb);

// Plane rows of 2 * ceil(width / 16) bytes, each packed on its own, plane 0 first.
Bytes ilbm_body(const uint8_t* pixels, uint16_t width, uint16_t height, int planes, std::mt19937* rng = nullptr);
// One packed stream of width * height bytes.
Bytes pbm_body(const uint8_t* pixels, uint16_t width, uint16_t height, std::mt19937* rng = nullptr);

// "FORM", its length, the type and the chunks, each odd chunk followed by a pad byte.
Bytes form(const char* type, const std::vector<Chunk>& chunks);

// A whole file: BMHD, CMAP (if rgb is not empty), BODY.
Bytes ilbm_file(const uint8_t* pixels, uint16_t width, uint16_t height, int planes, const Bytes& rgb,
                std::mt19937* rng = nullptr);
Bytes pbm_file(const uint8_t* pixels, uint16_t width, uint16_t height, const Bytes& rgb, std::mt19937* rng = nullptr);

}  // namespace iff_test
