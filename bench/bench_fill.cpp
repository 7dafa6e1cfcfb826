// bench_fill.cpp — pixel rates of every polygon fill on fixed sets of convex quads and triangles, beside a naive
// scalar span filler drawing the same quads (the peer) and SDL2's software renderer drawing them
// as triangle pairs; with the polygons, rows and pixels of each set, for bench/summarise.py's
// per-polygon, per-row and per-pixel fit.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>

#include "bench/bench_support.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/fastpoly/slopes.h"
#include "engine/poly/poly.h"

namespace {

// A screen rectangle, both ends included.
struct Box {
    int32_t left, top, right, bottom;
};

struct Quad {
    int32_t x[4], y[4], z[4];
    uint8_t c[4];  // corner shades
    uint8_t colour;
    int32_t corners;  // 3 for a triangle: its fourth corner repeats the third
    UVINFO uv;
    Box box;  // bounding box with a margin of 2, clamped to the screen
};

struct QuadSet {
    std::string name;
    std::vector<Quad> quads;
};

// What a set holds: rotated squares of one area wholly inside columns 1..318 and rows 0..199;
// squares of mixed sizes each reaching past at least one border; rectangles four times as wide
// as tall or as tall as wide, tilted a little; or small triangles of about the given area.
enum class Shape { kSquare, kOffscreen, kWide, kTall, kTriangle };

QuadSet make_set(const std::string& name, double area, Shape shape, int count) {
    const bool offscreen = shape == Shape::kOffscreen;
    bench::Rng rng;
    rng.state ^=
        static_cast<uint32_t>(area * 977) + (offscreen ? 0x9E3779B9u : 0u) + static_cast<uint32_t>(shape) * 7919u;
    QuadSet set{name, {}};
    const double two_pi = 6.283185307179586;
    while (static_cast<int>(set.quads.size()) < count) {
        const double side = offscreen ? 30 + rng.unit() * 70 : std::sqrt(area);
        // Half extents along the shape's own axes, and the corners' directions about its centre.
        double hw = side / 2, hh = side / 2;
        if (shape == Shape::kWide) hw = side, hh = side / 4;
        if (shape == Shape::kTall) hw = side / 4, hh = side;
        const double reach = std::sqrt(hw * hw + hh * hh);
        double cx, cy;
        if (offscreen) {
            cx = -40 + rng.unit() * 400;
            cy = -40 + rng.unit() * 280;
        } else {
            cx = 1 + reach + rng.unit() * (317 - 2 * reach);
            cy = reach + rng.unit() * (199 - 2 * reach);
        }
        const bool square = shape == Shape::kSquare || offscreen;
        const double a = square || shape == Shape::kTriangle ? rng.unit() * two_pi : (rng.unit() - 0.5) * 0.4;
        const double ca = std::cos(a), sa = std::sin(a);
        Quad q{};
        q.corners = shape == Shape::kTriangle ? 3 : 4;
        int inside = 0;
        for (int k = 0; k < 4; ++k) {
            double px, py;
            if (shape == Shape::kTriangle) {
                // An equilateral triangle of the area, its corners jittered by a tenth of its size.
                const double r = std::sqrt(4 * area / (3 * std::sqrt(3.0)));
                const double t = a + std::min(k, 2) * two_pi / 3;
                px = r * std::cos(t) + (k < 3 ? (rng.unit() - 0.5) * r * 0.2 : 0);
                py = r * std::sin(t) + (k < 3 ? (rng.unit() - 0.5) * r * 0.2 : 0);
            } else {
                const double ex = (k == 0 || k == 3) ? -hw : hw, ey = k < 2 ? -hh : hh;
                px = ex * ca - ey * sa, py = ex * sa + ey * ca;
            }
            q.x[k] = static_cast<int32_t>(std::lround(cx + px));
            q.y[k] = static_cast<int32_t>(std::lround(cy + py));
            q.z[k] = rng.range(100, 1500);
            q.c[k] = static_cast<uint8_t>(rng.range(0, 240));
            inside += q.x[k] >= 1 && q.x[k] <= 318 && q.y[k] >= 0 && q.y[k] <= 199;
        }
        if (q.corners == 3) q.x[3] = q.x[2], q.y[3] = q.y[2], q.z[3] = q.z[2], q.c[3] = q.c[2];
        if (offscreen && (inside == 0 || inside == 4)) continue;
        q.colour = static_cast<uint8_t>(rng.range(1, 250));
        const int s = std::min(255, static_cast<int>(side));
        const uint8_t u = static_cast<uint8_t>(rng.range(0, 255 - s)), v = static_cast<uint8_t>(rng.range(0, 255 - s));
        q.uv = UVINFO{u,
                      v,
                      static_cast<uint8_t>(u + s),
                      v,
                      static_cast<uint8_t>(u + s),
                      static_cast<uint8_t>(v + s),
                      u,
                      static_cast<uint8_t>(v + s)};
        q.box =
            Box{std::max(0, *std::min_element(q.x, q.x + 4) - 2), std::max(0, *std::min_element(q.y, q.y + 4) - 2),
                std::min(319, *std::max_element(q.x, q.x + 4) + 2), std::min(199, *std::max_element(q.y, q.y + 4) + 2)};
        if (q.box.left > q.box.right || q.box.top > q.box.bottom) continue;
        set.quads.push_back(q);
    }
    return set;
}

// About 80,000 to 160,000 pixels a set, so that each takes a similar time.
const std::vector<QuadSet>& quad_sets() {
    static const std::vector<QuadSet> sets = {
        make_set("10px", 10, Shape::kSquare, 8000),       make_set("100px", 100, Shape::kSquare, 1600),
        make_set("300px", 300, Shape::kSquare, 530),      make_set("1000px", 1000, Shape::kSquare, 160),
        make_set("3000px", 3000, Shape::kSquare, 53),     make_set("10000px", 10000, Shape::kSquare, 16),
        make_set("offscreen", 0, Shape::kOffscreen, 160), make_set("wide4to1", 1000, Shape::kWide, 160),
        make_set("tall1to4", 1000, Shape::kTall, 160),    make_set("tri25px", 25, Shape::kTriangle, 4000),
    };
    return sets;
}

// One row span of a quad for the span routine, the right end excluded.
struct Span {
    int32_t y, x0, x1;
    uint8_t u0, v0, u1, v1, c0, c1;
};

// The rows of each quad, clipped to the screen, found from the exact convex outline.
std::vector<Span> spans_of(const QuadSet& set) {
    std::vector<Span> spans;
    for (const Quad& q : set.quads) {
        const int top = std::max(0, *std::min_element(q.y, q.y + 4));
        const int bottom = std::min(200, *std::max_element(q.y, q.y + 4));
        for (int y = top; y < bottom; ++y) {
            double lo = 1e9, hi = -1e9;
            for (int k = 0; k < 4; ++k) {
                const int j = (k + 1) & 3;
                const double ya = q.y[k], yb = q.y[j];
                if ((y < ya) == (y < yb) && y != ya) continue;
                const double x = ya == yb ? q.x[k] : q.x[k] + (q.x[j] - q.x[k]) * (y - ya) / (yb - ya);
                lo = std::min(lo, x);
                hi = std::max(hi, ya == yb ? std::max<double>(q.x[k], q.x[j]) : x);
            }
            const int x0 = std::max(0, static_cast<int>(std::ceil(lo)));
            const int x1 = std::min(320, static_cast<int>(std::floor(hi)));
            if (x1 <= x0) continue;
            spans.push_back(Span{y, x0, x1, q.uv.u0, static_cast<uint8_t>(q.uv.v0 + y - top), q.uv.u1,
                                 static_cast<uint8_t>(q.uv.v1 + y - top), q.c[0], q.c[2]});
        }
    }
    return spans;
}

using Draw = void (*)(const Quad&);

// A fill as the benchmark calls it: polygons drawn per quad (two triangles for ASMPOLYF3), and
// for the bump-lit fill the slope kernel, with the slope table prepared as DrawModel prepares it.
// A fill with a triangle form draws the triangle sets through it, one polygon a triangle; the
// others draw a triangle as a quad whose fourth corner is its third, as the model renderer does.
struct Fill {
    const char* name;
    Draw draw;
    int32_t polygons = 1;
    const SLOPE_PIXELS* kernel = nullptr;
    Draw triangle = nullptr;
};

// The naive scalar filler, the fills' peer, written as a careful plain one is: the pixel kind
// fixed at compile time (one function per kind), an edge table of the outline's edges sorted by
// their top rows and walked two at a time, x and the attributes stepped in 32-bit 16.16 fixed
// point with one division per attribute per edge and per span, one pixel per step. The textures
// are read as the engine's fills of the same kind read them (texture, perspective, bump-lit: four
// neighbours and a clamp, no table). The perspective products u * w and v * w and w itself step
// in 24.8, where 16.16 would not hold them.
enum class Naive { kFlat, kGouraud, kTexture, kPerspective, kBump };

template <Naive K>
constexpr int32_t kNaiveAttributes = K == Naive::kFlat      ? 0
                                     : K == Naive::kGouraud ? 1
                                     : K == Naive::kTexture ? 2
                                                            : 3;

template <Naive K>
struct NaiveEdge {
    int32_t top, bottom;  // rows top..bottom - 1
    int32_t x, dx;
    int32_t a[kNaiveAttributes<K> + 1], da[kNaiveAttributes<K> + 1];
};

// A corner's attributes in the order the pixel reads them: shade; u, v; shade, u, v; or u w, v w, w.
template <Naive K>
void naive_corner(const Quad& q, int32_t k, int32_t* a) {
    const uint8_t* uv = &q.uv.u0;
    if constexpr (K == Naive::kGouraud) a[0] = q.c[k] << 16;
    if constexpr (K == Naive::kTexture) a[0] = uv[2 * k] << 16, a[1] = uv[2 * k + 1] << 16;
    if constexpr (K == Naive::kBump) a[0] = q.c[k] << 16, a[1] = uv[2 * k] << 16, a[2] = uv[2 * k + 1] << 16;
    if constexpr (K == Naive::kPerspective) {
        const int32_t w = 2000 - q.z[k];
        a[0] = uv[2 * k] * w << 8, a[1] = uv[2 * k + 1] * w << 8, a[2] = w << 8;
    }
}

template <Naive K>
inline uint8_t naive_pixel(const Quad& q, const int32_t* a) {
    const uint8_t* t = t_page;
    if constexpr (K == Naive::kFlat) return q.colour;
    if constexpr (K == Naive::kGouraud) return uint8_t(a[0] >> 16);
    if constexpr (K == Naive::kTexture) return t[(a[1] >> 16 & 255) << 8 | (a[0] >> 16 & 255)];
    if constexpr (K == Naive::kPerspective) {
        const int32_t w = std::max(1, a[2]);
        return t[(a[1] / w & 255) << 8 | (a[0] / w & 255)];
    }
    if constexpr (K == Naive::kBump) {
        const uint16_t i = uint16_t((a[2] >> 16 & 255) << 8 | (a[1] >> 16 & 255));
        const int32_t v =
            t[uint16_t(i + 1)] - t[uint16_t(i - 1)] + t[uint16_t(i + 256)] - t[uint16_t(i - 256)] + (a[0] >> 16);
        return uint8_t(std::clamp(v, 0, 254));
    }
}

template <Naive K>
void NaiveFill(const Quad& q) {
    constexpr int32_t n = kNaiveAttributes<K>;
    NaiveEdge<K> table[4];
    int32_t edges = 0;
    for (int32_t k = 0; k < q.corners; ++k) {
        int32_t i = k, j = k + 1 == q.corners ? 0 : k + 1;
        if (q.y[i] == q.y[j]) continue;
        if (q.y[i] > q.y[j]) std::swap(i, j);
        NaiveEdge<K>& e = table[edges++];
        const int32_t rows = q.y[j] - q.y[i];
        e.top = q.y[i], e.bottom = q.y[j];
        e.x = q.x[i] << 16, e.dx = ((q.x[j] - q.x[i]) << 16) / rows;
        int32_t a1[n + 1];
        naive_corner<K>(q, i, e.a), naive_corner<K>(q, j, a1);
        for (int32_t m = 0; m < n; ++m) e.da[m] = (a1[m] - e.a[m]) / rows;
        // Rows above the screen are stepped over at once.
        if (e.top < 0) {
            const int32_t skip = std::min(0, e.bottom) - e.top;
            e.x += e.dx * skip;
            for (int32_t m = 0; m < n; ++m) e.a[m] += e.da[m] * skip;
            e.top += skip;
        }
    }
    if (edges < 2) return;
    for (int32_t i = 1; i < edges; ++i)  // by top row; at most four edges
        for (int32_t j = i; j > 0 && table[j].top < table[j - 1].top; --j) std::swap(table[j], table[j - 1]);
    int32_t next = 2;
    NaiveEdge<K>* active[2] = {&table[0], &table[1]};
    const int32_t top = std::max(0, table[0].top);
    const int32_t bottom = std::min(200, std::max_element(table, table + edges, [](const auto& l, const auto& r) {
                                             return l.bottom < r.bottom;
                                         })->bottom);
    for (int32_t y = top; y < bottom; ++y) {
        for (NaiveEdge<K>*& e : active)
            while (e->bottom <= y && next < edges) e = &table[next++];
        const NaiveEdge<K>*l = active[0], *r = active[1];
        if (l->x > r->x) std::swap(l, r);
        const int32_t xl = l->x >> 16, xr = r->x >> 16;
        const int32_t x0 = std::max(0, xl), x1 = std::min(319, xr);
        if (x0 <= x1) {
            const int32_t span = std::max(1, xr - xl);
            int32_t a[n + 1], s[n + 1];
            for (int32_t m = 0; m < n; ++m) s[m] = (r->a[m] - l->a[m]) / span, a[m] = l->a[m] + s[m] * (x0 - xl);
            uint8_t* p = d_buffer + y * 320;
            for (int32_t x = x0; x <= x1; ++x) {
                p[x] = naive_pixel<K>(q, a);
                for (int32_t m = 0; m < n; ++m) a[m] += s[m];
            }
        }
        for (NaiveEdge<K>* e : active) {
            e->x += e->dx;
            for (int32_t m = 0; m < n; ++m) e->a[m] += e->da[m];
        }
    }
}

void DrawGT4(const Quad& q) {
    PolyGT4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.c[0], q.c[1], q.c[2], q.c[3], &q.uv);
}

