// fast_reference.h — plain, unclipped forms of the fast flat fills for the tests to compare
// against, and a page aligned as the engine's.
#pragma once

#include <cstdint>
#include <vector>

namespace fastref {

// Packed edge rows of any height: row i holds screen row first + i.
struct Rows {
    int64_t first = 0;
    std::vector<int32_t> left, right;  // -1 = empty
    void Reset(int64_t first_row, int64_t count);
    bool Has(int64_t y) const { return y >= first && y < first + int64_t(left.size()); }
};

// The edge walk stepped row by row over the whole edge, recording into rows.
void WalkEdge(Rows& rows, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// The border cut of the fast fills: beyond column 0 or 319, vertical edges on the border.
void ClipEdge(Rows& rows, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// The whole fast flat fill of an n-corner polygon (3 or 4): edges walked over every row,
// then the spans of screen rows 0..199 written into frame (320 x 200).
void FlatFill(const int32_t* xs, const int32_t* ys, int n, uint8_t colour, uint8_t* frame);

// A zeroed 65536-byte page on a 64 KB boundary with a zeroed 320-byte margin before it and 320
// bytes after, installed as t_page; the previous page comes back on destruction.
class AlignedPage {
  public:
    AlignedPage();
    ~AlignedPage();
    AlignedPage(const AlignedPage&) = delete;
    AlignedPage& operator=(const AlignedPage&) = delete;
    uint8_t* data() const { return page_; }

  private:
    std::vector<uint8_t> block_;
    uint8_t* page_;
    uint8_t* old_page_;
};

}  // namespace fastref
