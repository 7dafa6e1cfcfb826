// fastflat_internal.h — the pieces of the fast flat fills that tests drive on their own:
// the clipping edge step over a chosen band of screen rows, and the span writers.
#pragma once

#include <cstdint>

// The band of screen rows the clipping edge step records: packed row 0 holds screen row
// first, packed row last - first holds screen row last (last - first < 200).
void SetClipRows(int32_t first, int32_t last);

// Records the visible part of the edge (x0, y0)-(x1, y1), rows in screen rows, into the
// packed rows of the current band: cut at columns 0 and 319, then walked.
void ASMDRAWCLIPEDGE(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Fills len >= 1 bytes from p with the low byte of colour4 (the colour in all four bytes).
// The word form keeps the bytes around the span through HEAD_MASK and TAIL_MASK and needs
// p's row to start on a 4-byte boundary; the byte form is its plain definition.
void SpanWriteWords(uint8_t* p, int32_t len, uint32_t colour4);
void SpanWriteBytes(uint8_t* p, int32_t len, uint32_t colour4);

// The span write of the fills, the same bytes as SpanWriteBytes: room says that the 16 bytes
// from p lie in the buffer, which lets a short span be one masked store over them (bytes
// outside the span are written back as they were); without room nothing past p + len is touched.
void SpanWriteFill(uint8_t* p, int32_t len, uint32_t colour4, bool room);
