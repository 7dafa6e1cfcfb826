// bench_math.cpp — the per-frame batch transforms, AsmRotPers and AsmRot on 256 points beside
// their plain forms, and the processor's clock.
#include "bench/bench_support.h"
#include "engine/fastmath/fastmath.h"
#include "engine/fastmath/fastmath_internal.h"

namespace {

constexpr int kPoints = 256;

struct Batch {
    MATRIX matrix;
    VECTOR translation = {0, 0, 600};
    std::vector<VECTOR> in, out;
};

// 256 points within a torus-sized box (or, for normals, about 4095 long), turned by the lit-model
// scene's start angles.
Batch make_batch(int32_t reach) {
    Batch b;
    const VECTOR angle = {320, 130, 240};
    RotMatrix(&b.matrix, &angle);
    bench::Rng rng;
    for (int i = 0; i < kPoints; ++i)
        b.in.push_back(VECTOR{rng.range(-reach, reach), rng.range(-reach, reach), rng.range(-reach, reach)});
    b.out.resize(kPoints);
    return b;
}

using ROT_PERS = void (*)(const MATRIX*, const VECTOR*, const VECTOR*, VECTOR*, int);
using ROT = void (*)(const MATRIX*, const VECTOR*, VECTOR*, int);

void BM_AsmRotPers(benchmark::State& state, ROT_PERS rot_pers) {
    Batch b = make_batch(200);
    for (auto _ : state) {
        rot_pers(&b.matrix, &b.translation, b.in.data(), b.out.data(), kPoints);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_AsmRot(benchmark::State& state, ROT rot) {
    Batch b = make_batch(2364);  // 4095 / sqrt(3): normals of about unit length
    for (auto _ : state) {
        rot(&b.matrix, b.in.data(), b.out.data(), kPoints);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The processor's clock: a chain of dependent additions, one per cycle, so that summarise.py can
// turn times into cycles. Items are additions.
void BM_AddChain(benchmark::State& state) {
    constexpr int64_t kAdds = 1 << 20;
    uint64_t x = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kAdds; i += 4)
            asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * kAdds);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__x86_64__)
    bench::add("clock/add_chain", BM_AddChain);
#endif
    bench::add("math/AsmRotPers/256", [](benchmark::State& st) { BM_AsmRotPers(st, AsmRotPers); });
    bench::add("math/AsmRotPers_plain/256", [](benchmark::State& st) { BM_AsmRotPers(st, AsmRotPersPlain); });
    bench::add("math/AsmRot/256", [](benchmark::State& st) { BM_AsmRot(st, AsmRot); });
    bench::add("math/AsmRot_plain/256", [](benchmark::State& st) { BM_AsmRot(st, AsmRotPlain); });
    return bench::run_main(argc, argv);
}
