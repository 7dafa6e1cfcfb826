// poly_check.cpp — engine fill against the plain model, pixel by pixel.
#include "support/poly_check.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/poly/poly.h"
#include "engine/system/system.h"
#include "support/poly_frame.h"

// Runs the engine's polygon fills and edge routines on random shapes and compares the outcome with
// the plain model. EngineFill() maps a fill kind and corner count to the engine call, and
// FillAgreesWithModel() draws one polygon both ways and compares all 64000 pixels. The loops
// around it choose the corners, supply a texture page and a guarded frame, and stop at the first
// difference. Edges are checked a level lower, entry by entry in the edge table. An empty string
// means agreement; otherwise the text holds what is needed to repeat the case.
void EngineFill(FillKind kind, const ModelCorner* c, int32_t corners, uint8_t col) {
    UVINFO uv{c[0].u, c[0].v, c[1].u, c[1].v, c[2].u, c[2].v, 0, 0};
    if (corners == 4) {
        uv.u3 = c[3].u;
        uv.v3 = c[3].v;
    }
    switch (kind) {
        // Flat, like Perspective below, reads c[3] whatever corners says, so the array must hold
        // four corners for these kinds.
        case FillKind::Flat: PolyF4(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, col); break;
        case FillKind::Gouraud:
            if (corners == 3)
                PolyG3(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[0].c, c[1].c, c[2].c);
            else
                PolyG4(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, c[0].c, c[1].c, c[2].c, c[3].c);
            break;
        case FillKind::Texture:
            if (corners == 3)
                PolyFT3(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, &uv);
            else
                PolyFT4(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, &uv);
            break;
        case FillKind::GouraudTexture:
            if (corners == 3)
                PolyGT3(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[0].c, c[1].c, c[2].c, &uv);
            else
                PolyGT4(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, c[0].c, c[1].c, c[2].c, c[3].c,
                        &uv);
            break;
        case FillKind::Perspective:
            PolyFT4pc(c[0].x, c[0].y, c[0].z, c[1].x, c[1].y, c[1].z, c[2].x, c[2].y, c[2].z, c[3].x, c[3].y, c[3].z,
                      &uv);
            break;
    }
}

