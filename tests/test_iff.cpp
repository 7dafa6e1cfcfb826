// test_iff.cpp — the IFF picture decoder: worked pictures, refusals, real ppmtoilbm files, fast against plain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/general/general.h"
#include "engine/general/general_internal.h"
#include "engine/system/system.h"
#include "support/iff_encode.h"

using iff_test::Bytes;
using iff_test::Chunk;

namespace {

constexpr uint8_t DEST_FILL = 0x77;

// A palette that no decode produces (components above 63), to see whether it was touched.
void mark_palette() {
    for (int i = 0; i < 768; i++) iff_palette[i] = static_cast<uint8_t>(0xC0 | (i & 0x3F));
}

bool palette_marked() {
    for (int i = 0; i < 768; i++)
        if (iff_palette[i] != (0xC0 | (i & 0x3F))) return false;
    return true;
}

Bytes ramp_cmap(int offset) {
    Bytes rgb(768);
    for (int i = 0; i < 768; i++) rgb[i] = static_cast<uint8_t>(i * 7 + offset);
    return rgb;
}

// The picture in a heap block of exactly its size, so that any read past it is caught.
struct Exact {
    std::unique_ptr<uint8_t[]> data;
    size_t size;
    explicit Exact(const Bytes& b, size_t n) : data(new uint8_t[n ? n : 1]), size(n) {
        std::memcpy(data.get(), b.data(), n);
    }
};

uint16_t decode_bounded(const Bytes& file, std::vector<uint8_t>& dest) {
    Exact in(file, file.size());
    return DEC_IFF(in.data.get(), in.size, dest.data(), dest.size());
}

Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

}  // namespace

TEST(IffDecoder, OnlyFormsOfIlbmOrPbmAreDecoded) {
    const uint8_t px[4] = {1, 2, 3, 4};
    const Bytes good = iff_test::pbm_file(px, 2, 2, ramp_cmap(0));
    const char* types[] = {"ILBX", "ilbm", "PBM\0", "pbm ", "ACBM", "8SVX"};
    std::vector<Bytes> inputs;
    for (const char* t : types) {
        Bytes b = good;
        std::memcpy(b.data() + 8, t, 4);
        inputs.push_back(b);
    }
    for (const char* f : {"FORX", "form", "LIST", "CAT "}) {
        Bytes b = good;
        std::memcpy(b.data(), f, 4);
        inputs.push_back(b);
    }
    for (const Bytes& in : inputs) {
        mark_palette();
        std::vector<uint8_t> dest(4, DEST_FILL);
        Bytes padded = in;
        padded.resize(in.size() + 800);
        EXPECT_EQ(DEC_IFF(padded.data(), dest.data()), 0) << std::string(in.begin(), in.begin() + 12);
        EXPECT_EQ(decode_bounded(in, dest), 0);
        EXPECT_TRUE(palette_marked());
        EXPECT_EQ(dest, std::vector<uint8_t>(4, DEST_FILL));
    }
    std::vector<uint8_t> dest(4);
    EXPECT_EQ(decode_bounded(good, dest), 0xFFFF);
    EXPECT_EQ(dest, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// An odd chunk of 5 bytes is followed by one pad byte: the next id starts 6 bytes after
// its data. The CMAP behind it proves the walk found it there.
TEST(IffDecoder, OddLengthChunkIsFollowedByOnePadByte) {
    Bytes rgb(768, 0);
    rgb[0] = 255;
    rgb[1] = 4;
    rgb[2] = 3;
    const Bytes file = iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(3, 1, 8)},
                                               {"ANNO", {'h', 'e', 'l', 'l', 'o'}},
                                               {"CMAP", rgb},
                                               {"BODY", {2, 9, 8, 7}}});
    ASSERT_EQ(file[12 + 28 + 8 + 5], 0);  // the pad byte
    ASSERT_EQ(std::string(file.begin() + 12 + 28 + 8 + 6, file.begin() + 12 + 28 + 8 + 10), "CMAP");
    std::vector<uint8_t> dest(3);
    ASSERT_EQ(decode_bounded(file, dest), 0xFFFF);
    EXPECT_EQ(dest, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(iff_palette[0], 63);
    EXPECT_EQ(iff_palette[1], 1);
    EXPECT_EQ(iff_palette[2], 0);
    Bytes padded = file;
    padded.resize(file.size() + 800);
    std::fill(dest.begin(), dest.end(), 0);
    mark_palette();
    ASSERT_EQ(DEC_IFF(padded.data(), dest.data()), 0xFFFF);
    EXPECT_EQ(dest, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(iff_palette[0], 63);
}

TEST(IffDecoder, PaletteComponentsLoseTheirTwoLowBits) {
    const struct {
        uint8_t in, out;
    } table[] = {{255, 63}, {4, 1}, {3, 0}, {0, 0}, {128, 32}, {252, 63}, {251, 62}, {7, 1}};
    Bytes rgb(768);
    for (int i = 0; i < 768; i++) rgb[i] = table[i % 8].in;
    const uint8_t px[1] = {0};
    std::vector<uint8_t> dest(1);
    ASSERT_EQ(decode_bounded(iff_test::ilbm_file(px, 1, 1, 1, rgb), dest), 0xFFFF);
    for (int i = 0; i < 768; i++) ASSERT_EQ(iff_palette[i], table[i % 8].out) << i;
}

// 320x200, 8 planes, bodies as literal plane rows of 40 bytes: one pixel has the bits of
// planes 0 and 2 set.
TEST(IffDecoder, EightPlanePixelWithPlanesZeroAndTwoIsFive) {
    const int px = 123, py = 77;
    Bytes body;
    for (int y = 0; y < 200; y++)
        for (int p = 0; p < 8; p++) {
            body.push_back(39);
            for (int b = 0; b < 40; b++)
                body.push_back(y == py && (p == 0 || p == 2) && b == px / 8 ? 0x80 >> (px % 8) : 0);
        }
    const Bytes file = iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(320, 200, 8)}, {"BODY", body}});
    std::vector<uint8_t> dest(64000, DEST_FILL);
    ASSERT_EQ(decode_bounded(file, dest), 0xFFFF);
    for (int i = 0; i < 64000; i++) ASSERT_EQ(dest[i], i == py * 320 + px ? 5 : 0) << i;
}

