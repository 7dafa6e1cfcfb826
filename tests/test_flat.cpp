// test_flat.cpp — the edge walk, the flat span and the flat fill, on and off the screen.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/poly/poly.h"
#include "support/poly_frame.h"
#include "support/poly_model.h"
#include "support/poly_runs.h"

static void EmptyRows() {
    for (GEDGE& g : edge_storage.full) g.x = -1;
}

TEST(EdgeWalk, RecordsOneColumnPerRow) {
    struct Case {
        int32_t x0, y0, x1, y1;
        std::vector<int16_t> left;  // left entry of rows 0.. (-1 = empty)
    };
    const std::vector<Case> cases = {
        {5, 3, 5, 3, {-1, -1, -1, -1, -1}},          // equal end points record nothing
        {4, 2, 9, 2, {-1, -1, 4, -1}},               // horizontal: its left end only
        {9, 2, 4, 2, {-1, -1, 4, -1}},               // ... from either end
        {0, 0, 10, 3, {0, 4, 7, 10, -1}},            // x-major: x0 + ceil(j * 10 / 3)
        {10, 3, 0, 0, {0, 4, 7, 10, -1}},            // ... walked from the other end
        {2, 0, 5, 7, {2, 2, 2, 3, 3, 4, 4, 5, -1}},  // y-major: x0 + floor(j * 3 / 7)
        {2, 7, 5, 0, {5, 4, 4, 3, 3, 2, 2, 2, -1}},  // ... rows running upwards
        {3, 1, 6, 4, {-1, 3, 4, 5, 6, -1}},          // diagonal
        {7, 0, 7, 3, {7, 7, 7, 7, -1}},              // vertical
    };
    for (const Case& c : cases) {
        EmptyRows();
        DrawEdge(c.x0, c.y0, c.x1, c.y1);
        for (size_t r = 0; r < c.left.size(); r++) {
            EXPECT_EQ(Gedge_buffer[2 * r].x, c.left[r])
                << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1 << " row " << r;
            EXPECT_EQ(Gedge_buffer[2 * r + 1].x, -1);
        }
    }
}

TEST(EdgeWalk, RecordingRules) {
    EmptyRows();
    DrawEdge(3, 0, 3, 2);  // left entries: 3 on rows 0..2
    DrawEdge(3, 1, 3, 2);  // the same column again changes nothing
    EXPECT_EQ(Gedge_buffer[3].x, -1);
    DrawEdge(8, 1, 8, 2);      // a differing column goes to the right entry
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
TEST(FlatSpan, EndsAndOrder) {
    GuardedFrame f;
    DrawFRun(4, 7, 7, 3);
    DrawFRun(5, 9, 7, 3);
    DrawFRun(6, 7, 9, 3);
    DrawFRun(7, -20, 400, 3);
    DrawFRun(-1, 10, 20, 3);
    DrawFRun(200, 10, 20, 3);
    DrawFRun(8, 320, 320, 3);
    DrawFRun(9, -1, -1, 3);
    const Runs expect[6] = {{{7, 7}}, {{7, 8}}, {{7, 8}}, {{0, 319}}, {}, {}};
    for (int32_t y = 4; y < 10; y++) EXPECT_EQ(CoveredRuns(f, y), expect[y - 4]) << y;
    EXPECT_TRUE(f.guards_intact());
}

TEST(FlatFill, SquareAndDiamond) {
    GuardedFrame square, diamond;
    square.select();
    PolyF4(10, 10, 20, 10, 20, 15, 10, 15, 5);
    diamond.select();
    PolyF4(15, 10, 20, 15, 15, 20, 10, 15, 6);
    for (int32_t y = 0; y < 200; y++) {
        EXPECT_EQ(CoveredRuns(square, y), (y >= 10 && y <= 14 ? Runs{{10, 19}} : Runs{})) << "square row " << y;
        Runs expect;  // nothing on row 10 (one column), 14..15 on row 11 up to 10..19 on row 15
        if (y >= 11 && y <= 19) {
            int32_t half = 5 - (y < 15 ? 15 - y : y - 15);
            expect = {{15 - half, 15 + half - 1}};
        }
        EXPECT_EQ(CoveredRuns(diamond, y), expect) << "diamond row " << y;
    }
}

TEST(FlatFill, RowsThatDrawNothing) {
    GuardedFrame f;
    PolyF4(10, 30, 40, 30, 60, 30, 20, 30, 5);  // corners on one row
    PolyF4(0, 50, 20, 50, 20, 60, 0, 60, 5);    // column 0 on every row
    PolyF4(0, 80, 20, 70, 20, 90, 0, 90, 5);    // column 0 on some rows
    for (int32_t y = 0; y <= 70; y++) EXPECT_TRUE(CoveredRuns(f, y).empty()) << y;
    // The third quad's rows 71..79 lie between two positive columns; rows 80..89 meet the
    // vertical edge on column 0 and are lost.
    for (int32_t y = 71; y < 80; y++) EXPECT_FALSE(CoveredRuns(f, y).empty()) << y;
    for (int32_t y = 80; y < 200; y++) EXPECT_TRUE(CoveredRuns(f, y).empty()) << y;
    EXPECT_TRUE(f.guards_intact());
}

// Rows above and below the screen are walked but not drawn; a quad taller than the screen
// fills every row; columns beyond the right border are not written.
TEST(FlatFill, RowsAndColumnsClippedToTheScreen) {
    GuardedFrame tall, low;
    tall.select();
    PolyF4(10, -50, 30, -50, 30, 300, 10, 300, 5);
    low.select();
    PolyF4(300, 190, 400, 190, 400, 260, 300, 260, 5);
    for (int32_t y = 0; y < 200; y++) {
        EXPECT_EQ(CoveredRuns(tall, y), (Runs{{10, 29}})) << y;
        EXPECT_EQ(CoveredRuns(low, y), (y >= 190 ? Runs{{300, 319}} : Runs{})) << y;
    }
    EXPECT_TRUE(tall.guards_intact() && low.guards_intact());
}

// Random quads with corners far off screen against the unclipped model, row by row.