// Positions scatter round the middle of the 320x200 screen. The braces fix the order of the draws
// from left to right, so a seed gives the same corners on each run; moving a field changes every
// case after it.
ModelCorner RandomCorner(std::mt19937& rng, int32_t range, int32_t zmax) {
    std::uniform_int_distribution<int32_t> pos(-range, range);
    std::uniform_int_distribution<int32_t> byte(0, 255);
    std::uniform_int_distribution<int32_t> depth(-1500, zmax);
    return ModelCorner{160 + pos(rng),     100 + pos(rng),     depth(rng),
                       uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
}

std::string FillAgreesWithModel(FillKind kind, const ModelCorner* corner, int32_t corners, const uint8_t* page) {
    // Both pictures start at 0, so a non-zero pixel written outside the model's shape shows up as
    // a difference.
    std::memset(d_buffer, 0, 64000);
    const uint8_t col = 77;
    EngineFill(kind, corner, corners, col);
    std::vector<uint8_t> expect(64000, 0);
    // The page goes to the model only; for the textured kinds the caller must have set t_page to
    // the same texels.
    ModelPolygon(expect, kind, corner, corners, col, page);
    for (int32_t i = 0; i < 64000; i++) {
        if (d_buffer[i] != expect[size_t(i)]) {
            std::ostringstream s;
            s << "pixel (" << i % 320 << ", " << i / 320 << ") is " << int(d_buffer[i]) << ", model "
              << int(expect[size_t(i)]) << "; corners";
            for (int32_t k = 0; k < corners; k++)
                s << " (" << corner[k].x << ", " << corner[k].y << ", z " << corner[k].z << ", c " << int(corner[k].c)
                  << ", uv " << int(corner[k].u) << " " << int(corner[k].v) << ")";
            return s.str();
        }
    }
    return "";
}

// Weighted u, v and the depth of one end of a perspective edge, as the model takes them.
static void PerspectiveEnd(int32_t* a, int32_t u, int32_t v, int32_t z) {
    // The product is formed in unsigned arithmetic, where wrapping is defined. With z at -1500 the
    // weight is 3500, so u = 255 gives 892500; at z = 1500 the weight is only 500.
    a[0] = int32_t(uint32_t(u) * (2000u - uint32_t(z)));
    a[1] = int32_t(uint32_t(v) * (2000u - uint32_t(z)));
    a[2] = z;
}

std::string EdgesAgreeWithModel(FillKind kind, uint32_t seed, int32_t trials) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> byte(0, 255);
    std::uniform_int_distribution<int32_t> depth(-1500, 1500);
    std::uniform_int_distribution<int32_t> row(-300, 500);
    struct EDGE_CASE {
        int32_t x0, y0, x1, y1, u0, v0, u1, v1, z0, z1;
        uint8_t c0, c1;
    };
    for (int32_t trial = 0; trial < trials; trial++) {
        int32_t range = trial % 8 == 0 ? 60000 : 400;
        std::uniform_int_distribution<int32_t> pos(-range, range);
        EDGE_CASE edge[4];
        // The span starts as the screen's rows and grows to take in each edge, so the model's
        // table covers the rows compared below as well as the rows the edges reach.
        int64_t lowest = 0, highest = 199;
        for (int32_t n = 0; n < 4; n++) {
            EDGE_CASE& c = edge[n];
            c = {pos(rng),  row(rng),  pos(rng),   0,          byte(rng),          byte(rng),
                 byte(rng), byte(rng), depth(rng), depth(rng), uint8_t(byte(rng)), uint8_t(byte(rng))};
            c.y1 = n == 3 ? c.y0 : trial % 8 == 1 ? pos(rng) : row(rng);  // a horizontal edge in every trial
            lowest = std::min<int64_t>({lowest, c.y0, c.y1});
            highest = std::max<int64_t>({highest, c.y0, c.y1});
        }
        ModelEdges model(lowest, highest);
        // A column of -1 marks an entry as unwritten, so what the last trial left cannot be taken
        // for this one's output.
        for (GEDGE& g : edge_storage.full) g.x = -1;
        for (const EDGE_CASE& c : edge) {
            // The names bind by position and must follow the member order of EDGE_CASE; swapping
            // two members of the same type would still compile.
            auto [x0, y0, x1, y1, u0, v0, u1, v1, z0, z1, c0, c1] = c;
            // The model takes up to three attributes per end, and their slots depend on the kind:
            // colour alone, u and v, u, v and colour, or weighted u and v with the depth. Unused
            // slots stay 0.
            int32_t s[3] = {0, 0, 0}, e[3] = {0, 0, 0};
            switch (kind) {
                case FillKind::Flat: DrawEdge(x0, y0, x1, y1); break;
                case FillKind::Gouraud:
                    DrawGEdge(x0, y0, x1, y1, c0, c1);
                    s[0] = c0;
                    e[0] = c1;
                    break;
                case FillKind::Texture:
                    DrawTEdge(x0, y0, x1, y1, u0, v0, u1, v1);
                    s[0] = u0, s[1] = v0, e[0] = u1, e[1] = v1;
                    break;
                case FillKind::GouraudTexture:
                    DrawGTEdge(x0, y0, x1, y1, u0, v0, u1, v1, c0, c1);
                    s[0] = u0, s[1] = v0, s[2] = c0, e[0] = u1, e[1] = v1, e[2] = c1;
                    break;
                case FillKind::Perspective:
                    // The engine gets plain u and v with the depth, while the model is handed the
                    // weighted values.
                    DrawTEdgepc(x0, y0, z0, x1, y1, z1, u0, v0, u1, v1);
                    PerspectiveEnd(s, u0, v0, z0);
                    PerspectiveEnd(e, u1, v1, z1);
                    break;
            }
            ModelEdge(model, kind, x0, y0, x1, y1, s, e);
        }
        // The table has two entries for each of the 200 rows: entry 5 is row 2, entry 1.
        for (int32_t r = 0; r < 400; r++) {
            const GEDGE& g = Gedge_buffer[r];
            const GEDGE& m = model.row(r / 2)[r % 2];
            // An entry whose column was written also had its attributes written.
            bool same = g.x == m.x && (g.x == -1 || (g.col == m.col && g.u == m.u && g.v == m.v && g.z == m.z));
            if (!same) {
                std::ostringstream s;
                s << "trial " << trial << " row " << r / 2 << " entry " << r % 2 << ": x " << g.x << "/" << m.x
                  << " col " << g.col << "/" << m.col << " u " << g.u << "/" << m.u << " v " << g.v << "/" << m.v
                  << " z " << g.z << "/" << m.z;
                return s.str();
            }
        }
    }
    return "";
}

namespace {

// A page of scattered texels in t_page for as long as it lives.
struct ScatteredPage {
    std::vector<uint8_t> page = std::vector<uint8_t>(65536);
    // Initialised before the constructor body runs, so it holds the page that was set before this
    // one.
    uint8_t* saved = t_page;
    ScatteredPage() {
        // The product wraps at 32 bits and its top byte is kept: texel 1 is 0x9E and texel 2 is
        // 0x3C. Neighbouring texels thus differ widely, and a coordinate off by one is likely to
        // show.
        for (uint32_t i = 0; i < 65536; i++) page[i] = uint8_t(i * 2654435761u >> 24);
        t_page = page.data();
        t_page_version++;
    }
    // Puts the old page back while this one still exists, since members are freed after the body.
    ~ScatteredPage() { t_page = saved; }
};

}  // namespace