// Width 8: plane rows of 2 bytes; the second byte is padding and must not show.
TEST(IffDecoder, WidthEightUsesOnlyTheFirstByteOfEachPlaneRow) {
    const Bytes body = {1, 0xA5, 0xFF, 1, 0x0F, 0xFF,   // row 0: planes 0, 1
                        1, 0x00, 0xFF, 1, 0x80, 0xFF};  // row 1
    const Bytes file = iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(8, 2, 2)}, {"BODY", body}});
    const std::vector<uint8_t> want = {1, 0, 1, 0, 2, 3, 2, 3, 2, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> dest(16, DEST_FILL);
    ASSERT_EQ(decode_bounded(file, dest), 0xFFFF);
    EXPECT_EQ(dest, want);
    std::fill(dest.begin(), dest.end(), DEST_FILL);
    ASSERT_EQ(DEC_IFF_PLAIN(file.data(), file.size(), dest.data(), dest.size()), 0xFFFF);
    EXPECT_EQ(dest, want);
}

TEST(IffDecoder, ControlByte80ProducesNothing) {
    const Bytes file = iff_test::form(
        "PBM ", {{"BMHD", iff_test::bmhd(5, 1, 8)}, {"BODY", {0x80, 1, 'a', 'b', 0x80, 0x80, 0xFE, 'c'}}});
    std::vector<uint8_t> dest(5);
    ASSERT_EQ(decode_bounded(file, dest), 0xFFFF);
    EXPECT_EQ(std::string(dest.begin(), dest.end()), "abccc");
}

