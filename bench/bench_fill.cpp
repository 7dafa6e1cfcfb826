// bench_fill.cpp — pixel rates of every polygon fill on fixed sets of convex quads, beside a naive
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
    UVINFO uv;
    Box box;  // bounding box with a margin of 2, clamped to the screen
};

struct QuadSet {
    std::string name;
    std::vector<Quad> quads;
};

// Rotated squares of the given area at random positions wholly inside columns 1..318 and rows
// 0..199, or (offscreen) of mixed sizes placed so that each reaches past at least one border.
QuadSet make_set(const std::string& name, double area, bool offscreen, int count) {
    bench::Rng rng;
    rng.state ^= static_cast<uint32_t>(area * 977) + (offscreen ? 0x9E3779B9u : 0u);
    QuadSet set{name, {}};
    const double two_pi = 6.283185307179586;
    while (static_cast<int>(set.quads.size()) < count) {
        const double side = offscreen ? 30 + rng.unit() * 70 : std::sqrt(area);
        const double r = side / std::sqrt(2.0);
        double cx, cy;
        if (offscreen) {
            cx = -40 + rng.unit() * 400;
            cy = -40 + rng.unit() * 280;
        } else {
            cx = 1 + r + rng.unit() * (317 - 2 * r);
            cy = r + rng.unit() * (199 - 2 * r);
        }
        const double a = rng.unit() * two_pi;
        Quad q{};
        int inside = 0;
        for (int k = 0; k < 4; ++k) {
            q.x[k] = static_cast<int32_t>(std::lround(cx + r * std::cos(a + k * two_pi / 4)));
            q.y[k] = static_cast<int32_t>(std::lround(cy + r * std::sin(a + k * two_pi / 4)));
            q.z[k] = rng.range(100, 1500);
            q.c[k] = static_cast<uint8_t>(rng.range(0, 240));
            inside += q.x[k] >= 1 && q.x[k] <= 318 && q.y[k] >= 0 && q.y[k] <= 199;
        }
        if (offscreen && (inside == 0 || inside == 4)) continue;
        q.colour = static_cast<uint8_t>(rng.range(1, 250));
        const int s = std::min(255, static_cast<int>(side));
        const uint8_t u = static_cast<uint8_t>(rng.range(0, 255 - s)), v = static_cast<uint8_t>(rng.range(0, 255 - s));
        q.uv = UVINFO{u, v, static_cast<uint8_t>(u + s), v, static_cast<uint8_t>(u + s), static_cast<uint8_t>(v + s), u,
                      static_cast<uint8_t>(v + s)};
        q.box = Box{std::max(0, *std::min_element(q.x, q.x + 4) - 2), std::max(0, *std::min_element(q.y, q.y + 4) - 2),
                    std::min(319, *std::max_element(q.x, q.x + 4) + 2),
                    std::min(199, *std::max_element(q.y, q.y + 4) + 2)};
        if (q.box.left > q.box.right || q.box.top > q.box.bottom) continue;
        set.quads.push_back(q);
    }
    return set;
}

