// hexup.cpp — the hex readout: a built-in 6x5 digit font in scratch_mem and HexUp, which copies eight glyphs.
#include <cstring>

#include "engine/general/general.h"
#include "engine/system/system.h"

// Glyph colours: 250 is bright yellow in the lit-model ramp (near white in the bump
// palette), 0 is black in every palette the scenes load.
static constexpr uint8_t GLYPH_INK = 250;
static constexpr uint8_t GLYPH_PAPER = 0;

// Five rows per digit 0..F; bit 4 is the leftmost of five inked columns, and the sixth
// column stays paper so that neighbouring digits keep a gap.
static constexpr uint8_t HEX_FONT[16][5] = {
    {0x0E, 0x11, 0x11, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x0E},  // 1
    {0x1E, 0x01, 0x0E, 0x10, 0x1F},  // 2
    {0x1E, 0x01, 0x0E, 0x01, 0x1E},  // 3
    {0x12, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x1E},  // 5
    {0x0E, 0x10, 0x1E, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x04},  // 7
    {0x0E, 0x11, 0x0E, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x0F, 0x01, 0x0E},  // 9
    {0x0E, 0x11, 0x1F, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x1E, 0x11, 0x1E},  // B
    {0x0F, 0x10, 0x10, 0x10, 0x0F},  // C
    {0x1E, 0x11, 0x11, 0x11, 0x1E},  // D
    {0x1F, 0x10, 0x1E, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x1E, 0x10, 0x10},  // F
};

// Glyph d occupies columns 6d..6d+5 of rows 0..4 of a 256-byte-wide page.
void InitHexFont() {
    for (int d = 0; d < 16; d++)
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 6; i++)
                scratch_mem[j * 256 + 6 * d + i] = i < 5 && (HEX_FONT[d][j] >> (4 - i)) & 1 ? GLYPH_INK : GLYPH_PAPER;
}

// Rightmost digit first; no clipping: the caller keeps dest + 4*320 + 47 in the frame buffer.
void HexUp(uint32_t value, uint8_t* dest) {
    for (int k = 0; k < 8; k++) {
        const uint32_t d = (value >> (4 * k)) & 15;
        uint8_t* cell = dest + 42 - 6 * k;
        for (int j = 0; j < 5; j++) std::memcpy(cell + j * 320, scratch_mem + j * 256 + 6 * d, 6);
    }
}