// A plane row of 8 bytes: 4 literal bytes, then a run of 10 copies of which only 4 fit;
// the next plane row starts at the byte after the run.
TEST(IffDecoder, RepeatRunIsCutAtTheEndOfItsPlaneRow) {
    const Bytes body = {3, 0x01, 0x02, 0x03, 0x04, 0xF7, 0xFF,  // row 0
                        7, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    const Bytes file = iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(64, 2, 1)}, {"BODY", body}});
    std::vector<uint8_t> dest(128, DEST_FILL), plain(128, DEST_FILL);
    ASSERT_EQ(decode_bounded(file, dest), 0xFFFF);
    ASSERT_EQ(DEC_IFF_PLAIN(file.data(), file.size(), plain.data(), plain.size()), 0xFFFF);
    EXPECT_EQ(dest, plain);
    const uint8_t bytes[16] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    for (int i = 0; i < 128; i++) ASSERT_EQ(dest[i], bytes[i / 8] >> (7 - i % 8) & 1) << i;
}

// A later CMAP of two entries replaces only those; a picture without CMAP keeps the map.
TEST(IffDecoder, ShortColourMapCopiesOnlyAsFarAsItGoes) {
    const uint8_t px[1] = {0};
    std::vector<uint8_t> dest(1);
    const Bytes full = ramp_cmap(3);
    ASSERT_EQ(decode_bounded(iff_test::pbm_file(px, 1, 1, full), dest), 0xFFFF);
    const Bytes two = {252, 248, 244, 8, 12, 16};
    ASSERT_EQ(decode_bounded(iff_test::pbm_file(px, 1, 1, two), dest), 0xFFFF);
    for (int i = 0; i < 768; i++) ASSERT_EQ(iff_palette[i], (i < 6 ? two[i] : full[i]) >> 2) << i;
    mark_palette();
    ASSERT_EQ(decode_bounded(iff_test::pbm_file(px, 1, 1, {}), dest), 0xFFFF);
    for (int i = 0; i < 768; i++) ASSERT_EQ(iff_palette[i], (i < 6 ? two[i] : full[i]) >> 2) << i;
}

TEST(IffDecoder, BmhdAndCmapInEitherOrderWithOtherChunksBetween) {
    const uint8_t px[6] = {1, 2, 3, 3, 2, 1};
    const Bytes rgb = ramp_cmap(1);
    const Bytes file = iff_test::form("ILBM", {{"CMAP", rgb},
                                               {"DPPS", Bytes(7, 0xEE)},
                                               {"BMHD", iff_test::bmhd(3, 2, 2)},
                                               {"CRNG", Bytes(8, 0x42)},
                                               {"BODY", iff_test::ilbm_body(px, 3, 2, 2)},
                                               {"CMAP", Bytes(768, 0)}});
    std::vector<uint8_t> dest(6);
    ASSERT_EQ(decode_bounded(file, dest), 0xFFFF);
    EXPECT_EQ(dest, std::vector<uint8_t>(px, px + 6));
    for (int i = 0; i < 768; i++) ASSERT_EQ(iff_palette[i], rgb[i] >> 2) << i;
}

