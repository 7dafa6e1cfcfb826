// test_transform.cpp — the batch transform with projection, AsmRot and the face sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/fastmath/fastmath.h"
#include "engine/fastmath/fastmath_internal.h"

namespace {

MATRIX Identity() {
    MATRIX m;
    AsmInitMatrix(&m);
    return m;
}

}  // namespace

TEST(Projection, WorkedPoints) {
    const MATRIX id = Identity();
    const struct {
        VECTOR t, in, out;
    } cases[] = {
        {{0, 0, 600}, {100, 50, 0}, {224, 132, 600}},
        // -384/600 truncates toward zero.
        {{0, 0, 600}, {-1, 0, 0}, {160, 100, 600}},
        {{0, 0, 600}, {0, -1, 0}, {160, 100, 600}},
        {{0, 0, 600}, {-2, -2, 0}, {159, 99, 600}},
        // Depth 0: no division, the camera-space point is only moved to the centre.
        {{0, 0, 0}, {37, -12, 0}, {197, 88, 0}},
        {{5, 6, -3}, {-5, -6, 3}, {160, 100, 0}},
        // Behind the viewer the point is divided like any other and comes out mirrored.
        {{0, 0, -600}, {100, 0, 0}, {96, 100, -600}},
        {{0, 0, -1}, {1, 2, 0}, {-224, -668, -1}},
    };
    for (const auto& c : cases) {
        VECTOR out;
        AsmRotPers(&id, &c.t, &c.in, &out, 1);
        EXPECT_EQ(out.vx, c.out.vx) << c.in.vx << "," << c.in.vy << "," << c.in.vz;
        EXPECT_EQ(out.vy, c.out.vy) << c.in.vx << "," << c.in.vy << "," << c.in.vz;
        EXPECT_EQ(out.vz, c.out.vz) << c.in.vx << "," << c.in.vy << "," << c.in.vz;
    }
}

TEST(Projection, EachProductIsShiftedOnItsOwn) {
    // Three half-unit terms: 3*2048 >> 12 = 1 each, so x' = 3 where one shift of the sum gives 4.
    MATRIX m = {{{2048, 2048, 2048}, {0, 4096, 0}, {0, 0, 4096}}};
    const VECTOR t = {0, 0, 384};
    const VECTOR in = {3, 3, 3};
    VECTOR out;
    AsmRotPers(&m, &t, &in, &out, 1);
    EXPECT_EQ(out.vz, 387);
    EXPECT_EQ(out.vx, 3 * 384 / 387 + 160);
    EXPECT_EQ(out.vy, 3 * 384 / 387 + 100);
}

TEST(Projection, WrappedNumeratorOverMinusOneDepthDoesNotFault) {
    // 2^24 * 384 wraps to -2^31; over depth -1 the wrapping quotient is -2^31 again.
    const MATRIX id = Identity();
    const VECTOR t = {1 << 24, 0, -1};
    const VECTOR in = {0, 0, 0};
    VECTOR out;
    AsmRotPers(&id, &t, &in, &out, 1);
    EXPECT_EQ(out.vx, INT32_MIN + 160);
    EXPECT_EQ(out.vy, 100);
}

TEST(Projection, MatchesRotationThenDivisionOverRandomPoints) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> angle(0, 4095), coord(-20000, 20000), depth(-3000, 3000);
    std::vector<VECTOR> in(64), pers(64), rot(64);
    for (int round = 0; round < 200; ++round) {
        MATRIX m;
        const VECTOR ang = {angle(rng), angle(rng), angle(rng)};
        RotMatrix(&m, &ang);
        const VECTOR t = {coord(rng), coord(rng), depth(rng)};
        for (auto& p : in) p = {coord(rng), coord(rng), coord(rng)};
        in[0] = {0, 0, 0};  // with t.vz near zero this point meets depth 0 now and then
        AsmRotPers(&m, &t, in.data(), pers.data(), 64);
        AsmRot(&m, in.data(), rot.data(), 64);
        for (int n = 0; n < 64; ++n) {
            const int32_t x = rot[n].vx + t.vx, y = rot[n].vy + t.vy, z = rot[n].vz + t.vz;
            ASSERT_EQ(pers[n].vz, z);
            ASSERT_EQ(pers[n].vx, (z != 0 ? x * 384 / z : x) + 160);
            ASSERT_EQ(pers[n].vy, (z != 0 ? y * 384 / z : y) + 100);
        }
    }
}