std::string RandomFillsAgree(FillKind kind, int32_t corners, uint32_t seed, int32_t trials, int32_t zmax) {
    std::mt19937 rng(seed);
    GuardedFrame f;
    ScatteredPage scattered;
    const std::vector<uint8_t>& page = scattered.page;
    std::string verdict;
    for (int32_t trial = 0; trial < trials && verdict.empty(); trial++) {
        // Now and then rows and columns beyond 16 bits, which the fills narrow as they store them.
        int32_t range = trial % 50 == 7 ? 40000 : trial % 10 == 0 ? 20000 : 300;
        ModelCorner c[4];
        // Four corners are drawn even for triangles, so a seed gives the same first three corners
        // for either count.
        for (ModelCorner& k : c) k = RandomCorner(rng, range, zmax);
        verdict = FillAgreesWithModel(kind, c, corners, page.data());
    }
    // The guard bytes are looked at once, after all trials, and only if the pixels agreed.
    if (verdict.empty() && !f.guards_intact()) verdict = "guard bytes changed";
    return verdict;
}

std::string ScreenFillsAgree(FillKind kind, int32_t corners, uint32_t seed, int32_t trials) {
    std::mt19937 rng(seed);
    GuardedFrame f;
    ScatteredPage scattered;
    std::string verdict;
    const int32_t sizes[] = {1, 3, 6, 12, 30, 100, 400};
    for (int32_t trial = 0; trial < trials && verdict.empty(); trial++) {
        const int32_t size = sizes[trial % 7];
        const int32_t cx = int32_t(rng() % 320), cy = int32_t(rng() % 201);
        ModelCorner c[4];
        for (ModelCorner& k : c) {
            // A range of 0 is enough here, as only the depth, colour and texture values are kept;
            // x and y are replaced next.
            k = RandomCorner(rng, 0);
            // The offset runs from -size to size and the clamp folds the rest onto the border:
            // with cx = 310 and size 30, a draw of 60 gives 340 and ends at 319. y may reach 200,
            // one past the last row.
            k.x = std::clamp(cx + int32_t(rng() % uint32_t(2 * size + 1)) - size, 0, 319);
            k.y = std::clamp(cy + int32_t(rng() % uint32_t(2 * size + 1)) - size, 0, 200);
        }
        // These cases can overlap and act in turn: trial 13 lines up two columns and then moves a
        // corner to row 0 or 200. Both picks may hit the same corner, which changes nothing.
        if (trial % 5 == 1) c[rng() % 4] = c[rng() % 4];           // a repeated corner: an edge of no length
        if (trial % 5 == 2) c[rng() % 4].y = c[rng() % 4].y;       // level edges
        if (trial % 5 == 3) c[rng() % 4].x = c[rng() % 4].x;       // upright edges
        if (trial % 9 == 4) c[rng() % 4].y = rng() & 1 ? 0 : 200;  // the top and bottom rows
        if (trial % 9 == 5) c[rng() % 4].x = rng() & 1 ? 0 : 319;  // the first and last columns
        verdict = FillAgreesWithModel(kind, c, corners, scattered.page.data());
        if (!verdict.empty()) verdict = "trial " + std::to_string(trial) + ": " + verdict;
    }
    if (verdict.empty() && !f.guards_intact()) verdict = "guard bytes changed";
    return verdict;
}

std::string TrianglesFillAsQuads(FillKind kind, uint32_t seed, int32_t trials) {
    std::mt19937 rng(seed);
    GuardedFrame tri, quad;
    ScatteredPage page;
    std::string verdict;
    for (int32_t trial = 0; trial < trials && verdict.empty(); trial++) {
        int32_t range = trial % 50 == 7 ? 40000 : trial % 10 == 0 ? 20000 : 300;
        ModelCorner c[4];
        for (int32_t k = 0; k < 3; k++) c[k] = RandomCorner(rng, range);
        // With its last corner doubled, a quad covers the same area as the triangle, so both fills
        // should give the same picture.
        c[3] = c[2];
        // Each frame has to be selected before it is cleared and filled, so that the two pictures
        // stay apart for the comparison.
        tri.select();
        tri.clear(0);
        EngineFill(kind, c, 3, 77);
        quad.select();
        quad.clear(0);
        EngineFill(kind, c, 4, 77);
        if (std::memcmp(tri.pixels(), quad.pixels(), 64000) != 0) {
            std::ostringstream s;
            s << "trial " << trial << ": corners";
            for (int32_t k = 0; k < 3; k++) s << " (" << c[k].x << ", " << c[k].y << ")";
            verdict = s.str();
        }
    }
    if (verdict.empty() && !(tri.guards_intact() && quad.guards_intact())) verdict = "guard bytes changed";
    return verdict;
}
