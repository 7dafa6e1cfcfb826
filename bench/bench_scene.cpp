// bench_scene.cpp — whole-frame drawing of the scenes: the torus in each fill mode, at the lit-model
// scene's start pose and turning as the scene turns it (with the faces, rows and pixels of its
// frames), a sphere of some 65,000 triangles, the torus's face sort beside the tagged-word sort,
// and the bump map, BSP and frustum frames with the light or the view moving.
#include <cmath>
#include <numeric>

#include "bench/bench_support.h"
#include "demo/bsp.h"
#include "demo/bump.h"
#include "demo/frustrum.h"
#include "demo/model.h"
#include "demo/shadow.h"
#include "engine/fastmath/fastmath.h"
#include "engine/fastmath/fastmath_internal.h"
#include "engine/math/math.h"
#include "platform/device.h"

namespace {

// Runs one frame once on guarded memory and reports an error instead of timing it when it
// writes outside the frame buffer.
template <class Frame>
bool writes_inside(benchmark::State& state, Frame frame) {
    bench::reset_guards(d_buffer);
    frame();
    const size_t damage = bench::guard_damage(d_buffer);
    if (damage == 0) return true;
    state.SkipWithError(("wrote " + std::to_string(damage) + " bytes outside the frame buffer").c_str());
    return false;
}

template <class Frame>
void run_frames(benchmark::State& state, Frame frame) {
    if (!writes_inside(state, frame)) return;
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());  // frames
}

const VECTOR kStartAngle = {320, 130, 240};

// The lit-model scene as it stands from its second pass on: blocks and tables built, the light
// turned by the zero angles to the viewer's side.
void setup_shadow() {
    static bool done = false;
    if (done) return;
    done = true;
    InitShadow();
    RotatePoint(&light_source_pos, &light_source, &light_source_ang);
}

void BM_DrawModel(benchmark::State& state, uint8_t mode) {
    setup_shadow();
    fillmode = mode;
    cubeang = kStartAngle;
    run_frames(state, [] { DrawModel(&Torus, &cubeang, &cubepos); });
    state.counters["visible_faces"] = num_vis_polys;
}

// The scene's turn of the model from one pass to the next.
VECTOR next_pose(const VECTOR& a) { return VECTOR{(a.vx - 17) & 4095, (a.vy + 22) & 4095, (a.vz + 19) & 4095}; }
constexpr int kPoses = 256;

// What the fills of one frame draw, from the projected corners of the faces drawn (visible, a
// corner on the screen): the faces, their rows on the screen and their areas clipped to it.
struct FrameCounts {
    double faces = 0, rows = 0, pixels = 0;
};

FrameCounts count_frame(const MODEL& model) {
    FrameCounts c;
    const int32_t n = model.poly_size;
    for (int32_t i = 0; i < num_vis_polys; ++i) {
        const int16_t* q = model.poly_list + vis_poly_list[i] * n;
        bool on_screen = false;
        int32_t top = 200, bottom = -1;
        double twice = 0;
        for (int32_t k = 0; k < n; ++k) {
            const VECTOR& a = conv_points[q[k]];
            const VECTOR& b = conv_points[q[(k + 1) % n]];
            on_screen |= a.vx > 0 && a.vx < 320 && a.vy > 0 && a.vy < 200;
            top = std::min(top, a.vy), bottom = std::max(bottom, a.vy);
            twice += double(a.vx) * b.vy - double(b.vx) * a.vy;
        }
        if (!on_screen) continue;
        c.faces += 1;
        c.rows += std::max(0, std::min(200, bottom) - std::max(0, top));
        c.pixels += std::min(std::abs(twice) / 2, 64000.0);
    }
    return c;
}

// A model turning through kPoses poses as the lit-model scene turns it, one pose a frame; the
// counters are the mean faces, rows and pixels of a frame, for the cost model.
void run_turning(benchmark::State& state, MODEL* model, uint8_t mode) {
    fillmode = mode;
    std::vector<VECTOR> poses(kPoses);
    poses[0] = kStartAngle;
    for (int i = 1; i < kPoses; ++i) poses[size_t(i)] = next_pose(poses[size_t(i) - 1]);
    FrameCounts total;
    for (const VECTOR& a : poses) {
        fillmode = 7;  // every step but the fill: the list and the projected corners
        DrawModel(model, &a, &cubepos);
        const FrameCounts c = count_frame(*model);
        total.faces += c.faces, total.rows += c.rows, total.pixels += c.pixels;
    }
    fillmode = mode;
    size_t pose = 0;
    if (!writes_inside(state, [&] { DrawModel(model, &poses[0], &cubepos); })) return;
    for (auto _ : state) {
        DrawModel(model, &poses[pose], &cubepos);
        benchmark::ClobberMemory();
        pose = (pose + 1) % kPoses;
    }
    state.SetItemsProcessed(state.iterations());  // frames
    state.counters["faces"] = total.faces / kPoses;
    state.counters["rows"] = total.rows / kPoses;
    state.counters["pixels"] = total.pixels / kPoses;
    state.counters["triangles"] = model->num_polys;
}