void DrawGT3(const Quad& q) { PolyGT3(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.c[0], q.c[1], q.c[2], &q.uv); }

// The bump-lit fill's slope kernels: the one chosen for this processor (in "PolyGT4"), and each
// other this processor runs, for comparison.
const SLOPE_PIXELS kSlopePlain = SlopePixelsPlain;
std::vector<Fill> slope_kernel_fills() {
    std::vector<Fill> fills = {{"PolyGT4_plain", DrawGT4, 1, &kSlopePlain, DrawGT3}};
    if (slope_pixels_sse2) fills.push_back({"PolyGT4_sse2", DrawGT4, 1, &slope_pixels_sse2, DrawGT3});
#if defined(__x86_64__) || defined(__i386__)
    if (slope_pixels_avx2 && __builtin_cpu_supports("avx2"))
        fills.push_back({"PolyGT4_avx2", DrawGT4, 1, &slope_pixels_avx2, DrawGT3});
#endif
    return fills;
}

const Fill kFills[] = {
    {"AsmPolyF4",
     [](const Quad& q) { AsmPolyF4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour); }},
    {"ASMPOLYF3",
     [](const Quad& q) {
         ASMPOLYF3(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.colour);
         ASMPOLYF3(q.x[0], q.y[0], q.x[2], q.y[2], q.x[3], q.y[3], q.colour);
     },
     2, nullptr, [](const Quad& q) { ASMPOLYF3(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.colour); }},
    {"PolyF4", [](const Quad& q) { PolyF4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour); }},
    {"PolyG4",
     [](const Quad& q) {
         PolyG4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.c[0], q.c[1], q.c[2], q.c[3]);
     },
     1, nullptr, [](const Quad& q) { PolyG3(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.c[0], q.c[1], q.c[2]); }},
    {"PolyFT4", [](const Quad& q) { PolyFT4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], &q.uv); },
     1, nullptr, [](const Quad& q) { PolyFT3(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], &q.uv); }},
    {"PolyGT4", DrawGT4, 1, &slope_pixels, DrawGT3},
    {"PolyFT4pc",
     [](const Quad& q) {
         PolyFT4pc(q.x[0], q.y[0], q.z[0], q.x[1], q.y[1], q.z[1], q.x[2], q.y[2], q.z[2], q.x[3], q.y[3], q.z[3],
                   &q.uv);
     }},
};