// The transforms four points at a time against the plain ones point by point: turning
// matrices, small and full 32-bit entries and points (products that wrap), depths of 0 and -1
// (with a numerator that wraps to INT32_MIN among them), lists of every length round the
// blocks of four, apart from their output or in place.
TEST(Projection, FourAtATimeMatchesThePlainFormsOverRandomPoints) {
    std::mt19937 rng(1818);
    auto any = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    auto full = [&] { return int32_t(rng()); };
    for (int round = 0; round < 3000; ++round) {
        const int kind = round % 4;
        MATRIX m;
        if (kind == 0) {
            const VECTOR ang = {any(0, 4095), any(0, 4095), any(0, 4095)};
            RotMatrix(&m, &ang);
        } else {
            for (auto& row : m.m)
                for (auto& e : row) e = kind == 3 ? full() : any(-4096, 4096);
        }
        VECTOR t = kind == 3 ? VECTOR{full(), full(), full()}
                             : VECTOR{any(-20000, 20000), any(-20000, 20000), any(-3000, 3000)};
        if (kind == 1) {
            // Depth is the point's x and the column its y plus 2^24: depths 0 and -1 come often,
            // and 2^24 * 384 wraps to INT32_MIN.
            m = {{{0, 4096, 0}, {any(-4096, 4096), any(-4096, 4096), 0}, {4096, 0, 0}}};
            t = {1 << 24, any(-100, 100), 0};
        }
        const int count = any(0, 41);
        std::vector<VECTOR> in(size_t(count) + 1);
        for (auto& p : in) {
            if (kind == 1)
                p = {any(-2, 1), round % 8 == 1 ? 0 : any(-1000, 1000), any(-1000, 1000)};
            else
                p = kind == 3 ? VECTOR{full(), full(), full()}
                              : VECTOR{any(-20000, 20000), any(-20000, 20000), any(-20000, 20000)};
        }
        const int from = any(0, 1);  // the blocks start at either alignment of the vector
        std::vector<VECTOR> pers(size_t(count) + 1, {7, 7, 7}), rot = pers, plain_pers = pers, plain_rot = pers;
        AsmRotPers(&m, &t, in.data() + from, pers.data() + from, count);
        AsmRotPersPlain(&m, &t, in.data() + from, plain_pers.data() + from, count);
        AsmRot(&m, in.data() + from, rot.data() + from, count);
        AsmRotPlain(&m, in.data() + from, plain_rot.data() + from, count);
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "round " << round << " point " << n << " of " << count);
            ASSERT_EQ(pers[n].vx, plain_pers[n].vx);
            ASSERT_EQ(pers[n].vy, plain_pers[n].vy);
            ASSERT_EQ(pers[n].vz, plain_pers[n].vz);
            ASSERT_EQ(rot[n].vx, plain_rot[n].vx);
            ASSERT_EQ(rot[n].vy, plain_rot[n].vy);
            ASSERT_EQ(rot[n].vz, plain_rot[n].vz);
        }
        // In place: each point replaced by its own image.
        std::vector<VECTOR> same = in, same_rot = in;
        AsmRotPers(&m, &t, same.data(), same.data(), count);
        AsmRot(&m, same_rot.data(), same_rot.data(), count);
        AsmRotPersPlain(&m, &t, in.data(), plain_pers.data(), count);
        AsmRotPlain(&m, in.data(), plain_rot.data(), count);
        ASSERT_EQ(std::memcmp(same.data(), plain_pers.data(), size_t(count) * sizeof(VECTOR)), 0) << round;
        ASSERT_EQ(std::memcmp(same_rot.data(), plain_rot.data(), size_t(count) * sizeof(VECTOR)), 0) << round;
        // Overlapping by one point either way: as the plain forms, point after point.
        for (int shift : {1, -1}) {
            std::vector<VECTOR> a(size_t(count) + 2), b;
            for (int n = 0; n < count; ++n) a[size_t(n) + 1] = in[size_t(n)];
            b = a;
            VECTOR* const out = a.data() + 1 + shift;
            AsmRotPers(&m, &t, a.data() + 1, out, count);
            AsmRotPersPlain(&m, &t, b.data() + 1, b.data() + 1 + shift, count);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(VECTOR)), 0) << round << " " << shift;
            for (int n = 0; n < count; ++n) a[size_t(n) + 1] = in[size_t(n)];
            b = a;
            AsmRot(&m, a.data() + 1, out, count);
            AsmRotPlain(&m, b.data() + 1, b.data() + 1 + shift, count);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(VECTOR)), 0) << round << " " << shift;
        }
    }
}

TEST(Rotation, AsmRotCopiesUnderIdentityAndRoundsTowardMinusInfinity) {
    const MATRIX id = Identity();
    const VECTOR in[3] = {{1, -1, 0}, {-524288, 524287, 12345}, {7, 8, -9}};
    VECTOR out[3];
    AsmRot(&id, in, out, 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(out[n].vx, in[n].vx);
        EXPECT_EQ(out[n].vy, in[n].vy);
        EXPECT_EQ(out[n].vz, in[n].vz);
    }
    const MATRIX half = {{{2048, 0, 0}, {0, 2048, 0}, {0, 0, 2048}}};
    const VECTOR odd = {3, -3, -1};
    VECTOR r;
    AsmRot(&half, &odd, &r, 1);
    EXPECT_EQ(r.vx, 1);
    EXPECT_EQ(r.vy, -2);
    EXPECT_EQ(r.vz, -1);
}

