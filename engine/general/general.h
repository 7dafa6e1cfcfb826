// general.h — palette loading, border colour, the hex readout and the IFF picture decoder.
#pragma once

#include <cstddef>
#include <cstdint>

void Set_Palette(const uint8_t* palette);
// Puts the built-in glyph page into scratch_mem (done once at start-up).
void InitHexFont();

// Library surface, part of the engine's interface that the demo does not call: the BIOS palette load,
// the two raster-time colours, the hex readout and the IFF decoder.
void SETPALETTE(const uint8_t* palette);
void SET_BORDER(uint32_t rgb);
void RASTERTIMER(int32_t colour);

// Draws value as eight hex digits (6x5 glyphs from scratch_mem) at dest, 48x5 bytes.
void HexUp(uint32_t value, uint8_t* dest);

// Decodes an ILBM or PBM picture: 0xFFFF on success, 0 otherwise.
uint16_t DEC_IFF(const uint8_t* picture, uint8_t* dest);
// Bounded form: never reads past in_size bytes nor writes past dest_capacity bytes;
// returns 0 for anything it cannot decode within them, leaving iff_palette untouched.
uint16_t DEC_IFF(const uint8_t* picture, size_t in_size, uint8_t* dest, size_t dest_capacity);