// Pixels written by n drawing calls, counted once: each call draws on its box cleared to one
// value and again on it cleared to another; a pixel written shows in at least one of the two.
// Also counts the rows with a pixel written, and reports the bytes changed around the frame buffer.
template <class DrawOne>
int64_t count_written(size_t n, const std::function<Box(size_t)>& box_of, DrawOne draw_one, size_t* damage,
                      int64_t* rows) {
    int64_t total = 0;
    *rows = 0;
    bench::reset_guards(d_buffer);
    std::vector<uint8_t> seen;
    for (size_t i = 0; i < n; ++i) {
        const Box b = box_of(i);
        seen.assign(static_cast<size_t>((b.right - b.left + 1) * (b.bottom - b.top + 1)), 0);
        for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
            for (int y = b.top; y <= b.bottom; ++y)
                std::memset(d_buffer + y * 320 + b.left, fill, b.right - b.left + 1);
            draw_one(i);
            size_t k = 0;
            for (int y = b.top; y <= b.bottom; ++y)
                for (int x = b.left; x <= b.right; ++x, ++k) seen[k] |= d_buffer[y * 320 + x] != fill;
        }
        const size_t width = static_cast<size_t>(b.right - b.left + 1);
        for (size_t k = 0; k < seen.size(); k += width) {
            const int64_t row = std::accumulate(seen.begin() + k, seen.begin() + k + width, int64_t{0});
            total += row;
            *rows += row > 0;
        }
    }
    *damage = bench::guard_damage(d_buffer);
    return total;
}