// Every refusal leaves iff_palette, the colour map and the destination as they were.
TEST(IffDecoder, BoundedFormRefusesWhatItCannotDecode) {
    const uint8_t px[4] = {1, 2, 3, 0};
    const Bytes bm = iff_test::bmhd(2, 2, 2);
    const Bytes ilbm_ok = iff_test::ilbm_body(px, 2, 2, 2);
    const Bytes rgb = ramp_cmap(5);
    Bytes over_form = iff_test::ilbm_file(px, 2, 2, 2, rgb);
    const Bytes form_len = be32(static_cast<uint32_t>(over_form.size() - 8 - 2));
    std::copy(form_len.begin(), form_len.end(), over_form.begin() + 4);
    // An ANNO chunk that claims more bytes than there are, with a whole BODY behind it.
    Bytes long_chunk =
        iff_test::form("ILBM", {{"BMHD", bm}, {"CMAP", rgb}, {"ANNO", Bytes(4, 'x')}, {"BODY", ilbm_ok}});
    const Bytes huge = be32(0x7FFFFFF0);
    std::copy(huge.begin(), huge.end(), long_chunk.begin() + 12 + 28 + 8 + 768 + 4);
    struct Case {
        const char* what;
        Bytes file;
        size_t capacity;
    };
    const Case cases[] = {
        {"no BODY", iff_test::form("ILBM", {{"BMHD", bm}, {"CMAP", rgb}}), 4},
        {"BODY before BMHD", iff_test::form("ILBM", {{"CMAP", rgb}, {"BODY", ilbm_ok}, {"BMHD", bm}}), 4},
        {"width 0", iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(0, 2, 8)}, {"CMAP", rgb}, {"BODY", {0, 0}}}), 4},
        {"height 0", iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(2, 0, 8)}, {"CMAP", rgb}, {"BODY", {0, 0}}}), 4},
        {"no planes", iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(2, 2, 0)}, {"CMAP", rgb}, {"BODY", ilbm_ok}}), 4},
        {"short BMHD",
         iff_test::form("ILBM", {{"BMHD", Bytes(bm.begin(), bm.begin() + 8)}, {"CMAP", rgb}, {"BODY", ilbm_ok}}), 4},
        {"literal run past the plane row",
         iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(2, 1, 1)}, {"CMAP", rgb}, {"BODY", {2, 0, 0, 0}}}), 4},
        {"literal run past the input",
         iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(16, 1, 1)}, {"CMAP", rgb}, {"BODY", {1, 0xFF}}}), 16},
        {"repeat without its byte",
         iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(16, 1, 1)}, {"CMAP", rgb}, {"BODY", {0xFF}}}), 16},
        {"body ends early",
         iff_test::form("ILBM", {{"BMHD", bm}, {"CMAP", rgb}, {"BODY", Bytes(ilbm_ok.begin(), ilbm_ok.end() - 2)}}), 4},
        {"PBM stream short",
         iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(2, 2, 8)}, {"CMAP", rgb}, {"BODY", {2, 1, 2, 3}}}), 4},
        {"PBM literal past the picture",
         iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(2, 2, 8)}, {"CMAP", rgb}, {"BODY", {4, 1, 2, 3, 4, 5}}}), 8},
        {"PBM repeat past the picture",
         iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(2, 2, 8)}, {"CMAP", rgb}, {"BODY", {0xFC, 1}}}), 8},
        {"plane row over 2048 bytes",
         iff_test::form("ILBM",
                        {{"BMHD", iff_test::bmhd(16385, 1, 1)},
                         {"CMAP", rgb},
                         {"BODY", {0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0,
                                   0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0}}}),
         16385},
        {"picture larger than the destination", iff_test::ilbm_file(px, 2, 2, 2, rgb), 3},
        {"BODY past the end of the FORM", over_form, 4},
        {"chunk longer than the FORM", long_chunk, 4},
    };
    const Bytes earlier = ramp_cmap(1);
    std::vector<uint8_t> first(4);
    ASSERT_EQ(decode_bounded(iff_test::ilbm_file(px, 2, 2, 2, earlier), first), 0xFFFF);
    for (const Case& c : cases) {
        mark_palette();
        std::vector<uint8_t> dest(c.capacity, DEST_FILL);
        EXPECT_EQ(decode_bounded(c.file, dest), 0) << c.what;
        EXPECT_TRUE(palette_marked()) << c.what;
        EXPECT_EQ(dest, std::vector<uint8_t>(c.capacity, DEST_FILL)) << c.what;
        EXPECT_EQ(DEC_IFF_PLAIN(c.file.data(), c.file.size(), dest.data(), dest.size()), 0) << c.what;
        EXPECT_TRUE(palette_marked()) << c.what;
    }
    // None of the refused colour maps was taken: a picture without CMAP shows the earlier one.
    std::vector<uint8_t> dest(4);
    ASSERT_EQ(decode_bounded(iff_test::form("ILBM", {{"BMHD", bm}, {"BODY", ilbm_ok}}), dest), 0xFFFF);
    for (int i = 0; i < 768; i++) ASSERT_EQ(iff_palette[i], earlier[i] >> 2) << i;
}

