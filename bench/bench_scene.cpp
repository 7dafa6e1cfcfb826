// bench_scene.cpp — whole-frame drawing of the scenes: the torus in each fill mode at the lit-model
// scene's start pose, its face sort beside the tagged-word sort, the bump map, a BSP frame and a
// frustum frame.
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
        angle = VECTOR{(angle.vx - 17) & 4095, (angle.vy + 22) & 4095, (angle.vz + 19) & 4095};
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

void BM_DrawBumpMap(benchmark::State& state) {
    Init2dBumpMap();
    bx = 160;
    by = 100;
    run_frames(state, [] { DrawBumpMap(); });
    state.SetBytesProcessed(state.iterations() * 64000);
}

void BM_BspFrame(benchmark::State& state) {
    InitBsp();
    run_frames(state, [] { WalkBspTree(&BspTree[head_node]); });
}

void BM_FrustumFrame(benchmark::State& state) {
    SetupFrustrumCols();
    run_frames(state, [] { SetupFrustrum(); });
}

}  // namespace

int main(int argc, char** argv) {
    bench::setup_blocks();
    platform::bios_set_mode(0x13);
    const char* modes[] = {"flat", "gouraud", "highlight", "texture", "environment", "bump", "bump_env"};
    for (uint8_t m = 0; m < 7; ++m)
        bench::add("scene/DrawModel/" + std::to_string(m) + "_" + modes[m],
                   [m](benchmark::State& st) { BM_DrawModel(st, m); });
    bench::add("scene/AsmSortFaces/64_lists", [](benchmark::State& st) { BM_AsmSortFaces(st, AsmSortFaces); });
    bench::add("scene/AsmSortFaces_words/64_lists", [](benchmark::State& st) { BM_AsmSortFaces(st, AsmSortFacesWords); });
    bench::add("scene/DrawBumpMap", BM_DrawBumpMap);
    bench::add("scene/BSP_frame", BM_BspFrame);
    bench::add("scene/frustum_frame", BM_FrustumFrame);
    return bench::run_main(argc, argv);
}