// Draws n items per iteration; items are the pixels they write, counted on the first run and
// kept for the repetitions. A benchmark whose reference run writes outside the frame buffer is
// reported as an error instead of timed.
struct Counted {
    int64_t pixels, rows;
    size_t damage;
};

template <class DrawOne>
void run_counted(benchmark::State& state, const std::string& key, size_t n, int32_t polygons,
                 const std::function<Box(size_t)>& box_of, DrawOne draw_one) {
    static std::map<std::string, Counted> counted;
    auto it = counted.find(key);
    if (it == counted.end()) {
        Counted c{};
        c.pixels = count_written(n, box_of, draw_one, &c.damage, &c.rows);
        it = counted.emplace(key, c).first;
    }
    const auto [pixels, rows, damage] = it->second;
    if (damage != 0) {
        state.SkipWithError(("wrote " + std::to_string(damage) + " bytes outside the frame buffer").c_str());
        return;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) draw_one(i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["px_per_call"] = static_cast<double>(pixels) / static_cast<double>(n);
    // What one iteration draws, for the fit of its time.
    state.counters["polygons"] = static_cast<double>(n) * polygons;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["pixels"] = static_cast<double>(pixels);
}

void run_fill(benchmark::State& state, const std::string& key, const Fill& fill, const QuadSet& set) {
    const SLOPE_PIXELS chosen = slope_pixels;
    if (fill.kernel) {
        slope_pixels = *fill.kernel;
        PrepareSlopes();
    }
    const bool triangles = fill.triangle != nullptr && !set.quads.empty() && set.quads[0].corners == 3;
    const Draw draw = triangles ? fill.triangle : fill.draw;
    run_counted(
        state, key, set.quads.size(), triangles ? 1 : fill.polygons, [&set](size_t i) { return set.quads[i].box; },
        [&](size_t i) { draw(set.quads[i]); });
    if (fill.kernel) {
        ReleaseSlopes();
        slope_pixels = chosen;
    }
}

void run_naive(benchmark::State& state, const std::string& key, Draw naive, const QuadSet& set) {
    run_counted(
        state, key, set.quads.size(), 1, [&set](size_t i) { return set.quads[i].box; },
        [&](size_t i) { naive(set.quads[i]); });
}

// The naive form of the texel-plus-shade span: called with the routine's nine arguments and,
// as the routine must, drawing nothing for equal ends and ordering reversed ones; the steps
// divided per span, one pixel per step.
[[gnu::noinline]] void NaiveSpan(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1,
                                 uint8_t c0, uint8_t c1) {
    if (x0 >= x1) {
        if (x0 != x1) NaiveSpan(y, x1, x0, u1, v1, u0, v0, c1, c0);
        return;
    }
    const int32_t n = x1 - x0;
    const int32_t su = (int32_t(int8_t(uint8_t(u1 - u0))) << 8) / n, sv = (int32_t(int8_t(uint8_t(v1 - v0))) << 8) / n;
    const int32_t sc = (int32_t(int8_t(uint8_t(c1 - c0))) << 8) / n;
    int32_t u = u0 << 8, v = v0 << 8, c = c0 << 8;
    uint8_t* p = d_buffer + y * 320;
    for (int32_t x = x0; x < x1; ++x, u += su, v += sv, c += sc)
        p[x] = uint8_t(t_page[(v >> 8 & 255) << 8 | (u >> 8 & 255)] + ((c >> 8) & 0xF0));
}

void run_spans(benchmark::State& state, const std::string& key, const std::vector<Span>& spans, bool naive) {
    run_counted(
        state, key, spans.size(), 1,
        [&spans](size_t i) {
            return Box{std::max(0, spans[i].x0 - 2), spans[i].y, std::min(319, spans[i].x1 + 1), spans[i].y};
        },
        [&spans, naive](size_t i) {
            const Span& s = spans[i];
            (naive ? NaiveSpan : ASMDRAWGTRUN)(s.y, s.x0, s.x1, s.u0, s.v0, s.u1, s.v1, s.c0, s.c1);
        });
}

// Spans for the slope kernel alone, shaped as a lit-model frame's: 2,240 per frame, 16 % of 2-3
// pixels, 57 % of 4-15, 26 % of 16-63 (about 12 on average), anywhere on rows 0..198 (so with
// room past them), small texture and shade steps as across a quad of the torus, eight rows to a
// quad. 64 frames of them, drawn one frame per iteration in turn, so that the branch predictor
// cannot learn the lengths.
struct KernelSpan {
    uint8_t* p;
    int32_t count;
    uint16_t u, v, c, su, sv, sc;
};

constexpr size_t kSpansPerFrame = 2240, kKernelFrames = 64;

std::vector<KernelSpan> torus_spans() {
    bench::Rng rng;
    std::vector<KernelSpan> spans;
    uint16_t u = 0, v = 0;
    for (size_t i = 0; i < kSpansPerFrame * kKernelFrames; ++i) {
        const int32_t bucket = rng.range(0, 99);
        const double r = rng.unit();
        const int32_t count = bucket < 1    ? 1
                              : bucket < 17 ? 2 + int32_t(r * 2)
                              : bucket < 74 ? 4 + int32_t(r * r * 12)
                                            : 16 + int32_t(r * r * r * 48);
        const int32_t x = rng.range(0, 320 - count), y = rng.range(0, 198);
        auto step = [&](int32_t most) { return uint16_t(rng.range(-most, most)); };
        // A quad's rows start near each other on the page; every eighth span starts another quad.
        if (i % 8 == 0) u = uint16_t(rng.next()), v = uint16_t(rng.next());
        u = uint16_t(u + step(300)), v = uint16_t(v + step(300));
        spans.push_back(KernelSpan{d_buffer + y * 320 + x, count, u, v, uint16_t(rng.range(0, 255) << 8), step(400),
                                   step(400), step(200)});
    }
    return spans;
}

void run_kernel(benchmark::State& state, SLOPE_PIXELS kernel) {
    static const std::vector<KernelSpan> spans = torus_spans();
    PrepareSlopes();
    const int16_t* slope = slopes;
    size_t frame = 0;
    for (auto _ : state) {
        const KernelSpan* s = spans.data() + frame * kSpansPerFrame;
        for (size_t i = 0; i < kSpansPerFrame; ++i, ++s)
            kernel(s->p, s->count, slope, s->u, s->v, s->c, s->su, s->sv, s->sc, true);
        benchmark::ClobberMemory();
        frame = (frame + 1) % kKernelFrames;
    }
    ReleaseSlopes();
    int64_t pixels = 0;
    for (const KernelSpan& s : spans) pixels += s.count;
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels / int64_t(kKernelFrames));
    state.counters["spans"] = static_cast<double>(kSpansPerFrame);
    state.counters["pixels"] = static_cast<double>(pixels) / kKernelFrames;
}

