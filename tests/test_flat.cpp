// test_flat.cpp — the edge walk, the flat span and the flat fill, on and off the screen.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/poly/poly.h"
#include "support/poly_check.h"
#include "support/poly_frame.h"
#include "support/poly_model.h"

static void EmptyRows() {
    for (GEDGE& g : edge_storage.full) g.x = -1;
}

// Columns of row y drawn in colour c, as [first, last] runs; {} when none.
static std::vector<std::pair<int32_t, int32_t>> Runs(const GuardedFrame& f, int32_t y, uint8_t c) {
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t x = 0; x < 320; x++) {
        if (f.at(x, y) != c) continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

TEST(EdgeWalk, RecordsOneColumnPerRow) {
    struct Case {
        int32_t x0, y0, x1, y1;
        std::vector<int16_t> left;  // left entry of rows 0.. (-1 = empty)
    };
    const std::vector<Case> cases = {
        {5, 3, 5, 3, {-1, -1, -1, -1, -1}},        // equal end points record nothing
        {4, 2, 9, 2, {-1, -1, 4, -1}},             // horizontal: its left end only
        {9, 2, 4, 2, {-1, -1, 4, -1}},             // ... from either end
        {0, 0, 10, 3, {0, 4, 7, 10, -1}},          // x-major: x0 + ceil(j * 10 / 3)
        {10, 3, 0, 0, {0, 4, 7, 10, -1}},          // ... walked from the other end
        {2, 0, 5, 7, {2, 2, 2, 3, 3, 4, 4, 5, -1}}, // y-major: x0 + floor(j * 3 / 7)
        {2, 7, 5, 0, {5, 4, 4, 3, 3, 2, 2, 2, -1}}, // ... rows running upwards
        {3, 1, 6, 4, {-1, 3, 4, 5, 6, -1}},        // diagonal
        {7, 0, 7, 3, {7, 7, 7, 7, -1}},            // vertical
    };
    for (const Case& c : cases) {
        EmptyRows();
        DrawEdge(c.x0, c.y0, c.x1, c.y1);
        for (size_t r = 0; r < c.left.size(); r++) {
            EXPECT_EQ(Gedge_buffer[2 * r].x, c.left[r]) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1
                                                        << " row " << r;
            EXPECT_EQ(Gedge_buffer[2 * r + 1].x, -1);
        }
    }
}

TEST(EdgeWalk, RecordingRules) {
    EmptyRows();
    DrawEdge(3, 0, 3, 2);   // left entries: 3 on rows 0..2
    DrawEdge(3, 1, 3, 2);   // the same column again changes nothing
    EXPECT_EQ(Gedge_buffer[3].x, -1);
    DrawEdge(8, 1, 8, 2);   // a differing column goes to the right entry
    DrawEdge(9, 2, 9, 2 + 0);  // zero length: nothing
    EXPECT_EQ(Gedge_buffer[3].x, 8);
    DrawEdge(6, 2, 6, 2 - 1);  // a later differing column replaces the right entry
    EXPECT_EQ(Gedge_buffer[5].x, 6);
    EXPECT_EQ(Gedge_buffer[3].x, 6);
    // The start of an x-major edge fills the right entry only while it is empty.
    DrawEdge(1, 2, 5, 3);
    EXPECT_EQ(Gedge_buffer[4].x, 3);
    EXPECT_EQ(Gedge_buffer[5].x, 6);
    DrawEdge(1, 0, 5, 1);
    EXPECT_EQ(Gedge_buffer[0].x, 3);
    EXPECT_EQ(Gedge_buffer[1].x, 1);
    // A negative column counts as empty and gives way to the next record.
    Gedge_buffer[20].x = -7;
    DrawEdge(4, 10, 4, 10 + 1);
    EXPECT_EQ(Gedge_buffer[20].x, 4);
}

// Random edges, partly above and below the edge buffer and far to either side, against the
// plain step-by-step walk into an unbounded buffer: every row of the buffer must agree.
TEST(EdgeWalk, ClosedFormMatchesPlainWalk) {
    std::mt19937 rng(5);
    for (int32_t trial = 0; trial < 4000; trial++) {
        int32_t range = trial % 8 == 0 ? 60000 : 400;
        std::uniform_int_distribution<int32_t> d(-range, range);
        std::uniform_int_distribution<int32_t> row(-300, 500);
        ModelEdges model(-70000, 70000);
        EmptyRows();
        for (int32_t e = 0; e < 4; e++) {
            int32_t x0 = d(rng), x1 = d(rng), y0 = row(rng), y1 = trial % 8 == 1 ? d(rng) : row(rng);
            DrawEdge(x0, y0, x1, y1);
            ModelEdge(model, FillKind::Flat, x0, y0, x1, y1, nullptr, nullptr);
        }
        for (int32_t r = 0; r < 200; r++)
            for (int32_t side = 0; side < 2; side++)
                ASSERT_EQ(Gedge_buffer[2 * r + side].x, model.row(r)[side].x) << "trial " << trial << " row " << r;
    }
}

TEST(FlatSpan, EndsAndOrder) {
    GuardedFrame f;
    DrawFRun(4, 7, 7, 3);
    DrawFRun(5, 9, 7, 3);
    DrawFRun(6, 7, 9, 3);
    DrawFRun(7, -20, 400, 3);
    DrawFRun(-1, 10, 20, 3);
    DrawFRun(200, 10, 20, 3);
    DrawFRun(8, 320, 320, 3);
    using R = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(Runs(f, 4, 3), (R{{7, 7}}));
    EXPECT_EQ(Runs(f, 5, 3), (R{{7, 8}}));
    EXPECT_EQ(Runs(f, 6, 3), (R{{7, 8}}));
    EXPECT_EQ(Runs(f, 7, 3), (R{{0, 319}}));
    EXPECT_EQ(Runs(f, 8, 3), R{});
    EXPECT_TRUE(f.guards_intact());
}

TEST(FlatFill, SquareAndDiamond) {
    GuardedFrame f;
    PolyF4(10, 10, 20, 10, 20, 15, 10, 15, 5);
    PolyF4(115, 10, 120, 15, 115, 20, 110, 15, 6);
    using R = std::vector<std::pair<int32_t, int32_t>>;
    for (int32_t y = 0; y < 200; y++) {
        EXPECT_EQ(Runs(f, y, 5), (y >= 10 && y <= 14 ? R{{10, 19}} : R{})) << "square row " << y;
        R diamond;
        if (y >= 11 && y <= 19) {
            int32_t half = 5 - (y < 15 ? 15 - y : y - 15);
            diamond = {{115 - half, 115 + half - 1}};
        }
        EXPECT_EQ(Runs(f, y, 6), diamond) << "diamond row " << y;
    }
}

TEST(FlatFill, RowsThatDrawNothing) {
    GuardedFrame f;
    PolyF4(10, 30, 40, 30, 60, 30, 20, 30, 5);  // corners on one row
    PolyF4(0, 50, 20, 50, 20, 60, 0, 60, 5);    // column 0 on every row
    PolyF4(0, 80, 20, 70, 20, 90, 0, 90, 5);    // column 0 on some rows
    for (int32_t y = 0; y <= 70; y++) EXPECT_TRUE(Runs(f, y, 5).empty()) << y;
    // The third quad's rows 71..79 lie between two positive columns; rows 80..89 meet the
    // vertical edge on column 0 and are lost.
    for (int32_t y = 71; y < 80; y++) EXPECT_FALSE(Runs(f, y, 5).empty()) << y;
    for (int32_t y = 80; y < 200; y++) EXPECT_TRUE(Runs(f, y, 5).empty()) << y;
    EXPECT_TRUE(f.guards_intact());
}

// Random quads with corners far off screen against the unclipped model, row by row.
TEST(FlatFill, OffScreenMatchesUnclippedModel) {
    std::mt19937 rng(11);
    GuardedFrame f;
    for (int32_t trial = 0; trial < 3000; trial++) {
        int32_t range = trial % 5 == 0 ? 20000 : 300;
        ModelCorner c[4];
        for (ModelCorner& k : c) k = RandomCorner(rng, range);
        ASSERT_EQ(FillAgreesWithModel(FillKind::Flat, c, 4, nullptr), "");
    }
    EXPECT_TRUE(f.guards_intact());
}

TEST(FlatFill, FarCornersWriteOnlyTheFrame) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> near(-1000, 1000);
    GuardedFrame f;
    for (int32_t trial = 0; trial < 200000; trial++) {
        int32_t v[8];
        for (int32_t& k : v) k = (rng() & 3) == 0 ? any(rng) : near(rng) * ((rng() & 1) ? 1 : 2000000 / 384);
        PolyF4(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], uint8_t(trial));
    }
    EXPECT_TRUE(f.guards_intact());
}