void BM_DrawModelTurning(benchmark::State& state, uint8_t mode) {
    setup_shadow();
    run_turning(state, &Torus, mode);
}

// A sphere of 128 bands of 255 triangle pairs (64,770 triangles, 32,387 vertices), as big as a
// mesh of 16-bit corner numbers grows, the size of the torus, faces wound outward.
struct Sphere {
    std::vector<VECTOR> points, normals, conv, conv_n, vertex_n;
    std::vector<int16_t> list;
    MODEL model{};
};

Sphere& sphere() {
    static Sphere* s = [] {
        auto* m = new Sphere;
        constexpr int32_t bands = 128, around = 255;
        const double pi = 3.141592653589793, r = 140;
        m->points.push_back({0, -int32_t(r), 0});
        for (int32_t b = 1; b < bands; ++b)
            for (int32_t k = 0; k < around; ++k) {
                const double t = pi * b / bands, f = 2 * pi * k / around;
                m->points.push_back({int32_t(std::lround(r * std::sin(t) * std::cos(f))),
                                     int32_t(std::lround(-r * std::cos(t))),
                                     int32_t(std::lround(r * std::sin(t) * std::sin(f)))});
            }
        m->points.push_back({0, int32_t(r), 0});
        const int32_t south = int32_t(m->points.size()) - 1;
        auto at = [](int32_t b, int32_t k) { return int16_t(1 + (b - 1) * around + (k % around)); };
        auto tri = [&](int16_t a, int16_t b, int16_t c) { m->list.insert(m->list.end(), {a, b, c}); };
        for (int32_t k = 0; k < around; ++k) {
            tri(0, at(1, k + 1), at(1, k));
            for (int32_t b = 1; b + 1 < bands; ++b) {
                tri(at(b, k), at(b, k + 1), at(b + 1, k + 1));
                tri(at(b, k), at(b + 1, k + 1), at(b + 1, k));
            }
            tri(int16_t(south), at(bands - 1, k), at(bands - 1, k + 1));
        }
        const int32_t faces = int32_t(m->list.size() / 3), points = int32_t(m->points.size());
        m->normals.resize(size_t(faces));
        m->conv.resize(size_t(points));
        m->conv_n.resize(size_t(faces));
        m->vertex_n.resize(size_t(points));
        m->model = MODEL{points, faces, m->points.data(), m->normals.data(), m->list.data(), 3};
        Precalculate_normals(&m->model);
        // Outward: the first band's normal points away from the south pole.
        const VECTOR& n0 = m->normals[size_t(around)];
        if (n0.vx * m->points[size_t(m->list[3 * size_t(around)])].vx +
                n0.vy * m->points[size_t(m->list[3 * size_t(around)])].vy +
                n0.vz * m->points[size_t(m->list[3 * size_t(around)])].vz <
            0) {
            for (size_t f = 0; f < m->list.size(); f += 3) std::swap(m->list[f + 1], m->list[f + 2]);
            Precalculate_normals(&m->model);
        }
        if (!PrepareModel(&m->model)) std::abort();
        return m;
    }();
    return *s;
}

void BM_Sphere(benchmark::State& state, uint8_t mode) {
    setup_shadow();
    Sphere& s = sphere();
    VECTOR* const kept[3] = {conv_points, conv_normals, point_normals};
    conv_points = s.conv.data(), conv_normals = s.conv_n.data(), point_normals = s.vertex_n.data();
    run_turning(state, &s.model, mode);
    conv_points = kept[0], conv_normals = kept[1], point_normals = kept[2];
}

// The scene's visible-face lists over its first 64 poses, each in face-number order as the
// renderer hands it to the sort, with the face records it sorts by.
struct SortCase {
    std::vector<int32_t> list;
    std::vector<FACE_INFO> info;
};