// ---- The peer: SDL2's software renderer into a 320x200 ARGB8888 surface -----------------------
struct Sdl {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

Sdl& sdl() {
    static Sdl s = [] {
        Sdl r;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_Init(0);
        r.surface = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_ARGB8888);
        r.renderer = SDL_CreateSoftwareRenderer(r.surface);
        SDL_SetRenderDrawBlendMode(r.renderer, SDL_BLENDMODE_NONE);
        r.texture = SDL_CreateTexture(r.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 256, 256);
        std::vector<uint32_t> texels(65536);
        for (int i = 0; i < 65536; ++i) texels[i] = 0xFF000000u | t_page[i] * 0x010101u;
        SDL_UpdateTexture(r.texture, nullptr, texels.data(), 256 * 4);
        SDL_SetTextureBlendMode(r.texture, SDL_BLENDMODE_NONE);
        return r;
    }();
    return s;
}

enum class PeerKind { kFlat, kGouraud, kTextured };

struct Geometry {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

Geometry geometry_of(const Quad& q, PeerKind kind) {
    Geometry g;
    for (int k = 0; k < 4; ++k) {
        SDL_Vertex v{};
        v.position = SDL_FPoint{static_cast<float>(q.x[k]), static_cast<float>(q.y[k])};
        const uint8_t shade = kind == PeerKind::kFlat ? q.colour : q.c[k];
        v.color = kind == PeerKind::kTextured ? SDL_Color{255, 255, 255, 255} : SDL_Color{shade, shade, shade, 255};
        const uint8_t* uv = &q.uv.u0 + 2 * k;
        v.tex_coord = SDL_FPoint{uv[0] / 256.0f, uv[1] / 256.0f};
        g.vertices.push_back(v);
    }
    g.indices = {0, 1, 2, 0, 2, 3};
    return g;
}

void sdl_draw(const Geometry& g, PeerKind kind) {
    SDL_RenderGeometry(sdl().renderer, kind == PeerKind::kTextured ? sdl().texture : nullptr, g.vertices.data(),
                       static_cast<int>(g.vertices.size()), g.indices.data(), static_cast<int>(g.indices.size()));
}

int64_t sdl_count_pixels(const QuadSet& set, PeerKind kind) {
    int64_t total = 0;
    SDL_Surface* s = sdl().surface;
    for (const Quad& q : set.quads) {
        SDL_Rect r{q.box.left, q.box.top, q.box.right - q.box.left + 1, q.box.bottom - q.box.top + 1};
        SDL_FillRect(s, &r, 0);
        sdl_draw(geometry_of(q, kind), kind);
        SDL_RenderFlush(sdl().renderer);
        // Pixels written are opaque, the cleared ones have alpha 0.
        for (int y = q.box.top; y <= q.box.bottom; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
            for (int x = q.box.left; x <= q.box.right; ++x) total += row[x] != 0;
        }
    }
    return total;
}

// The whole set goes down in one SDL_RenderGeometry call, the cheapest way SDL offers; the flush
// makes the renderer rasterise it into the surface.
void run_peer(benchmark::State& state, PeerKind kind, const QuadSet& set) {
    Geometry all;
    for (const Quad& q : set.quads) {
        const Geometry g = geometry_of(q, kind);
        const int base = static_cast<int>(all.vertices.size());
        all.vertices.insert(all.vertices.end(), g.vertices.begin(), g.vertices.end());
        for (int i : g.indices) all.indices.push_back(base + i);
    }
    static std::map<std::pair<int, const QuadSet*>, int64_t> counted;
    int64_t& pixels = counted[{static_cast<int>(kind), &set}];
    if (pixels == 0) pixels = sdl_count_pixels(set, kind);
    for (auto _ : state) {
        sdl_draw(all, kind);
        SDL_RenderFlush(sdl().renderer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["px_per_call"] = static_cast<double>(pixels) / static_cast<double>(set.quads.size());
}

}  // namespace

int main(int argc, char** argv) {
    bench::setup_blocks();
    std::memcpy(BumpOverlay, t_page, 65536);
    static const std::vector<Fill> kernels = slope_kernel_fills();
    for (const Fill& fill : kernels)
        bench::add("fill/SlopeKernel_" + std::string(fill.name).substr(8) + "/torus_spans",
                   [fill](benchmark::State& st) { run_kernel(st, *fill.kernel); });
    for (const QuadSet& set : quad_sets()) {
        for (const std::vector<Fill>& group : {std::vector<Fill>(std::begin(kFills), std::end(kFills)), kernels})
            for (const Fill& fill : group) {
                const std::string name = "fill/" + std::string(fill.name) + "/" + set.name;
                bench::add(name, [name, fill, &set](benchmark::State& st) { run_fill(st, name, fill, set); });
            }
        const std::pair<const char*, Draw> naive[] = {{"naive_flat", NaiveFill<Naive::kFlat>},
                                                      {"naive_gouraud", NaiveFill<Naive::kGouraud>},
                                                      {"naive_texture", NaiveFill<Naive::kTexture>},
                                                      {"naive_perspective", NaiveFill<Naive::kPerspective>},
                                                      {"naive_bump", NaiveFill<Naive::kBump>}};
        for (const auto& [peer, draw] : naive) {
            const std::string name = "fill/" + std::string(peer) + "/" + set.name;
            bench::add(name, [name, draw = draw, &set](benchmark::State& st) { run_naive(st, name, draw, set); });
        }
        const auto* spans = new std::vector<Span>(spans_of(set));
        for (const bool naive : {false, true}) {
            const std::string name = std::string(naive ? "fill/naive_spans/" : "fill/ASMDRAWGTRUN_spans/") + set.name;
            bench::add(name, [name, spans, naive](benchmark::State& st) { run_spans(st, name, *spans, naive); });
        }
        const std::pair<const char*, PeerKind> peers[] = {
            {"SDL_flat", PeerKind::kFlat}, {"SDL_gouraud", PeerKind::kGouraud}, {"SDL_textured", PeerKind::kTextured}};
        for (const auto& [name, kind] : peers)
            bench::add("fill/" + std::string(name) + "/" + set.name,
                       [kind = kind, &set](benchmark::State& st) { run_peer(st, kind, set); });
    }
    return bench::run_main(argc, argv);
}
