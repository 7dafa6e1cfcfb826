// slopes_wide.h — the bump-lit span eight pixels at a time over SSE2 lanes, the slope fetch left
// to a policy (lane by lane in SSE2, one gather in AVX2). Each kernel file includes it inside
// an unnamed namespace, so no instruction set's code leaks into another's; so it includes no
// library header of its own.

// An accumulator's eight lanes (lane i: the value after i steps; the 16-bit lanes wrap as the
// accumulators do) and its step over a block of eight.
struct Lanes8 {
    __m128i at, step;
};

inline Lanes8 Lanes(uint16_t acc, uint16_t step) {
    const __m128i iota = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i s = _mm_set1_epi16(int16_t(step));
    return {_mm_add_epi16(_mm_set1_epi16(int16_t(acc)), _mm_mullo_epi16(iota, s)), _mm_slli_epi16(s, 3)};
}

// Texel offsets: the row in the high byte, the column in the low byte.
inline __m128i Offsets(__m128i u, __m128i v) {
    return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF00))), _mm_srli_epi16(u, 8));
}

inline void Store8(uint8_t* p, __m128i px) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), px); }

// The first count (1..8) of the 8 bytes in px to p; the other bytes of the 8 from p are
// written back as they were.
inline void StorePart(uint8_t* p, __m128i px, int32_t count) {
    alignas(16) static constexpr uint8_t kLead[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLead + 8 - count));
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    Store8(p, _mm_or_si128(_mm_and_si128(m, px), _mm_andnot_si128(m, old)));
}

// The three accumulators' lanes and the block of eight pixels they stand at.
template <class Fetch>
struct SlopeLanes {
    Lanes8 u, v, c;
    __m128i Pixels(const int16_t* slope) const {
        const __m128i s = _mm_add_epi16(Fetch::Slopes(slope, Offsets(u.at, v.at)), _mm_srli_epi16(c.at, 8));
        return _mm_min_epu8(_mm_packus_epi16(s, s), _mm_set1_epi8(int8_t(254)));
    }
    void Next() {
        u.at = _mm_add_epi16(u.at, u.step), v.at = _mm_add_epi16(v.at, v.step), c.at = _mm_add_epi16(c.at, c.step);
    }
};

// At the frame's end, where no byte past the span may be touched: whole blocks, then the rest
// one pixel at a time. Kept out of line, so the common form saves no registers for it.
template <class Fetch>
[[gnu::noinline]] void SlopeBlocksToEnd(uint8_t* p, int32_t count, const int16_t* slope, uint16_t u, uint16_t v,
                                        uint16_t c, uint16_t su, uint16_t sv, uint16_t sc) {
    SlopeLanes<Fetch> w{Lanes(u, su), Lanes(v, sv), Lanes(c, sc)};
    int32_t o = 0;
    for (; o + 8 <= count; o += 8, w.Next()) Store8(p + o, w.Pixels(slope));
    const uint32_t k = uint32_t(o);
    if (o < count)
        SlopePixelsPlain(p + o, count - o, slope, uint16_t(u + k * su), uint16_t(v + k * sv), uint16_t(c + k * sc), su,
                         sv, sc, false);
}

// Blocks of eight while more than eight pixels are left, then the last one to eight through the
// byte mask, the frame having room for its 8 bytes. Short spans are the most: a span of up to
// eight is one block with no loop at all.
template <class Fetch, class W>
[[gnu::always_inline]] inline void SlopeBlocksWithRoom(uint8_t* p, int32_t count, const int16_t* slope, W w) {
    for (; count > 8; count -= 8, p += 8, w.Next()) Store8(p, w.Pixels(slope));
    StorePart(p, w.Pixels(slope), count);
}

template <class Fetch>
void SlopeBlocks(uint8_t* p, int32_t count, const int16_t* slope, uint16_t u, uint16_t v, uint16_t c, uint16_t su,
                 uint16_t sv, uint16_t sc, bool room) {
    if (!room) return SlopeBlocksToEnd<Fetch>(p, count, slope, u, v, c, su, sv, sc);
    SlopeBlocksWithRoom<Fetch>(p, count, slope, SlopeLanes<Fetch>{Lanes(u, su), Lanes(v, sv), Lanes(c, sc)});
}