TEST(IffDecoder, LimitsThemselvesAreAccepted) {
    // Widest plane row: 16,384 pixels in 2048 bytes; destination of exactly the picture's size.
    const Bytes body = {0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF,
                        0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF};
    const Bytes file = iff_test::form("ILBM", {{"BMHD", iff_test::bmhd(16384, 1, 1)}, {"BODY", body}});
    std::vector<uint8_t> dest(16384);
    ASSERT_EQ(decode_bounded(file, dest), 0xFFFF);
    EXPECT_EQ(dest, std::vector<uint8_t>(16384, 1));
    dest.assign(16383, 0);
    EXPECT_EQ(decode_bounded(file, dest), 0);
}

// Every prefix of a picture, in a block of exactly its length, is refused without a read
// past it; so is every prefix handed over with its FORM length cut to match.
TEST(IffDecoder, EveryTruncatedPictureIsRefused) {
    std::mt19937 rng(7);
    std::vector<uint8_t> px(13 * 5);
    for (auto& p : px) p = static_cast<uint8_t>(rng() % 32);
    for (const Bytes& file : {iff_test::ilbm_file(px.data(), 13, 5, 5, ramp_cmap(0), &rng),
                              iff_test::pbm_file(px.data(), 13, 5, ramp_cmap(0), &rng)}) {
        std::vector<uint8_t> dest(px.size());
        for (size_t n = 0; n < file.size(); n++) {
            Exact in(file, n);
            EXPECT_EQ(DEC_IFF(in.data.get(), n, dest.data(), dest.size()), 0) << n;
            EXPECT_EQ(DEC_IFF_PLAIN(in.data.get(), n, dest.data(), dest.size()), 0) << n;
            if (n >= 12) {
                Bytes cut(file.begin(), file.begin() + n);
                const Bytes len = be32(static_cast<uint32_t>(n - 8));
                std::copy(len.begin(), len.end(), cut.begin() + 4);
                Exact form(cut, n);
                EXPECT_EQ(DEC_IFF(form.data.get(), dest.data()), 0) << n;
            }
        }
        EXPECT_EQ(decode_bounded(file, dest), 0xFFFF);
        EXPECT_EQ(dest, px);
    }
}

// Random pictures with every kind of packet: the fast decoder, its two-address form and
// the plain decoder all give the encoder's pixels (planes past the eighth add nothing).
TEST(IffDecoder, FastAndPlainAgreeOnRandomPictures) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 400; round++) {
        const uint16_t w = static_cast<uint16_t>(1 + rng() % (round % 10 == 0 ? 700 : 70));
        const uint16_t h = static_cast<uint16_t>(1 + rng() % 12);
        const bool planar = rng() % 4 != 0;
        const int planes = planar ? static_cast<int>(1 + rng() % 10) : 8;
        std::vector<uint8_t> px(size_t{w} * h);
        // Every third picture has long runs, so that 128-byte packets turn up too.
        const uint32_t change = round % 3 == 0 ? 150 : 3;
        uint8_t v = 0;
        for (auto& p : px) {
            if (rng() % change == 0) v = static_cast<uint8_t>(rng());
            p = v;
        }
        Bytes rgb(3 * (1 + rng() % 256));
        for (auto& c : rgb) c = static_cast<uint8_t>(rng());
        const Bytes file = planar ? iff_test::ilbm_file(px.data(), w, h, planes, rgb, &rng)
                                  : iff_test::pbm_file(px.data(), w, h, rgb, &rng);
        const uint8_t mask = static_cast<uint8_t>(planes >= 8 ? 0xFF : (1 << planes) - 1);
        std::vector<uint8_t> want = px;
        for (auto& p : want) p &= mask;

        std::vector<uint8_t> fast(px.size(), DEST_FILL), two(px.size(), DEST_FILL), plain(px.size(), DEST_FILL);
        ASSERT_EQ(DEC_IFF_PLAIN(file.data(), file.size(), plain.data(), plain.size()), 0xFFFF) << round;
        const std::vector<uint8_t> palette_plain(iff_palette, iff_palette + 768);
        ASSERT_EQ(decode_bounded(file, fast), 0xFFFF) << round;
        const std::vector<uint8_t> palette_fast(iff_palette, iff_palette + 768);
        Bytes padded = file;
        padded.resize(file.size() + 768);
        ASSERT_EQ(DEC_IFF(padded.data(), two.data()), 0xFFFF) << round;
        ASSERT_EQ(plain, want) << round << " " << w << "x" << h << " planes " << planes;
        ASSERT_EQ(fast, want) << round << " " << w << "x" << h << " planes " << planes;
        ASSERT_EQ(two, want) << round;
        ASSERT_EQ(palette_fast, palette_plain) << round;
        ASSERT_EQ(std::vector<uint8_t>(iff_palette, iff_palette + 768), palette_plain) << round;
        for (size_t i = 0; i < rgb.size(); i++) ASSERT_EQ(iff_palette[i], rgb[i] >> 2) << round;
    }
}

