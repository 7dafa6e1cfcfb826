// test_hexup.cpp — the hex readout: digit order, the exact 48x5 area it writes, and the built-in glyph page.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/general/general.h"
#include "engine/system/system.h"

namespace {

// Both fill values differ from 0 and 250, the two values the built-in glyphs are made of, so a
// byte that was never written shows up.
constexpr uint8_t FRAME_FILL = 0x55;
constexpr uint8_t SCRATCH_FILL = 0xAA;

// The globals point into vectors owned by the fixture. googletest builds a new fixture for each
// test, so each starts with freshly filled buffers.
struct HexReadout : testing::Test {
    std::vector<uint8_t> frame = std::vector<uint8_t>(64000, FRAME_FILL);
    std::vector<uint8_t> scratch = std::vector<uint8_t>(131072, SCRATCH_FILL);
    void SetUp() override {
        d_buffer = frame.data();
        scratch_mem = scratch.data();
    }
    // The vectors die with the fixture, so the globals are cleared to leave no dangling pointers.
    void TearDown() override {
        d_buffer = nullptr;
        scratch_mem = nullptr;
    }
};

}  // namespace

// With a page where every glyph byte is distinct, each screen byte tells which glyph
// byte was copied there.
TEST_F(HexReadout, DigitsLeftToRightAndNothingAroundThem) {
    // Within a row the 96 values are consecutive and so differ. The cast wraps at 256, so values
    // recur in other rows, but a given column changes by 97 from one row to the next.
    for (int j = 0; j < 5; j++)
        for (int c = 0; c < 96; c++) scratch[j * 256 + c] = static_cast<uint8_t>(j * 97 + c + 1);
    const struct {
        uint32_t value;
        int digits[8];
    } cases[] = {
        {0x1234ABEFu, {1, 2, 3, 4, 10, 11, 14, 15}},
        {0u, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFFFFFFFFu, {15, 15, 15, 15, 15, 15, 15, 15}},
        {0x80000001u, {8, 0, 0, 0, 0, 0, 0, 1}},
    };
    const int x0 = 100, y0 = 50;
    for (const auto& c : cases) {
        // Without the refill, pixels left by the previous case could pass for newly drawn ones.
        std::fill(frame.begin(), frame.end(), FRAME_FILL);
        HexUp(c.value, d_buffer + y0 * 320 + x0);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                const uint8_t got = frame[y * 320 + x];
                const int j = y - y0, i = x - x0;
                if (j < 0 || j >= 5 || i < 0 || i >= 48) {
                    ASSERT_EQ(got, FRAME_FILL) << std::hex << c.value << " outside at " << x << "," << y;
                    continue;
                }
                // Each digit is 6 pixels wide: for 0x1234ABEF, i = 27 gives digit index 4, so d =
                // 10, and glyph column 3, read from scratch[j * 256 + 63].
                const int d = c.digits[i / 6];
                ASSERT_EQ(got, scratch[j * 256 + 6 * d + i % 6]) << std::hex << c.value << " at " << x << "," << y;
            }
    }
}

TEST_F(HexReadout, ReadoutFitsTheFrameCorners) {
    InitHexFont();
    HexUp(0xDEADBEEFu, d_buffer);
    // The last row is 195 + 4 = 199 and the last column 272 + 47 = 319, so the readout ends
    // exactly on byte 63999.
    HexUp(0x01234567u, d_buffer + 195 * 320 + 272);
    EXPECT_EQ(frame[0], scratch[6 * 13]);
    EXPECT_EQ(frame[63999], scratch[4 * 256 + 6 * 7 + 5]);
    // These are the neighbours just left of the second readout and just above its right end.
    EXPECT_EQ(frame[195 * 320 + 271], FRAME_FILL);
    EXPECT_EQ(frame[194 * 320 + 319], FRAME_FILL);
}

TEST_F(HexReadout, GlyphPageHoldsSixteenDistinctInkedDigits) {
    InitHexFont();
    std::set<std::string> glyphs;
    for (int d = 0; d < 16; d++) {
        std::string g;
        int ink = 0;
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 6; i++) {
                const uint8_t b = scratch[j * 256 + 6 * d + i];
                ASSERT_TRUE(b == 250 || b == 0) << "digit " << d;
                if (i == 5) {
                    EXPECT_EQ(b, 0) << "digit " << d << " gap column";
                }
                ink += b == 250;
                g.push_back(static_cast<char>(b));
            }
        EXPECT_GE(ink, 7) << "digit " << d;
        // Equal glyphs would collapse into one set entry, so a size of 16 proves that they all
        // differ.
        glyphs.insert(g);
    }
    EXPECT_EQ(glyphs.size(), 16u);
    // Only the glyph cells are written: rows 0..4, columns 0..95.
    for (size_t k = 0; k < scratch.size(); k++)
        if (k >= 5 * 256 || k % 256 >= 96) {
            ASSERT_EQ(scratch[k], SCRATCH_FILL) << k;
        }
}

// Spot checks that the font is the one drawn: a few rows as ink masks.
TEST_F(HexReadout, GlyphShapes) {
    InitHexFont();
    const struct {
        int digit, row;
        const char* ink;
    } rows[] = {
        {0, 0, ".###.."},  {0, 2, "#...#."},  {1, 1, ".##..."},  {8, 2, ".###.."},
        {11, 2, "####.."}, {13, 2, "#...#."}, {14, 4, "#####."}, {15, 4, "#....."},
    };
    for (const auto& r : rows) {
        std::string got;
        // Digit 13, row 2 starts at 2 * 256 + 78 = 590.
        for (int i = 0; i < 6; i++) got += scratch[r.row * 256 + 6 * r.digit + i] == 250 ? '#' : '.';
        EXPECT_EQ(got, r.ink) << "digit " << r.digit << " row " << r.row;
    }
}
