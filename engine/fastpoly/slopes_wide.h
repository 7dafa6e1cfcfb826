// slopes_wide.h — the bump-lit span eight pixels at a time over SSE2 lanes, the slope fetch left
// to a policy (lane by lane in SSE2, one gather in AVX2). Each kernel file includes it inside
// an unnamed namespace, so no instruction set's code leaks into another's; so it includes no
// library header of its own.

// Lane i: the 8.8 accumulator after i steps (the 16-bit lanes wrap as the accumulators do).
inline __m128i Lanes(uint16_t acc, uint16_t step) {
    const __m128i iota = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm_add_epi16(_mm_set1_epi16(int16_t(acc)), _mm_mullo_epi16(iota, _mm_set1_epi16(int16_t(step))));
}

inline __m128i Steps8(uint16_t step) { return _mm_set1_epi16(int16_t(uint16_t(step * 8u))); }

// Texel offsets: the row in the high byte, the column in the low byte.
inline __m128i Offsets(__m128i u, __m128i v) {
    return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF00))), _mm_srli_epi16(u, 8));
}

inline void Store8(uint8_t* p, __m128i px) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), px); }

// The first count (1..7) of the 8 bytes in px to p; the other bytes of the 8 from p are
// written back as they were.
inline void StorePart(uint8_t* p, __m128i px, int32_t count) {
    alignas(16) static constexpr uint8_t kLead[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLead + 8 - count));
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    Store8(p, _mm_or_si128(_mm_and_si128(m, px), _mm_andnot_si128(m, old)));
}

// Whole blocks of eight, then the rest as a part block where the frame has room for its 8
// bytes, else one pixel at a time.
template <class Fetch>
void SlopeBlocks(uint8_t* p, int32_t count, const int16_t* slope, uint16_t u, uint16_t v, uint16_t c, uint16_t su,
                 uint16_t sv, uint16_t sc, bool room) {
    __m128i u8 = Lanes(u, su), v8 = Lanes(v, sv), c8 = Lanes(c, sc);
    const __m128i du = Steps8(su), dv = Steps8(sv), dc = Steps8(sc), top = _mm_set1_epi8(int8_t(254));
    auto pixels = [&] {
        const __m128i s = _mm_add_epi16(Fetch::Slopes(slope, Offsets(u8, v8)), _mm_srli_epi16(c8, 8));
        return _mm_min_epu8(_mm_packus_epi16(s, s), top);
    };
    int32_t o = 0;
    for (; o + 8 <= count; o += 8) {
        Store8(p + o, pixels());
        u8 = _mm_add_epi16(u8, du), v8 = _mm_add_epi16(v8, dv), c8 = _mm_add_epi16(c8, dc);
    }
    if (o == count) return;
    if (room) return StorePart(p + o, pixels(), count - o);
    const uint32_t k = uint32_t(o);
    SlopePixelsPlain(p + o, count - o, slope, uint16_t(u + k * su), uint16_t(v + k * sv), uint16_t(c + k * sc), su, sv,
                     sc, false);
}
