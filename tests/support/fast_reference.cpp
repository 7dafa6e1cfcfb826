// fast_reference.cpp — plain forms of the fast flat fills and the aligned page.
#include "support/fast_reference.h"

#include <algorithm>

#include "demo/bringup.h"
#include "engine/system/system.h"

namespace fastref {

// Fills a polygon the plain way, and lends the engine guarded memory to draw into. FlatFill sizes
// a Rows table to the polygon's height, passes each edge through ClipEdge to WalkEdge, which
// records columns, then paints between the two columns of each visible row. Edges go in polygon
// order, because a later record can replace an earlier one.
void Rows::Reset(int64_t first_row, int64_t count) {
    first = first_row;
    left.assign(size_t(count), -1);
    right.assign(size_t(count), -1);
}

namespace {

void Record(Rows& rows, int64_t y, int64_t x, bool start) {
    if (!rows.Has(y)) return;
    int32_t& l = rows.left[size_t(y - rows.first)];
    int32_t& r = rows.right[size_t(y - rows.first)];
    // The first column goes left and a different one right, so left may be the larger. A shallow
    // edge's start never replaces a right already set; other points do.
    if (l == -1)
        l = int32_t(x);
    else if (l != x && (!start || r == -1))
        r = int32_t(x);
}

}  // namespace

void WalkEdge(Rows& rows, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    const int64_t ax = dx, ay = std::abs(dy), s = dy < 0 ? -1 : 1;
    int64_t x = x0, y = y0, error = 0;
    // A shallow edge records only its start and the columns where the row changes: (0,0) to (4,2)
    // gives columns 0, 2, 4.
    if (ax > ay) {
        Record(rows, y, x, true);
        for (int64_t t = 0; t < ax; ++t) {
            error += ay;
            ++x;
            if (error >= ax) {
                error -= ax;
                y += s;
                Record(rows, y, x, false);
            }
        }
    } else if (ax < ay) {
        for (int64_t i = 0; i <= ay; ++i) {
            Record(rows, y, x, false);
            y += s;
            error += ax;
            if (error >= ay) {
                error -= ay;
                ++x;
            }
        }
    } else {
        for (int64_t i = 0; i <= ay; ++i) {
            Record(rows, y, x, false);
            y += s;
            ++x;
        }
    }
}

namespace {

// An edge with its ends ordered by column: x0 <= x1.
struct Segment {
    int64_t x0, y0, x1, y1;
};

// The row at which the segment's line reaches column x, measured from its first end and
// truncated toward zero.
int64_t RowAt(const Segment& s, int64_t x) { return s.y0 + (x - s.x0) * (s.y1 - s.y0) / (s.x1 - s.x0); }

}  // namespace

void ClipEdge(Rows& rows, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Segment s = x0 <= x1 ? Segment{x0, y0, x1, y1} : Segment{x1, y1, x0, y0};
    // An edge wholly beyond a border lies on that border's column over all its rows.
    if (s.x1 < 0) return WalkEdge(rows, 0, s.y0, 0, s.y1);
    if (s.x0 >= 320) return WalkEdge(rows, 319, s.y0, 319, s.y1);
    // Otherwise it is cut where it reaches column 0, then what remains where it reaches column
    // 320 (the first past the right border); each part cut off lies on its border's column over
    // its own rows and is recorded before the part inside.
    if (s.x0 < 0) {
        const int64_t y = RowAt(s, 0);
        WalkEdge(rows, 0, s.y0, 0, y);
        s.x0 = 0;
        s.y0 = y;
    }
    if (s.x1 >= 320) {
        const int64_t y = RowAt(s, 320);
        WalkEdge(rows, 319, y, 319, s.y1);
        s.x1 = 319;
        s.y1 = y;
    }
    WalkEdge(rows, s.x0, s.y0, s.x1, s.y1);
}

void FlatFill(const int32_t* xs, const int32_t* ys, int n, uint8_t colour, uint8_t* frame) {
    int64_t top = 4096, bot = -4096;
    for (int i = 0; i < n; ++i) {
        top = std::min<int64_t>(top, ys[i]);
        bot = std::max<int64_t>(bot, ys[i]);
    }
    if (bot == top) return;
    Rows rows;
    rows.Reset(top, bot - top + 1);
    for (int i = 0; i < n; ++i) ClipEdge(rows, xs[i], ys[i], xs[(i + 1) % n], ys[(i + 1) % n]);
    // The bottom row and the larger column are left out, so a square from (0,0) to (10,10) paints
    // 10 by 10 pixels.
    for (int64_t y = std::max<int64_t>(top, 0); y < bot && y < 200; ++y) {
        const int32_t l = rows.left[size_t(y - top)], r = rows.right[size_t(y - top)];
        if (r == -1) continue;
        for (int32_t x = std::min(l, r); x < std::max(l, r); ++x) frame[y * 320 + x] = colour;
    }
}

AlignedPage::AlignedPage() : block_(0x10000 + 65536 + 2 * 320, 0), old_page_(t_page) {
    page_ = align_64k(block_.data() + 320);
    t_page = page_;
    t_page_version++;
}

AlignedPage::~AlignedPage() { t_page = old_page_; }

}  // namespace fastref
