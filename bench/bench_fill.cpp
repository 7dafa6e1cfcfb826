// bench_fill.cpp — pixel rates of every polygon fill on fixed sets of convex quads, beside SDL2's
// software renderer drawing the same quads as triangle pairs.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "bench/bench_support.h"
#include "engine/fastpoly/fastpoly.h"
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

struct Fill {
    const char* name;
    Draw draw;
};

const Fill kFills[] = {
    {"AsmPolyF4",
     [](const Quad& q) { AsmPolyF4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour); }},
    {"ASMPOLYF3",
     [](const Quad& q) {
         ASMPOLYF3(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.colour);
         ASMPOLYF3(q.x[0], q.y[0], q.x[2], q.y[2], q.x[3], q.y[3], q.colour);
     }},
    {"PolyF4",
     [](const Quad& q) { PolyF4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour); }},
    {"PolyG4",
     [](const Quad& q) {
         PolyG4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.c[0], q.c[1], q.c[2], q.c[3]);
     }},
    {"PolyFT4",
     [](const Quad& q) { PolyFT4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], &q.uv); }},
    {"PolyGT4",
     [](const Quad& q) {
         PolyGT4(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.c[0], q.c[1], q.c[2], q.c[3],
                 &q.uv);
     }},
    {"PolyFT4pc",
     [](const Quad& q) {
         PolyFT4pc(q.x[0], q.y[0], q.z[0], q.x[1], q.y[1], q.z[1], q.x[2], q.y[2], q.z[2], q.x[3], q.y[3], q.z[3],
                   &q.uv);
     }},
};

// Pixels written by n drawing calls, counted once: each call draws on its box cleared to one
// value and again on it cleared to another; a pixel written shows in at least one of the two.
// Also reports the bytes changed around the frame buffer.
template <class DrawOne>
int64_t count_written(size_t n, const std::function<Box(size_t)>& box_of, DrawOne draw_one, size_t* damage) {
    int64_t total = 0;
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
        for (uint8_t s : seen) total += s;
    }
    *damage = bench::guard_damage(d_buffer);
    return total;
}

// Draws n items per iteration; items are the pixels they write, counted on the first run and
// kept for the repetitions. A benchmark whose reference run writes outside the frame buffer is
// reported as an error instead of timed.
template <class DrawOne>
void run_counted(benchmark::State& state, const std::string& key, size_t n, const std::function<Box(size_t)>& box_of,
                 DrawOne draw_one) {
    static std::map<std::string, std::pair<int64_t, size_t>> counted;
    auto it = counted.find(key);
    if (it == counted.end()) {
        size_t damage = 0;
        const int64_t pixels = count_written(n, box_of, draw_one, &damage);
        it = counted.emplace(key, std::make_pair(pixels, damage)).first;
    }
    const auto [pixels, damage] = it->second;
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
}

void run_fill(benchmark::State& state, const std::string& key, const Fill& fill, const QuadSet& set) {
    run_counted(
        state, key, set.quads.size(), [&set](size_t i) { return set.quads[i].box; },
        [&](size_t i) { fill.draw(set.quads[i]); });
}

void run_spans(benchmark::State& state, const std::string& key, const std::vector<Span>& spans) {
    run_counted(
        state, key, spans.size(),
        [&spans](size_t i) {
            return Box{std::max(0, spans[i].x0 - 2), spans[i].y, std::min(319, spans[i].x1 + 1), spans[i].y};
        },
        [&spans](size_t i) {
            const Span& s = spans[i];
            ASMDRAWGTRUN(s.y, s.x0, s.x1, s.u0, s.v0, s.u1, s.v1, s.c0, s.c1);
        });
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
    for (const QuadSet& set : quad_sets()) {
        for (const Fill& fill : kFills) {
            const std::string name = "fill/" + std::string(fill.name) + "/" + set.name;
            bench::add(name, [name, &fill, &set](benchmark::State& st) { run_fill(st, name, fill, set); });
        }
        const auto* spans = new std::vector<Span>(spans_of(set));
        const std::string name = "fill/ASMDRAWGTRUN_spans/" + set.name;
        bench::add(name, [name, spans](benchmark::State& st) { run_spans(st, name, *spans); });
        const std::pair<const char*, PeerKind> peers[] = {
            {"SDL_flat", PeerKind::kFlat}, {"SDL_gouraud", PeerKind::kGouraud}, {"SDL_textured", PeerKind::kTextured}};
        for (const auto& [name, kind] : peers)
            bench::add("fill/" + std::string(name) + "/" + set.name,
                       [kind = kind, &set](benchmark::State& st) { run_peer(st, kind, set); });
    }
    return bench::run_main(argc, argv);
}