// The accumulators as a row's lanes hold them: u and v as (u, v) pairs, four pixels a register
// (lo: pixels 0-3 of the block, hi: 4-7), so that one shuffle spreads each of start and steps and
// the texel offsets are one pack of the pairs' high bytes; the shade in eight lanes of its own.
template <class Fetch>
struct SlopePairs {
    __m128i lo, hi, block;  // block: the pairs' step over eight pixels
    Lanes8 c;
    SlopePairs(__m128i start, __m128i steps) {
        const __m128i step = _mm_shuffle_epi32(steps, 0);
        lo = _mm_add_epi16(_mm_shuffle_epi32(start, 0), _mm_mullo_epi16(step, _mm_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3)));
        hi = _mm_add_epi16(lo, _mm_slli_epi16(step, 2));
        block = _mm_slli_epi16(step, 3);
        const __m128i iota = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i a = _mm_shufflelo_epi16(start, 0xAA), s = _mm_shufflelo_epi16(steps, 0xAA);
        const __m128i s8 = _mm_unpacklo_epi64(s, s);
        c = {_mm_add_epi16(_mm_unpacklo_epi64(a, a), _mm_mullo_epi16(iota, s8)), _mm_slli_epi16(s8, 3)};
    }
    __m128i Pixels(const int16_t* slope) const {
        const __m128i off = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
        const __m128i s = _mm_add_epi16(Fetch::Slopes(slope, off), _mm_srli_epi16(c.at, 8));
        return _mm_min_epu8(_mm_packus_epi16(s, s), _mm_set1_epi8(int8_t(254)));
    }
    void Next() { lo = _mm_add_epi16(lo, block), hi = _mm_add_epi16(hi, block), c.at = _mm_add_epi16(c.at, c.step); }
};

// The same from the span's lanes (u, v and the shade in lanes 0, 1 and 2 of start and of steps),
// without going through scalars.
template <class Fetch>
[[gnu::always_inline]] inline void SlopeRowBlocks(uint8_t* p, int32_t count, const int16_t* slope, __m128i start,
                                                  __m128i steps, bool room) {
    if (!room)
        return SlopeBlocksToEnd<Fetch>(p, count, slope, uint16_t(_mm_extract_epi16(start, 0)),
                                       uint16_t(_mm_extract_epi16(start, 1)), uint16_t(_mm_extract_epi16(start, 2)),
                                       uint16_t(_mm_extract_epi16(steps, 0)), uint16_t(_mm_extract_epi16(steps, 1)),
                                       uint16_t(_mm_extract_epi16(steps, 2)));
    SlopeBlocksWithRoom<Fetch>(p, count, slope, SlopePairs<Fetch>(start, steps));
}

// A block's eight texel offsets, one by one. On x86-64 they leave the vector register in two 64-bit
// moves and are split in general registers: eight vector-to-general extractions cost more than the
// shifts.
#if defined(__x86_64__)
struct BlockOffsets {
    uint64_t lo, hi;
    explicit BlockOffsets(__m128i off)
        : lo(uint64_t(_mm_cvtsi128_si64(off))), hi(uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(off, off)))) {}
    template <int32_t i>
    uint32_t At() const {
        return uint32_t((i < 4 ? lo : hi) >> (16 * (i % 4)) & 0xFFFF);
    }
};
#else
struct BlockOffsets {
    __m128i off;
    explicit BlockOffsets(__m128i o) : off(o) {}
    template <int32_t i>
    uint32_t At() const {
        return uint32_t(_mm_extract_epi16(off, i));
    }
};
#endif

// The slopes fetched lane by lane, each value inserted straight from the table: two chains of four
// insertions each, joined, half the wait of one chain of eight.
struct LaneFetch {
    static __m128i Slopes(const int16_t* slope, __m128i off) {
        const BlockOffsets o(off);
        __m128i a = _mm_cvtsi32_si128(uint16_t(slope[o.At<0>()]));
        __m128i b = _mm_cvtsi32_si128(uint16_t(slope[o.At<4>()]));
        a = _mm_insert_epi16(a, slope[o.At<1>()], 1);
        b = _mm_insert_epi16(b, slope[o.At<5>()], 1);
        a = _mm_insert_epi16(a, slope[o.At<2>()], 2);
        b = _mm_insert_epi16(b, slope[o.At<6>()], 2);
        a = _mm_insert_epi16(a, slope[o.At<3>()], 3);
        b = _mm_insert_epi16(b, slope[o.At<7>()], 3);
        return _mm_unpacklo_epi64(a, b);
    }
};
