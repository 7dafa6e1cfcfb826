// iff_encode.cpp — the tests' IFF picture writer.
#include "support/iff_encode.h"

#include <algorithm>

namespace iff_test {

namespace {

// Builds small IFF picture files in memory from pixels of one byte each. The file writers gather a
// header, an optional colour table and a packed body as chunks, and form() lays them out with
// big-endian lengths. Both kinds of body go through byterun1(), one plane row at a time or as a
// single stream. Nothing is kept between calls but the state of the caller's random generator, so
// the same seed and call order give the same bytes.
void put32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

// Each pass writes one packet and moves i past the bytes it covers, so empty input gives an empty
// result. Without a generator chance() is false and draws nothing, which makes the output fixed.
Bytes byterun1(const uint8_t* data, size_t n, std::mt19937* rng) {
    Bytes out;
    auto chance = [&](int percent) { return rng != nullptr && static_cast<int>((*rng)() % 100) < percent; };
    size_t i = 0;
    while (i < n) {
        if (chance(5)) out.push_back(0x80);
        size_t same = 1;
        while (i + same < n && same < 128 && data[i + same] == data[i]) same++;
        if (same >= 3 || (same == 2 && chance(50))) {
            // Any length from 1 to same will do, as the next pass picks up the rest. A run cut to
            // 1 has to go out as a literal, because the count byte 0 means one literal byte.
            if (rng != nullptr) same = 1 + (*rng)() % same;
            if (same == 1) {
                out.push_back(0);
                out.push_back(data[i]);
            } else {
                // The count is 1 - same as a signed byte: a run of 5 gives -4, stored as 252, and
                // the longest, 128, gives -127, stored as 129. That leaves 0x80 free for the
                // no-op.
                out.push_back(static_cast<uint8_t>(1 - static_cast<int>(same)));
                out.push_back(data[i]);
            }
            i += same;
            continue;
        }
        // A literal run up to the next repeat of three (or 128 bytes).
        size_t len = 1;
        while (i + len < n && len < 128 &&
               !(i + len + 2 < n && data[i + len] == data[i + len + 1] && data[i + len] == data[i + len + 2]))
            len++;
        if (rng != nullptr) len = 1 + (*rng)() % len;
        out.push_back(static_cast<uint8_t>(len - 1));
        out.insert(out.end(), data + i, data + i + len);
        i += len;
    }
    return out;
}

Bytes bmhd(uint16_t width, uint16_t height, uint8_t planes, uint8_t compression) {
    Bytes b;
    put16(b, width);
    put16(b, height);
    put16(b, 0);
    put16(b, 0);
    b.push_back(planes);
    b.push_back(0);  // masking
    b.push_back(compression);
    b.push_back(0);  // pad
    put16(b, 0);     // transparent colour
    b.push_back(10);
    b.push_back(11);  // aspect
    put16(b, width);
    put16(b, height);
    return b;
}

Bytes cmap(const Bytes& rgb) { return Bytes(rgb.begin(), rgb.begin() + std::min<size_t>(rgb.size(), 768)); }

Bytes ilbm_body(const uint8_t* pixels, uint16_t width, uint16_t height, int planes, std::mt19937* rng) {
    // Rows are padded to whole 16-bit words: width 17 gives 2 * (32 / 16) = 4 bytes.
    const size_t row_bytes = 2 * ((width + 15u) / 16);
    Bytes body, row(row_bytes);
    for (size_t y = 0; y < height; y++)
        for (int p = 0; p < planes; p++) {
            std::fill(row.begin(), row.end(), 0);
            for (size_t x = 0; x < width; x++)
                if (p < 8 && (pixels[y * width + x] >> p & 1)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            const Bytes packed = byterun1(row.data(), row.size(), rng);
            body.insert(body.end(), packed.begin(), packed.end());
        }
    return body;
}

Bytes pbm_body(const uint8_t* pixels, uint16_t width, uint16_t height, std::mt19937* rng) {
    return byterun1(pixels, size_t{width} * height, rng);
}

Bytes form(const char* type, const std::vector<Chunk>& chunks) {
    Bytes out;
    for (const char* s : {"FORM", "\0\0\0\0", type})
        for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(s[k]));
    for (const Chunk& c : chunks) {
        for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(c.id[k]));
        put32(out, static_cast<uint32_t>(c.data.size()));
        for (uint8_t b : c.data) out.push_back(b);
        if (c.data.size() & 1) out.push_back(0);
    }
    // The length leaves out the first 8 bytes but counts pad bytes: a form with one 20-byte chunk
    // is 40 bytes long and stores 32.
    const uint32_t len = static_cast<uint32_t>(out.size() - 8);
    for (int k = 0; k < 4; k++) out[4 + k] = static_cast<uint8_t>(len >> (24 - 8 * k));
    return out;
}

Bytes ilbm_file(const uint8_t* pixels, uint16_t width, uint16_t height, int planes, const Bytes& rgb,
                std::mt19937* rng) {
    // Compression keeps its default of 1, which matches the byterun1() packing of BODY.
    std::vector<Chunk> chunks = {{"BMHD", bmhd(width, height, static_cast<uint8_t>(planes))}};
    if (!rgb.empty()) chunks.push_back({"CMAP", cmap(rgb)});
    chunks.push_back({"BODY", ilbm_body(pixels, width, height, planes, rng)});
    return form("ILBM", chunks);
}

Bytes pbm_file(const uint8_t* pixels, uint16_t width, uint16_t height, const Bytes& rgb, std::mt19937* rng) {
    std::vector<Chunk> chunks = {{"BMHD", bmhd(width, height, 8)}};
    if (!rgb.empty()) chunks.push_back({"CMAP", cmap(rgb)});
    chunks.push_back({"BODY", pbm_body(pixels, width, height, rng)});
    return form("PBM ", chunks);
}

}  // namespace iff_test
