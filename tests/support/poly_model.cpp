// poly_model.cpp — the plain models of the line and polygon walks.
#include "support/poly_model.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

// Rasterizes lines and polygons one step at a time, to give the picture a fill is compared with.
// ModelPolygon sizes a ModelEdges buffer to the rows its corners reach, runs ModelEdge once per
// side, then passes the entries of visible rows to ModelSpan. Record decides which two columns a
// row keeps, x = -1 marking an empty entry, so the order of the sides matters. ModelLerp carries
// the attributes along sides and spans; ModelLine shares only Plot with the rest.
ModelEdges::ModelEdges(int64_t first_row, int64_t last_row)
    : first(first_row), entries(size_t(2 * (last_row - first_row + 1))) {
    for (GEDGE& g : entries) g = GEDGE{-1, 0, 0, 0, 0};
}

static void Plot(std::vector<uint8_t>& frame, int64_t x, int64_t y, uint8_t c) {
    if (x >= 0 && x < 320 && y >= 0 && y < 200) frame[size_t(y * 320 + x)] = c;
}

void ModelLine(std::vector<uint8_t>& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t col) {
    int64_t x = x0, y = y0;
    int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int64_t error = 0, count = 0;
    // The error is tested before the plot, and the end point is left out: (0,0) to (4,1) gives
    // (0,0), (1,0), (2,0), (3,1).
    if (ax > ay) {
        do {
            error += ay;
            if (error >= ax) {
                error -= ax;
                y += sy;
            }
            count++;
            Plot(frame, x, y, uint8_t(col));
            x += sx;
        } while (count < ax);
    } else {
        // With equal lengths the error is full at the first step, so x moves before the first
        // plot: (0,0) to (3,3) gives (1,0), (2,1), (3,2). A line of no length still runs once and
        // plots the pixel right of its start.
        do {
            error += ax;
            if (error >= ay) {
                error -= ay;
                x += sx;
            }
            count++;
            Plot(frame, x, y, uint8_t(col));
            y += sy;
        } while (count < ay);
    }
}

static int32_t AttrCount(FillKind kind) {
    switch (kind) {
        case FillKind::Flat: return 0;
        case FillKind::Gouraud: return 1;
        case FillKind::Texture: return 2;
        default: return 3;
    }
}

// One attribute along an edge or span: 16-bit 8.8 for most kinds, 32-bit for the perspective one.
struct ModelLerp {
    bool wide = false;
    int32_t start = 0, step = 0;
    uint16_t acc16 = 0;
    int32_t acc32 = 0;
    // n counts the steps and must not be 0. The step is cut toward zero in 1/256 units: 10 to 20
    // over 4 steps gives 2560 / 4 = 640 and the values 10, 12, 15, 17, 20.
    void begin(bool w, int32_t s, int32_t e, int64_t n) {
        wide = w;
        start = s;
        int32_t d = int32_t(uint32_t(int64_t(e) - s) * 256u);
        step = int32_t(int64_t(d) / n);
        acc16 = uint16_t(uint32_t(s) * 256u);
        acc32 = int32_t(uint32_t(s) * 256u);
    }
    void advance() {
        acc16 = uint16_t(acc16 + step);
        acc32 = int32_t(uint32_t(acc32) + uint32_t(step));
    }
    // Division rounds a negative wide value toward zero, where a shift would round down.
    int32_t value() const { return wide ? acc32 / 256 : acc16 >> 8; }
};

static void Store(FillKind kind, GEDGE& g, const int32_t* val) {
    switch (kind) {
        case FillKind::Flat: break;
        case FillKind::Gouraud: g.col = uint16_t(val[0]); break;
        case FillKind::Texture:
            g.u = val[0];
            g.v = val[1];
            break;
        case FillKind::GouraudTexture:
            g.u = val[0];
            g.v = val[1];
            g.col = uint16_t(val[2]);
            break;
        case FillKind::Perspective:
            g.u = val[0];
            g.v = val[1];
            g.z = val[2];
            break;
    }
}

// The first column goes to row[0]; a different one goes to row[1] and is replaced by later ones
// unless they are strict. Columns 10, 14, 20 leave 10 and 20, or 10 and 14 if the last is strict.
// A negative column in row[0] still reads as empty, so the next record overwrites it. y must lie
// within the buffer, as row() does not check.
static void Record(ModelEdges& buf, FillKind kind, int64_t x, int64_t y, bool strict, const int32_t* val) {
    GEDGE* row = buf.row(y);
    int16_t c = int16_t(x);
    GEDGE* into = nullptr;
    if (row[0].x < 0)
        into = &row[0];
    else if (row[0].x != c && (!strict || row[1].x < 0))
        into = &row[1];
    if (!into) return;
    into->x = c;
    Store(kind, *into, val);
}