namespace {

std::vector<int16_t> KeysInOrder(const std::vector<int32_t>& list, const std::vector<FACE_INFO>& info) {
    std::vector<int16_t> keys;
    for (int32_t e : list) keys.push_back(info[e].z);
    return keys;
}

}  // namespace

TEST(FaceSort, FarthestFirstAndEqualDepthsKeepTheirOrder) {
    // Faces 0..4 with depths; the list holds four of them in face order.
    const std::vector<FACE_INFO> info = {{0, 5}, {0, 9}, {0, 100}, {0, 9}, {0, 2}};
    std::vector<int32_t> list = {0, 1, 3, 4};
    AsmSortFaces(list.data(), info.data(), 3);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 3, 0, 4}));

    std::vector<int32_t> again = {3, 1, 0, 4};
    AsmSortFaces(again.data(), info.data(), 3);
    EXPECT_EQ(again, (std::vector<int32_t>{3, 1, 0, 4}));

    const std::vector<FACE_INFO> signs = {{0, -3}, {0, 2}, {0, -32768}, {0, 32767}};
    std::vector<int32_t> s = {0, 1, 2, 3};
    AsmSortFaces(s.data(), signs.data(), 3);
    EXPECT_EQ(KeysInOrder(s, signs), (std::vector<int16_t>{32767, 2, -3, -32768}));
}

TEST(FaceSort, CountBelowOneLeavesTheListAlone) {
    const std::vector<FACE_INFO> info = {{0, 1}, {0, 2}};
    for (int count : {0, -1, -100}) {
        std::vector<int32_t> list = {0, 1};
        AsmSortFaces(list.data(), info.data(), count);
        EXPECT_EQ(list, (std::vector<int32_t>{0, 1})) << count;
    }
    std::vector<int32_t> two = {0, 1};
    AsmSortFaces(two.data(), info.data(), 1);
    EXPECT_EQ(two, (std::vector<int32_t>{1, 0}));
}

// The counting pass takes lists whose keys span little, the tagged words the others: over
// spans on both sides of the choice, at both ends of the 16-bit keys, with repeated entries
// and many ties, the fast sort, the tagged words and the bubble passes give one order.
TEST(FaceSort, CountingPassTaggedWordsAndBubblesAgreeOverEverySpan) {
    std::mt19937 rng(18);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<FACE_INFO> info(512);
    for (int round = 0; round < 3000; ++round) {
        const int n = round % 50 == 0 ? 512 : any(2, 512);
        const int spans[] = {1,    2,    3,    40,   300,  4 * n + 64, 4 * n + 65, 4 * n + 66,
                             2048, 2049, 2050, 4095, 4096, 4097,       65536};
        const int span = spans[round % 15];
        const int base = round % 3 == 0 ? -32768 : round % 3 == 1 ? 32768 - span : any(-32768, 32768 - span);
        for (auto& f : info) f = {int16_t(any(0, 273)), int16_t(base + any(0, span - 1))};
        std::vector<int32_t> list(static_cast<size_t>(n));
        for (auto& e : list) e = any(0, 511);
        // The span's two ends at two places of the list (the first one among them in a third of
        // the rounds each), so that it is the span asked for.
        size_t near = size_t(any(0, n - 1));
        size_t far = size_t(any(0, n - 2));
        far += far >= near;
        if (round % 3 == 0) (round % 2 ? near : far) = 0;
        if (near == far) far = (near + 1) % size_t(n);
        while (list[far] == list[near]) list[far] = any(0, 511);
        info[size_t(list[near])].z = int16_t(base);
        info[size_t(list[far])].z = int16_t(base + span - 1);
        std::vector<int32_t> words = list, bubbled = list;
        AsmSortFaces(list.data(), info.data(), n - 1);
        AsmSortFacesWords(words.data(), info.data(), n - 1);
        AsmSortFacesPlain(bubbled.data(), info.data(), n - 1);
        ASSERT_EQ(list, bubbled) << "round " << round << " span " << span << " from " << base;
        ASSERT_EQ(words, bubbled) << "round " << round << " span " << span << " from " << base;
    }
}