namespace {

struct Verdicts {
    int accepted = 0, refused = 0;
};

// Decodes a possibly damaged file with the fast and the plain decoder into destinations of
// the given capacity: the same verdict; on acceptance the same pixels and palette, on
// refusal a destination left as it was.
void decoders_agree(const Bytes& file, size_t capacity, Verdicts& verdicts) {
    std::vector<uint8_t> fast(capacity, DEST_FILL), plain(capacity, DEST_FILL);
    mark_palette();
    const uint16_t a = decode_bounded(file, fast);
    const std::vector<uint8_t> palette_fast(iff_palette, iff_palette + 768);
    mark_palette();
    const uint16_t b = DEC_IFF_PLAIN(file.data(), file.size(), plain.data(), plain.size());
    ASSERT_EQ(a, b);
    if (a == 0) {
        verdicts.refused++;
        ASSERT_EQ(fast, std::vector<uint8_t>(capacity, DEST_FILL));
        return;
    }
    verdicts.accepted++;
    ASSERT_EQ(fast, plain);
    ASSERT_EQ(palette_fast, std::vector<uint8_t>(iff_palette, iff_palette + 768));
}

}  // namespace

// Damaged pictures: the fast and plain decoders accept and refuse the same ones, and agree
// on what they accept.
TEST(IffDecoder, FastAndPlainAgreeOnDamagedPictures) {
    std::mt19937 rng(99);
    Verdicts verdicts;
    for (int round = 0; round < 3000; round++) {
        const uint16_t w = static_cast<uint16_t>(1 + rng() % 40), h = static_cast<uint16_t>(1 + rng() % 6);
        const bool planar = rng() % 3 != 0;
        std::vector<uint8_t> px(size_t{w} * h);
        for (auto& p : px) p = static_cast<uint8_t>(rng() % 4 ? px[0] : rng());
        Bytes file = planar
                         ? iff_test::ilbm_file(px.data(), w, h, static_cast<int>(1 + rng() % 9), ramp_cmap(round), &rng)
                         : iff_test::pbm_file(px.data(), w, h, ramp_cmap(round), &rng);
        const int hits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < hits; k++) {
            const size_t at = 12 + rng() % (file.size() - 12);
            file[at] = rng() % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(file[at] ^ (1u << (rng() % 8)));
        }
        ASSERT_NO_FATAL_FAILURE(decoders_agree(file, px.size() + rng() % 64, verdicts)) << round;
    }
    EXPECT_GT(verdicts.accepted, 300);
    EXPECT_GT(verdicts.refused, 300);
}