void ModelEdge(ModelEdges& buf, FillKind kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const int32_t* s,
               const int32_t* e) {
    const int32_t na = AttrCount(kind);
    int32_t sa[3] = {0, 0, 0}, ea[3] = {0, 0, 0};
    for (int32_t i = 0; i < na; i++) {
        sa[i] = s[i];
        ea[i] = e[i];
    }
    // Walking left to right gives a slanted side the same records whichever end comes first.
    // Vertical sides keep the caller's direction.
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        std::swap(sa, ea);
    }
    int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    // A side of no length would otherwise make n 0 and divide by zero in begin.
    if (dx == 0 && dy == 0) return;
    int64_t ax = dx, ay = std::llabs(dy), sy = dy < 0 ? -1 : 1;
    int64_t x = x0, y = y0, error = 0;
    int64_t n = ax > ay ? ax : ay;
    ModelLerp lerp[3];
    for (int32_t i = 0; i < na; i++) lerp[i].begin(kind == FillKind::Perspective, sa[i], ea[i], n);
    int32_t val[3] = {0, 0, 0};
    auto values = [&]() {
        for (int32_t i = 0; i < na; i++) val[i] = lerp[i].value();
        return val;
    };
    auto advance = [&]() {
        for (int32_t i = 0; i < na; i++) lerp[i].advance();
    };
    if (ax > ay) {
        // The start is stored straight from sa, since the lerp's scaling by 256 would drop the top
        // bits of large weighted values. A level side records nothing more, because its error
        // stays 0.
        Record(buf, kind, x, y, true, sa);
        for (int64_t i = 0; i < ax; i++) {
            error += ay;
            advance();
            x++;
            // Wide sides record only where the row changes, after x and the attributes have
            // stepped: (0,0) to (4,2) stores columns 0, 2, 4.
            if (error >= ax) {
                error -= ax;
                y += sy;
                Record(buf, kind, x, y, false, values());
            }
        }
    } else if (ax < ay) {
        // Steep sides record every row before stepping, both ends included: (0,0) to (1,2) stores
        // columns 0, 0, 1.
        for (int64_t i = 0; i <= ay; i++) {
            Record(buf, kind, x, y, false, values());
            y += sy;
            error += ax;
            if (error >= ay) {
                error -= ay;
                x++;
            }
            advance();
        }
    } else {
        for (int64_t i = 0; i <= ay; i++) {
            Record(buf, kind, x, y, false, values());
            y += sy;
            x++;
            advance();
        }
    }
}

// The span of a kind, over every column, from the entries of one row.
static void ModelSpan(std::vector<uint8_t>& frame, FillKind kind, int64_t y, const GEDGE& l, const GEDGE& r,
                      uint8_t col, const uint8_t* page) {
    int32_t x0 = l.x, x1 = r.x;
    if (kind == FillKind::Flat) {
        if (x0 == x1) {
            Plot(frame, x0, y, col);
            return;
        }
        // The flat span leaves out its right column, unlike the other kinds: 10 and 14 paint 10 to
        // 13.
        for (int32_t x = std::min(x0, x1); x < std::max(x0, x1); x++) Plot(frame, x, y, col);
        return;
    }
    if (kind == FillKind::Gouraud && x0 == x1) {
        Plot(frame, x0, y, uint8_t(l.col));
        return;
    }
    if (x0 == x1) return;
    const bool wide = kind == FillKind::Perspective;
    int32_t s[3] = {0, 0, 0}, e[3] = {0, 0, 0};
    switch (kind) {
        case FillKind::Gouraud:
            s[0] = uint8_t(l.col);
            e[0] = uint8_t(r.col);
            break;
        case FillKind::Texture:
            s[0] = uint8_t(l.u);
            s[1] = uint8_t(l.v);
            e[0] = uint8_t(r.u);
            e[1] = uint8_t(r.v);
            break;
        case FillKind::GouraudTexture:
            s[0] = uint8_t(l.u);
            s[1] = uint8_t(l.v);
            s[2] = uint8_t(l.col);
            e[0] = uint8_t(r.u);
            e[1] = uint8_t(r.v);
            e[2] = uint8_t(r.col);
            break;
        default:
            s[0] = l.u;
            s[1] = l.v;
            s[2] = l.z;
            e[0] = r.u;
            e[1] = r.v;
            e[2] = r.z;
            break;
    }
    // Entries stand in the order they were recorded, so the right one may come first.
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(s, e);
    }
    int16_t length = int16_t(x1 - x0);
    const int32_t na = AttrCount(kind);
    ModelLerp lerp[3];
    for (int32_t i = 0; i < na; i++) lerp[i].begin(wide, s[i], e[i], length);
    for (int32_t x = x0; x <= x1; x++) {
        uint8_t p = 0;
        switch (kind) {
            case FillKind::Gouraud: p = uint8_t(lerp[0].value()); break;
            case FillKind::Texture: p = page[lerp[1].value() * 256 + lerp[0].value()]; break;
            case FillKind::GouraudTexture: {
                int32_t i = lerp[1].value() * 256 + lerp[0].value();
                auto t = [&](int32_t k) { return int32_t(page[k & 0xFFFF]); };
                // The slope of the page around the texel is added to the interpolated c: right 90,
                // left 60, below 40, above 50 and c 100 give 30 - 10 + 100 = 120. The mask in t
                // wraps neighbours round the page, so index -1 reads texel 65535.
                int32_t v = (t(i + 1) - t(i - 1)) + (t(i + 256) - t(i - 256)) + lerp[2].value();
                p = uint8_t(std::clamp(v, 0, 254));
                break;
            }
            default: {
                // Dividing by 2000 - z undoes the weighting done in ModelPolygon: u 100 at z 500
                // is carried as 150000, and 150000 / 1500 is 100. At z 2000 the weighted values
                // are used undivided.
                int32_t u = lerp[0].value(), v = lerp[1].value(), w = 2000 - lerp[2].value();
                if (w != 0) {
                    u /= w;
                    v /= w;
                }
                p = page[((uint32_t(v) << 8) + uint32_t(u)) & 0xFFFF];
                break;
            }
        }
        Plot(frame, x, y, p);
        for (int32_t i = 0; i < na; i++) lerp[i].advance();
    }
}

