// iff.cpp — the IFF picture decoder: ILBM (bit-planar) and PBM (chunky) pictures with ByteRun1 bodies.
//
// Both entry points walk the chunks, check the picture against its limits, then run a
// counting pass over the body so that the decoding pass that follows can write without
// checks: a picture that cannot be decoded leaves the destination, the colour map and
// iff_palette as they were. DEC_IFF_PLAIN is the byte-at-a-time form that the fast
// decoding pass must agree with; it checks as it goes, so on refusal it may have written
// part of the destination.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/general/general.h"
#include "engine/general/general_internal.h"
#include "engine/system/system.h"

namespace {

// The colour map as read from the files (8-bit components); kept between calls.
uint8_t iff_cmap[768];
// One plane row of an ILBM picture: 2048 bytes, so at most 16,384 pixels wide. The buffers
// have room behind them for the fast unpacker's 16-byte pieces.
constexpr size_t PLANE_ROW_MAX = 2048;
constexpr size_t OVERHANG = 128 + 16;
uint8_t plane_row[PLANE_ROW_MAX + OVERHANG];
// The fast decoder unpacks all eight contributing planes of a pixel row before merging them.
alignas(64) uint8_t plane_rows[8][PLANE_ROW_MAX + OVERHANG];

constexpr uint32_t chunk_id(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

uint32_t load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// What the chunk walk found, and the colour map this call would leave behind.
struct Picture {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t planes = 0;
    bool planar = false;
    const uint8_t* body = nullptr;
    size_t body_size = 0;
    size_t plane_row_size = 0;
    uint8_t cmap[768];
};

// Walks the FORM up to its first BODY and checks the picture's limits. The two-address
// form knows no input size: the FORM's own length bounds it, and it steps from chunk to
// chunk by the low 16 bits of each length; the bounded form steps by the whole length.
bool read_picture(const uint8_t* data, size_t in_size, size_t dest_capacity, bool short_steps, Picture& pic) {
    if (in_size < 12 || load32(data) != chunk_id("FORM")) return false;
    const uint32_t type = load32(data + 8);
    if (type == chunk_id("ILBM"))
        pic.planar = true;
    else if (type != chunk_id("PBM "))
        return false;
    // Nothing is read past the end of the FORM: 8 bytes plus its length.
    const size_t size = static_cast<size_t>(std::min<uint64_t>(in_size, uint64_t{8} + load32(data + 4)));

    std::memcpy(pic.cmap, iff_cmap, sizeof pic.cmap);
    bool have_header = false;
    size_t pos = 12;
    while (pos <= size && size - pos >= 8) {
        const uint32_t id = load32(data + pos);
        const uint32_t len = load32(data + pos + 4);
        pos += 8;
        const size_t avail = size - pos;
        if (id == chunk_id("BMHD")) {
            if (len < 9 || avail < 9) return false;
            pic.width = load16(data + pos);
            pic.height = load16(data + pos + 2);
            pic.planes = data[pos + 8];
            have_header = true;
        } else if (id == chunk_id("CMAP")) {
            // A short colour map keeps the entries beyond it from earlier pictures.
            std::memcpy(pic.cmap, data + pos, std::min<uint64_t>({len, avail, sizeof pic.cmap}));
        } else if (id == chunk_id("BODY")) {
            if (!have_header) return false;
            pic.body = data + pos;
            pic.body_size = static_cast<size_t>(std::min<uint64_t>(len, avail));
            break;
        }
        const uint64_t step = short_steps ? ((len & 0xFFFFu) + 1) & 0xFFFEu : uint64_t{len} + (len & 1);
        if (step > avail) return false;
        pos += static_cast<size_t>(step);
    }
    if (pic.body == nullptr || pic.width == 0 || pic.height == 0) return false;
    if (pic.planar) {
        if (pic.planes == 0) return false;
        pic.plane_row_size = 2 * ((pic.width + 15u) / 16);
        if (pic.plane_row_size > PLANE_ROW_MAX) return false;
    }
    return uint64_t{pic.width} * pic.height <= dest_capacity;
}

// The colour map becomes the palette: 8-bit components to the VGA's 6 bits.
uint16_t finish(const Picture& pic) {
    std::memcpy(iff_cmap, pic.cmap, sizeof iff_cmap);
    for (size_t i = 0; i < 768; i++) iff_palette[i] = iff_cmap[i] >> 2;
    return 0xFFFF;
}

// Follows one ByteRun1 stream at body[pos] that must give exactly n bytes, writing them to
// out. A repeat run passing the end is cut there when cut_repeats is set
// (ILBM plane rows); any other run passing the end, or running out of input, fails.
bool unpack_checked(const uint8_t* body, size_t size, size_t& pos, uint8_t* out, size_t n, bool cut_repeats) {
    size_t done = 0;
    while (done < n) {
        if (pos >= size) return false;
        const int8_t control = static_cast<int8_t>(body[pos++]);
        if (control >= 0) {
            const size_t count = static_cast<size_t>(control) + 1;
            if (count > n - done || count > size - pos) return false;
            for (size_t k = 0; k < count; k++) out[done + k] = body[pos + k];
            pos += count;
            done += count;
        } else if (control != -128) {
            if (pos >= size) return false;
            const uint8_t value = body[pos++];
            size_t count = static_cast<size_t>(1 - control);
            if (count > n - done) {
                if (!cut_repeats) return false;
                count = n - done;
            }
            for (size_t k = 0; k < count; k++) out[done + k] = value;
            done += count;
        }
    }
    return true;
}

// What one control byte produces and takes with its data, by comparisons that the compiler
// turns into branches: predicted, they let the walk run ahead of its loads. A table, or
// arithmetic without branches, puts the loaded byte on the path from one control byte to
// the next, and measured about twice as slow.
constexpr size_t produces(uint32_t control) {
    return control < 0x80 ? control + 1 : control == 0x80 ? 0 : 257 - control;
}
constexpr size_t takes(uint32_t control) { return control < 0x80 ? control + 2 : control == 0x80 ? 1 : 2; }

// The counting half of unpack_checked: only the last packet of a stream can pass its end,
// so it alone is judged.
bool skip_stream(const uint8_t* body, size_t size, size_t& pos, size_t n, bool cut_repeats) {
    size_t done = 0;
    uint32_t control = 0;
    while (done < n) {
        if (pos >= size) return false;
        control = body[pos];
        done += produces(control);
        pos += takes(control);
    }
    return pos <= size && (done == n || (cut_repeats && control >= 0x80));
}

// The counting pass: true when the whole body decodes within the input and the picture.
bool body_complete(const Picture& pic) {
    size_t pos = 0;
    if (!pic.planar) return skip_stream(pic.body, pic.body_size, pos, size_t{pic.width} * pic.height, false);
    for (uint32_t y = 0; y < pic.height; y++)
        for (uint32_t p = 0; p < pic.planes; p++)
            if (!skip_stream(pic.body, pic.body_size, pos, pic.plane_row_size, true)) return false;
    return true;
}

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Unpacks one stream the counting pass has accepted. While both sides have room for
// OVERHANG bytes, a whole 128-byte packet and the bytes it reads behind its control byte
// (the plane-row buffers carry that room behind them: Roomy; a picture has it until its
// last OVERHANG bytes; the input until the BODY's last OVERHANG bytes), every packet
// stores 16 bytes, its literal bytes or its repeated byte, and a packet longer than that
// stores the rest of a whole 128. Bytes stored past a packet's end are overwritten by the
// packets after it, or land in a plane-row buffer's room. The last packets are copied
// byte-exact, a repeat run cut at the end of the stream.
template <bool Roomy>
const uint8_t* unpack(const uint8_t* s, const uint8_t* end, uint8_t* out, size_t n) {
    uint8_t* const stop = out + n;
    while (out < stop && static_cast<size_t>(end - s) >= OVERHANG &&
           (Roomy || static_cast<size_t>(stop - out) >= OVERHANG)) {
        const uint32_t control = s[0];
        const bool literal = control < 0x80;
        const uint64_t repeated = s[1] * uint64_t{0x0101010101010101};
        store64(out, literal ? load64(s + 1) : repeated);
        store64(out + 8, literal ? load64(s + 9) : repeated);
        const size_t count = produces(control);
        if (count > 16) {
            // Always up to 128: a fixed number of pieces costs less than a loop whose
            // length the processor would have to guess at every long packet.
            if (literal)
                for (size_t k = 16; k < 128; k += 16) std::memcpy(out + k, s + 1 + k, 16);
            else
                for (size_t k = 16; k < 128; k += 16) {
                    store64(out + k, repeated);
                    store64(out + k + 8, repeated);
                }
        }
        out += count;
        s += takes(control);
    }
    while (out < stop) {
        const int8_t control = static_cast<int8_t>(*s++);
        if (control >= 0) {
            const size_t count = static_cast<size_t>(control) + 1;
            std::memcpy(out, s, count);
            s += count;
            out += count;
        } else if (control != -128) {
            const size_t count = std::min(static_cast<size_t>(1 - control), static_cast<size_t>(stop - out));
            std::memset(out, *s++, count);
            out += count;
        }
    }
    return s;
}

// SPREAD[b] holds the eight bits of b as eight bytes of 0 or 1, the most significant bit
// in the first byte in memory: one plane byte becomes eight pixels with one store.
constexpr std::array<uint64_t, 256> SPREAD = [] {
    std::array<uint64_t, 256> t{};
    for (uint32_t b = 0; b < 256; b++)
        for (uint32_t k = 0; k < 8; k++)
            if (b >> (7 - k) & 1)
                t[b] |= uint64_t{1} << (std::endian::native == std::endian::little ? 8 * k : 8 * (7 - k));
    return t;
}();

// Merges the unpacked plane rows 0..P-1 into one row of width pixels.
template <int P>
void merge_planes(uint8_t* row, uint32_t width) {
    const uint32_t whole = width / 8;
    for (uint32_t i = 0; i < whole; i++) {
        uint64_t pixels = 0;
        for (int p = 0; p < P; p++) pixels |= SPREAD[plane_rows[p][i]] << p;
        std::memcpy(row + 8 * i, &pixels, 8);
    }
    if (const uint32_t rest = width % 8) {
        uint64_t pixels = 0;
        for (int p = 0; p < P; p++) pixels |= SPREAD[plane_rows[p][whole]] << p;
        std::memcpy(row + 8 * whole, &pixels, rest);
    }
}

using Merge = void (*)(uint8_t*, uint32_t);
constexpr Merge MERGE[9] = {nullptr,         merge_planes<1>, merge_planes<2>, merge_planes<3>, merge_planes<4>,
                            merge_planes<5>, merge_planes<6>, merge_planes<7>, merge_planes<8>};

void decode_fast(const Picture& pic, uint8_t* dest) {
    const uint8_t* s = pic.body;
    const uint8_t* end = pic.body + pic.body_size;
    if (!pic.planar) {
        unpack<false>(s, end, dest, size_t{pic.width} * pic.height);
        return;
    }
    // Planes from the ninth on are decoded and dropped: their bit lies outside the byte.
    const uint32_t used = std::min<uint32_t>(pic.planes, 8);
    const Merge merge = MERGE[used];
    for (uint32_t y = 0; y < pic.height; y++, dest += pic.width) {
        for (uint32_t p = 0; p < pic.planes; p++)
            s = unpack<true>(s, end, p < used ? plane_rows[p] : plane_row, pic.plane_row_size);
        merge(dest, pic.width);
    }
}

uint16_t decode(const uint8_t* picture, size_t in_size, uint8_t* dest, size_t dest_capacity, bool short_steps) {
    Picture pic;
    if (!read_picture(picture, in_size, dest_capacity, short_steps, pic) || !body_complete(pic)) return 0;
    decode_fast(pic, dest);
    return finish(pic);
}

}  // namespace

uint16_t DEC_IFF(const uint8_t* picture, uint8_t* dest) {
    // The caller vouches for the picture; its FORM length is the only bound there is.
    return decode(picture, SIZE_MAX, dest, SIZE_MAX, true);
}

uint16_t DEC_IFF(const uint8_t* picture, size_t in_size, uint8_t* dest, size_t dest_capacity) {
    return decode(picture, in_size, dest, dest_capacity, false);
}

uint16_t DEC_IFF_PLAIN(const uint8_t* picture, size_t in_size, uint8_t* dest, size_t dest_capacity) {
    Picture pic;
    if (!read_picture(picture, in_size, dest_capacity, false, pic)) return 0;
    size_t pos = 0;
    if (!pic.planar) {
        if (!unpack_checked(pic.body, pic.body_size, pos, dest, size_t{pic.width} * pic.height, false)) return 0;
        return finish(pic);
    }
    for (uint32_t y = 0; y < pic.height; y++) {
        uint8_t* row = dest + size_t{y} * pic.width;
        for (uint32_t x = 0; x < pic.width; x++) row[x] = 0;
        for (uint32_t p = 0; p < pic.planes; p++) {
            if (!unpack_checked(pic.body, pic.body_size, pos, plane_row, pic.plane_row_size, true)) return 0;
            if (p >= 8) continue;
            for (uint32_t x = 0; x < pic.width; x++)
                if (plane_row[x >> 3] >> (7 - (x & 7)) & 1) row[x] |= static_cast<uint8_t>(1u << p);
        }
    }
    return finish(pic);
}