namespace {

std::string temp_dir() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("iff_netpbm_" + std::to_string(::getpid()) + "_" +
                                                  testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir.string();
}

void write_ppm(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

Bytes read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Files from netpbm's ppmtoilbm, given a colour map of 2^planes colours and a picture of
// those colours: the decoder returns the map's indices and colours.
TEST(IffDecoder, PicturesWrittenByPpmtoilbmDecodeToTheEncodersIndices) {
    const std::string dir = temp_dir();
    std::mt19937 rng(5);
    const struct {
        int w, h;
    } sizes[] = {{1, 3}, {7, 2}, {8, 3}, {15, 2}, {16, 2}, {17, 3}, {33, 2}, {100, 3}, {320, 200}};
    int decoded = 0;
    for (int planes = 1; planes <= 8; planes++) {
        const int colours = 1 << planes;
        // Distinct colours whose 6-bit forms differ too.
        std::vector<uint8_t> map(3 * colours);
        for (int i = 0; i < colours; i++) {
            map[3 * i] = static_cast<uint8_t>((i & 0x3F) << 2 | 3);
            map[3 * i + 1] = static_cast<uint8_t>((i >> 6) << 6 | (rng() % 64));
            map[3 * i + 2] = static_cast<uint8_t>(rng());
        }
        write_ppm(dir + "/map.ppm", colours, 1, map);
        for (const auto& s : sizes) {
            if (s.w == 320 && planes != 8 && planes != 3) continue;
            std::vector<uint8_t> idx(size_t(s.w) * s.h), rgb;
            int v = 0;
            for (auto& p : idx) {
                if (rng() % 4 == 0) v = static_cast<int>(rng() % colours);
                p = static_cast<uint8_t>(v);
            }
            for (uint8_t p : idx) rgb.insert(rgb.end(), map.begin() + 3 * p, map.begin() + 3 * p + 3);
            write_ppm(dir + "/pic.ppm", s.w, s.h, rgb);
            const std::string cmd = "ppmtoilbm -quiet -maxplanes 8 -compress -map " + dir + "/map.ppm " + dir +
                                    "/pic.ppm > " + dir + "/pic.iff";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << "netpbm's ppmtoilbm is needed: " << cmd;
            const Bytes file = read_all(dir + "/pic.iff");
            ASSERT_GT(file.size(), 48u);
            ASSERT_EQ(file[8 + 4 + 8 + 8], planes) << "ppmtoilbm chose another plane count";
            ASSERT_EQ(file[8 + 4 + 8 + 10], 1) << "ppmtoilbm did not compress";
            std::vector<uint8_t> dest(idx.size(), DEST_FILL);
            mark_palette();
            ASSERT_EQ(decode_bounded(file, dest), 0xFFFF) << s.w << "x" << s.h << " planes " << planes;
            ASSERT_EQ(dest, idx) << s.w << "x" << s.h << " planes " << planes;
            for (int i = 0; i < 3 * colours; i++) ASSERT_EQ(iff_palette[i], map[i] >> 2) << i;
            Bytes padded = file;
            padded.resize(file.size() + 768);
            std::fill(dest.begin(), dest.end(), DEST_FILL);
            ASSERT_EQ(DEC_IFF(padded.data(), dest.data()), 0xFFFF);
            ASSERT_EQ(dest, idx);
            decoded++;
        }
    }
    EXPECT_EQ(decoded, 8 * 8 + 2);
    std::filesystem::remove_all(dir);
}

// The bounded form steps over a chunk of more than 64 KB by its whole length.
TEST(IffDecoder, BoundedFormStepsOverLargeChunksWhole) {
    const uint8_t px[6] = {5, 4, 3, 2, 1, 0};
    Bytes big(70001, 0);
    // Inside the large chunk, where a walk by the low 16 bits would land, lies a decoy BMHD.
    const Bytes decoy = iff_test::form("PBM ", {{"BMHD", iff_test::bmhd(1, 1, 8)}, {"BODY", {0, 9}}});
    std::copy(decoy.begin() + 12, decoy.end(), big.begin() + ((70001 + 1) & 0xFFFF & ~1));
    const Bytes file = iff_test::form(
        "PBM ", {{"BMHD", iff_test::bmhd(3, 2, 8)}, {"ANNO", big}, {"BODY", iff_test::pbm_body(px, 3, 2)}});
    std::vector<uint8_t> dest(6);
    ASSERT_EQ(decode_bounded(file, dest), 0xFFFF);
    EXPECT_EQ(dest, std::vector<uint8_t>(px, px + 6));
}

// Bodies of random packets, every control byte equally likely (long literals and repeats,
// 0x80 no-ops), so that the fast decoder's 16-byte pieces meet every kind of packet in the
// middle of a picture and at its last bytes; a chunk after the BODY gives the input room
// behind it in some rounds and none in others. A PBM picture one row high is as wide as
// the packets make it.
TEST(IffDecoder, FastAndPlainAgreeOnStreamsOfEveryPacket) {
    std::mt19937 rng(31337);
    for (int round = 0; round < 300; round++) {
        Bytes body;
        size_t total = 0;
        const int packets = 1 + static_cast<int>(rng() % 600);
        for (int k = 0; k < packets && total < 65535 - 128; k++) {
            const uint8_t control = static_cast<uint8_t>(rng());
            body.push_back(control);
            const size_t count = control < 0x80 ? control + 1u : control == 0x80 ? 0 : 257u - control;
            for (size_t i = 0; i < (control < 0x80 ? count : control == 0x80 ? 0 : 1); i++)
                body.push_back(static_cast<uint8_t>(rng()));
            total += count;
        }
        if (total == 0) continue;
        std::vector<Chunk> chunks = {{"BMHD", iff_test::bmhd(static_cast<uint16_t>(total), 1, 8)}, {"BODY", body}};
        if (round % 2) chunks.push_back({"ANNO", Bytes(rng() % 300, 0x55)});
        const Bytes file = iff_test::form("PBM ", chunks);
        std::vector<uint8_t> fast(total, DEST_FILL), plain(total, 0x11);
        ASSERT_EQ(DEC_IFF_PLAIN(file.data(), file.size(), plain.data(), plain.size()), 0xFFFF) << round;
        ASSERT_EQ(decode_bounded(file, fast), 0xFFFF) << round;
        ASSERT_EQ(fast, plain) << round << " " << packets << " packets, " << total << " bytes";
    }
}

// Damaged pictures large enough that most of their body goes through the fast decoder's
// 16-byte pieces: the same verdicts as the plain decoder, the same pixels when accepted, and
// a destination left as it was when refused.
TEST(IffDecoder, FastAndPlainAgreeOnLargeDamagedPictures) {
    std::mt19937 rng(4242);
    Verdicts verdicts;
    for (int round = 0; round < 300; round++) {
        const uint16_t w = static_cast<uint16_t>(100 + rng() % 300), h = static_cast<uint16_t>(10 + rng() % 40);
        const bool planar = round % 4 == 0;
        std::vector<uint8_t> px(size_t{w} * h);
        uint8_t v = 0;
        for (auto& p : px) {
            if (rng() % (round % 3 == 0 ? 90 : 5) == 0) v = static_cast<uint8_t>(rng());
            p = v;
        }
        Bytes file = planar ? iff_test::ilbm_file(px.data(), w, h, 8, ramp_cmap(round), &rng)
                            : iff_test::pbm_file(px.data(), w, h, ramp_cmap(round), &rng);
        // Even rounds flip one bit only, so that many damaged pictures are still accepted.
        const int hits = round % 2 ? 1 + static_cast<int>(rng() % 3) : 1;
        for (int k = 0; k < hits; k++) {
            const size_t at = 12 + rng() % (file.size() - 12);
            file[at] = static_cast<uint8_t>(file[at] ^ (1u << (rng() % 8)));
        }
        ASSERT_NO_FATAL_FAILURE(decoders_agree(file, px.size() + rng() % 200, verdicts)) << round;
    }
    EXPECT_GT(verdicts.accepted, 30);
    EXPECT_GT(verdicts.refused, 30);
}