std::vector<SortCase> sort_cases() {
    setup_shadow();
    std::vector<SortCase> cases;
    VECTOR angle = kStartAngle;
    fillmode = 7;  // every step but the fill
    for (int pass = 0; pass < 64; ++pass) {
        DrawModel(&Torus, &angle, &cubepos);
        SortCase c{std::vector<int32_t>(vis_poly_list, vis_poly_list + num_vis_polys),
                   std::vector<FACE_INFO>(finfo, finfo + 512)};
        std::sort(c.list.begin(), c.list.end());
        cases.push_back(std::move(c));
        angle = next_pose(angle);
    }
    return cases;
}

using SORT_FACES = void (*)(int32_t*, const FACE_INFO*, int);

void BM_AsmSortFaces(benchmark::State& state, SORT_FACES sort_faces) {
    const std::vector<SortCase> cases = sort_cases();
    std::vector<int32_t> work(512);
    int64_t faces = 0;
    for (const SortCase& c : cases) faces += static_cast<int64_t>(c.list.size());
    for (auto _ : state) {
        for (const SortCase& c : cases) {
            std::copy(c.list.begin(), c.list.end(), work.begin());
            sort_faces(work.data(), c.info.data(), static_cast<int>(c.list.size()) - 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cases.size()));  // lists
    state.counters["faces_per_list"] = static_cast<double>(faces) / static_cast<double>(cases.size());
}

// The bump map, BSP and frustum frames move as their scenes do under held arrow keys, one step a
// frame through a fixed round of kPoses frames: the light circles the picture's middle; the BSP
// view and the frustum turn left.
void BM_DrawBumpMap(benchmark::State& state) {
    Init2dBumpMap();
    int frame = 0;
    run_frames(state, [&frame] {
        const double a = 6.283185307179586 * frame / kPoses;
        bx = 120 + int32_t(std::lround(120 * std::cos(a))) / 8 * 8;
        by = 60 + int32_t(std::lround(80 * std::sin(a))) / 8 * 8;
        DrawBumpMap();
        frame = (frame + 1) % kPoses;
    });
    state.SetBytesProcessed(state.iterations() * 64000);
}

void BM_BspFrame(benchmark::State& state) {
    InitBsp();
    run_frames(state, [] {
        worldangle.vy = (worldangle.vy - 16) & 0xFFF;
        WalkBspTree(&BspTree[head_node]);
    });
}

void BM_FrustumFrame(benchmark::State& state) {
    SetupFrustrumCols();
    run_frames(state, [] {
        ang.vy = (ang.vy + 8) & 0xFFF;
        SetupFrustrum();
    });
}

}  // namespace

int main(int argc, char** argv) {
    bench::setup_blocks();
    platform::bios_set_mode(0x13);
    const char* modes[] = {"flat", "gouraud", "highlight", "texture", "environment", "bump", "bump_env"};
    for (uint8_t m = 0; m < 7; ++m)
        bench::add("scene/DrawModel/" + std::to_string(m) + "_" + modes[m],
                   [m](benchmark::State& st) { BM_DrawModel(st, m); });
    for (uint8_t m = 0; m < 7; ++m)
        bench::add("scene/DrawModel_turning/" + std::to_string(m) + "_" + modes[m],
                   [m](benchmark::State& st) { BM_DrawModelTurning(st, m); });
    bench::add("scene/DrawModel_turning/7_no_fill", [](benchmark::State& st) { BM_DrawModelTurning(st, 7); });
    for (uint8_t m : {0, 1, 5})
        bench::add("scene/sphere65k/" + std::to_string(m) + "_" + modes[m],
                   [m](benchmark::State& st) { BM_Sphere(st, m); });
    bench::add("scene/sphere65k/7_no_fill", [](benchmark::State& st) { BM_Sphere(st, 7); });
    bench::add("scene/AsmSortFaces/64_lists", [](benchmark::State& st) { BM_AsmSortFaces(st, AsmSortFaces); });
    bench::add("scene/AsmSortFaces_words/64_lists",
               [](benchmark::State& st) { BM_AsmSortFaces(st, AsmSortFacesWords); });
    bench::add("scene/DrawBumpMap", BM_DrawBumpMap);
    bench::add("scene/BSP_frame", BM_BspFrame);
    bench::add("scene/frustum_frame", BM_FrustumFrame);
    return bench::run_main(argc, argv);
}