namespace {

// A family of lists for the face sort: make sets round r's depths in info and its list. reserve,
// where not 0, is the room made in the sort's work storage before the family's rounds; plain says
// the lists are short enough for the bubble passes as well.
struct SortFamily {
    const char* what;
    uint32_t seed;
    int rounds;
    int32_t reserve;
    bool plain;
    void (*make)(std::mt19937& rng, int round, std::vector<FACE_INFO>& info, std::vector<int32_t>& list);
};

// Short lists, few distinct depths in half the rounds so that ties are common.
void ShortLists(std::mt19937& rng, int round, std::vector<FACE_INFO>& info, std::vector<int32_t>& list) {
    std::uniform_int_distribution<int> len(2, 300), face(0, 511);
    std::uniform_int_distribution<int16_t> narrow(-4, 4), wide(-32768, 32767);
    info.resize(512);
    for (auto& f : info) f = {0, round % 2 ? narrow(rng) : wide(rng)};
    list.resize(size_t(len(rng)));
    for (auto& e : list) e = face(rng);
}

// Lists at and past the length of the sort's work tables, seven depths.
void ListsPastTheWorkTables(std::mt19937& rng, int round, std::vector<FACE_INFO>& info, std::vector<int32_t>& list) {
    std::uniform_int_distribution<int16_t> depth(-3, 3);
    info.resize(700);
    for (auto& f : info) f = {0, depth(rng)};
    static constexpr int kLengths[] = {512, 513, 700};
    const int n = kLengths[round];
    list.resize(size_t(n));
    for (int k = 0; k < n; ++k) list[size_t(k)] = (k * 7) % 700;
}

// Long lists in ascending order, as the renderer hands its visible faces over: n of 2n faces.
void LongAscendingLists(std::mt19937& rng, int round, std::vector<FACE_INFO>& info, std::vector<int32_t>& list) {
    static constexpr int kLengths[] = {513, 1000, 20000, 65536};
    const int n = kLengths[round];
    info.resize(size_t(n) * 2);
    for (auto& f : info) f = {0, int16_t(rng() % (n % 2 ? 7 : 60000) - (n % 2 ? 3 : 30000))};
    list.resize(size_t(n) * 2);
    for (size_t f = 0; f < list.size(); ++f) list[f] = int32_t(f);
    std::shuffle(list.begin(), list.end(), rng);
    list.resize(size_t(n));
    std::sort(list.begin(), list.end());
}

// Long lists within the room made for them, and past it (those ascending, as the renderer hands
// lists over), over spans on both sides of the counting pass's choice.
void ListsInTheRoomMade(std::mt19937& rng, int round, std::vector<FACE_INFO>& info, std::vector<int32_t>& list) {
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    info.resize(12000);
    const int n = round % 8 == 7 ? any(6001, 12000) : any(513, 6000);
    const int span = round % 4 == 0 ? 3 : round % 4 == 1 ? 1300 : round % 4 == 2 ? 4 * n + 64 : 3000;
    const int base = any(-32768, 32768 - span);
    for (auto& f : info) f = {0, int16_t(base + any(0, span - 1))};
    list.resize(size_t(n));
    for (auto& e : list) e = any(0, 11999);
    if (n > 6000) std::sort(list.begin(), list.end()), list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

// Every family's lists come out as a stable sort by depth, far to near. The families that make
// room run last: the room stays made.
TEST(FaceSort, AgreesWithAStableSortOverEveryFamilyOfLists) {
    const SortFamily families[] = {
        {"short lists", 5, 300, 0, true, ShortLists},
        {"lists past the work tables", 11, 3, 0, false, ListsPastTheWorkTables},
        {"long ascending lists", 77, 4, 0, false, LongAscendingLists},
        {"lists in the room made", 6000, 40, 6000, false, ListsInTheRoomMade},
    };
    // A lambda per family, so that a failing family does not stop the others.
    auto sort = [](const SortFamily& f) {
        if (f.reserve) {
            ReserveSortFaces(f.reserve);
            ReserveSortFaces(100);  // asking for less keeps the room
        }
        std::mt19937 rng(f.seed);
        std::vector<FACE_INFO> info;
        std::vector<int32_t> list;
        for (int round = 0; round < f.rounds; ++round) {
            f.make(rng, round, info, list);
            std::vector<int32_t> want = list, bubbled = list;
            std::stable_sort(want.begin(), want.end(),
                             [&](int32_t a, int32_t b) { return info[size_t(a)].z > info[size_t(b)].z; });
            const int count = static_cast<int>(list.size()) - 1;
            AsmSortFaces(list.data(), info.data(), count);
            ASSERT_EQ(list, want) << "round " << round << ", " << list.size() << " entries";
            if (f.plain) {
                AsmSortFacesPlain(bubbled.data(), info.data(), count);
                ASSERT_EQ(bubbled, want) << "round " << round;
            }
        }
    };
    for (const SortFamily& f : families) {
        SCOPED_TRACE(f.what);
        sort(f);
    }
}