// u * (2000 - z) in wrapping 32 bits.
static int32_t Weighted(int32_t t, int32_t z) { return int32_t(uint32_t(t) * (2000u - uint32_t(z))); }

void ModelPolygon(std::vector<uint8_t>& frame, FillKind kind, const ModelCorner* corner, int32_t corners, uint8_t col,
                  const uint8_t* page) {
    // These bounds are cut to 16 bits, so 40000 becomes -25536, and a corner at 4096 or more never
    // lowers top. lowest and highest keep the full values, because ModelEdge records on every row
    // the corners really span.
    int16_t top = 4096, bot = -4096;
    int64_t lowest = corner[0].y, highest = corner[0].y;
    for (int32_t i = 0; i < corners; i++) {
        if (corner[i].y < top) top = int16_t(corner[i].y);
        if (corner[i].y > bot) bot = int16_t(corner[i].y);
        lowest = std::min<int64_t>(lowest, corner[i].y);
        highest = std::max<int64_t>(highest, corner[i].y);
    }
    int32_t height = bot - top;
    // The bottom row is not filled: corners from y 10 to 20 give rows 10 to 19, and a level
    // polygon draws nothing.
    if (height <= 0) return;
    // Rows top .. top + height - 1 are the emptied ones; walked rows may reach beyond them.
    int64_t first = std::min<int64_t>(lowest, top), last = std::max<int64_t>(highest, top + height);
    ModelEdges buf(first, last);
    for (int32_t i = 0; i < corners; i++) {
        const ModelCorner& a = corner[i];
        const ModelCorner& b = corner[(i + 1) % corners];
        int32_t s[3] = {0, 0, 0}, e[3] = {0, 0, 0};
        switch (kind) {
            case FillKind::Flat: break;
            case FillKind::Gouraud:
                s[0] = a.c;
                e[0] = b.c;
                break;
            case FillKind::Texture:
                s[0] = a.u;
                s[1] = a.v;
                e[0] = b.u;
                e[1] = b.v;
                break;
            case FillKind::GouraudTexture:
                s[0] = a.u;
                s[1] = a.v;
                s[2] = a.c;
                e[0] = b.u;
                e[1] = b.v;
                e[2] = b.c;
                break;
            case FillKind::Perspective:
                s[0] = Weighted(a.u, a.z);
                s[1] = Weighted(a.v, a.z);
                s[2] = a.z;
                e[0] = Weighted(b.u, b.z);
                e[1] = Weighted(b.v, b.z);
                e[2] = b.z;
                break;
        }
        ModelEdge(buf, kind, a.x, a.y, b.x, b.y, s, e);
    }
    for (int32_t r = 0; r < height; r++) {
        int64_t y = int64_t(top) + r;
        if (y < 0 || y > 199) continue;
        const GEDGE* g = buf.row(y);
        // Only columns above 0 count here, though Record treats 0 as taken. Without a second such
        // column, the Gouraud kind plots the first entry's single pixel and the other kinds leave
        // the row alone.
        if (g[0].x <= 0) continue;
        if (g[1].x > 0)
            ModelSpan(frame, kind, y, g[0], g[1], col, page);
        else if (kind == FillKind::Gouraud)
            ModelSpan(frame, kind, y, g[0], g[0], col, page);
    }
}