const std::vector<QuadSet>& quad_sets() {
    static const std::vector<QuadSet> sets = {
        make_set("10px", 10, false, 8000),   make_set("100px", 100, false, 1600),
        make_set("1000px", 1000, false, 160), make_set("10000px", 10000, false, 16),
        make_set("offscreen", 0, true, 160),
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
struct Fill {
    const char* name;
    Draw draw;
    int32_t polygons = 1;
    const SLOPE_PIXELS* kernel = nullptr;
};

// The naive scalar span filler, the fills' peer: each row of the quad crossed with its four edges
// in 16.16 fixed point, the attributes interpolated to the row's two ends and across the span,
// one pixel per step; the textures read as the engine's fills read them (texture, perspective,
// bump-lit: four neighbours and a clamp, no table).
enum class Naive { kFlat, kGouraud, kTexture, kPerspective, kBump };

void NaiveFill(const Quad& q, Naive kind) {
    const int32_t top = std::max(0, *std::min_element(q.y, q.y + 4));
    const int32_t bottom = std::min(200, *std::max_element(q.y, q.y + 4));
    const uint8_t* uv = &q.uv.u0;
    const uint8_t* t = t_page;
    for (int32_t y = top; y < bottom; ++y) {
        int64_t xl = INT64_MAX, xr = INT64_MIN;
        int64_t al[4] = {}, ar[4] = {};  // shade, u, v, w at the two ends, 16.16
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t j = (k + 1) & 3, y0 = q.y[k], y1 = q.y[j];
            if (y0 == y1 || y < std::min(y0, y1) || y >= std::max(y0, y1)) continue;
            const int64_t f = (int64_t(y - y0) << 16) / (y1 - y0);
            const int64_t x = (int64_t(q.x[k]) << 16) + (q.x[j] - q.x[k]) * f;
            const int64_t w0 = 2000 - q.z[k], w1 = 2000 - q.z[j];
            const int64_t a0[4] = {q.c[k], uv[2 * k], uv[2 * k + 1], w0}, a1[4] = {q.c[j], uv[2 * j], uv[2 * j + 1], w1};
            int64_t a[4];
            for (int32_t i = 0; i < 4; ++i) a[i] = (a0[i] << 16) + (a1[i] - a0[i]) * f;
            if (kind == Naive::kPerspective)
                for (int32_t i = 1; i < 3; ++i) a[i] = ((a0[i] * w0) << 16) + (a1[i] * w1 - a0[i] * w0) * f;
            if (x < xl) xl = x, std::copy(a, a + 4, al);
            if (x > xr) xr = x, std::copy(a, a + 4, ar);
        }
        const int64_t x0 = std::max<int64_t>(0, xl >> 16), x1 = std::min<int64_t>(319, xr >> 16);
        if (x0 > x1) continue;
        const int64_t n = std::max<int64_t>(1, (xr >> 16) - (xl >> 16));
        int64_t a[4], s[4];
        for (int32_t i = 0; i < 4; ++i) s[i] = (ar[i] - al[i]) / n, a[i] = al[i] + s[i] * (x0 - (xl >> 16));
        uint8_t* p = d_buffer + y * 320;
        for (int64_t x = x0; x <= x1; ++x) {
            switch (kind) {
            case Naive::kFlat: p[x] = q.colour; break;
            case Naive::kGouraud: p[x] = uint8_t(a[0] >> 16); break;
            case Naive::kTexture: p[x] = t[(a[2] >> 16 & 255) << 8 | (a[1] >> 16 & 255)]; break;
            case Naive::kPerspective: {
                const int64_t w = std::max<int64_t>(1, a[3] >> 16);
                p[x] = t[((a[2] >> 16) / w & 255) << 8 | ((a[1] >> 16) / w & 255)];
                break;
            }
            case Naive::kBump: {
                const uint16_t i = uint16_t((a[2] >> 16 & 255) << 8 | (a[1] >> 16 & 255));
                const int32_t v = t[uint16_t(i + 1)] - t[uint16_t(i - 1)] + t[uint16_t(i + 256)] - t[uint16_t(i - 256)] +
                                  int32_t(a[0] >> 16);
                p[x] = uint8_t(std::clamp(v, 0, 254));
                break;
            }
            }
            for (int32_t i = 0; i < 4; ++i) a[i] += s[i];
        }
    }
}

void DrawGT4(const Quad& q) {
    PolyGT4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.c[0], q.c[1], q.c[2], q.c[3], &q.uv);
}

// The bump-lit fill's slope kernels: the one chosen for this processor (in "PolyGT4"), and each
// other this processor runs, for comparison.
const SLOPE_PIXELS kSlopePlain = SlopePixelsPlain;
std::vector<Fill> slope_kernel_fills() {
    std::vector<Fill> fills = {{"PolyGT4_plain", DrawGT4, 1, &kSlopePlain}};
    if (slope_pixels_sse2) fills.push_back({"PolyGT4_sse2", DrawGT4, 1, &slope_pixels_sse2});
#if defined(__x86_64__) || defined(__i386__)
    if (slope_pixels_avx2 && __builtin_cpu_supports("avx2")) fills.push_back({"PolyGT4_avx2", DrawGT4, 1, &slope_pixels_avx2});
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
     2},
    {"PolyF4",
     [](const Quad& q) { PolyF4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour); }},
    {"PolyG4",
     [](const Quad& q) {
         PolyG4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.c[0], q.c[1], q.c[2], q.c[3]);
     }},
    {"PolyFT4",
     [](const Quad& q) { PolyFT4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], &q.uv); }},
    {"PolyGT4", DrawGT4, 1, &slope_pixels},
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
            for (int y = b.top; y <= b.bottom; ++y) std::memset(d_buffer + y * 320 + b.left, fill, b.right - b.left + 1);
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
    run_counted(
        state, key, set.quads.size(), fill.polygons, [&set](size_t i) { return set.quads[i].box; },
        [&](size_t i) { fill.draw(set.quads[i]); });
    if (fill.kernel) {
        ReleaseSlopes();
        slope_pixels = chosen;
    }
}

void run_naive(benchmark::State& state, const std::string& key, Naive kind, const QuadSet& set) {
    run_counted(
        state, key, set.quads.size(), 1, [&set](size_t i) { return set.quads[i].box; },
        [&](size_t i) { NaiveFill(set.quads[i], kind); });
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
        const std::pair<const char*, Naive> naive[] = {{"naive_flat", Naive::kFlat},
                                                       {"naive_gouraud", Naive::kGouraud},
                                                       {"naive_texture", Naive::kTexture},
                                                       {"naive_perspective", Naive::kPerspective},
                                                       {"naive_bump", Naive::kBump}};
        for (const auto& [peer, kind] : naive) {
            const std::string name = "fill/" + std::string(peer) + "/" + set.name;
            bench::add(name, [name, kind = kind, &set](benchmark::State& st) { run_naive(st, name, kind, set); });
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
