// test_slopes.cpp — the bump-lit span's slope table, built again when the page's version or
// address changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/poly/poly.h"
#include "engine/poly/poly_internal.h"
#include "engine/system/system.h"
#include "support/poly_frame.h"

namespace {

// One span over a page of random texels, through the table.
std::vector<uint8_t> SpanThroughTable() {
    GuardedFrame f;
    PrepareSlopes();
    DrawGTRun(50, 10, 300, 0, 0, 255, 255, 0, 255);
    ReleaseSlopes();
    return std::vector<uint8_t>(f.pixels() + 50 * 320, f.pixels() + 51 * 320);
}

std::vector<uint8_t> SpanFromPage() {
    GuardedFrame f;
    DrawGTRunPlain(50, 10, 300, 0, 0, 255, 255, 0, 255);
    return std::vector<uint8_t>(f.pixels() + 50 * 320, f.pixels() + 51 * 320);
}

// A page written again and its version moved: the table follows it; so it does for another
// page put in its place.
TEST(SlopeTable, FollowsThePageVersionAndAddress) {
    std::mt19937 rng(183);
    TexturePage page;
    for (uint8_t& t : page.page) t = uint8_t(rng());
    t_page_version++;
    EXPECT_EQ(SpanThroughTable(), SpanFromPage());
    for (uint8_t& t : page.page) t = uint8_t(rng());
    t_page_version++;
    EXPECT_EQ(SpanThroughTable(), SpanFromPage());
    TexturePage other;
    for (uint8_t& t : other.page) t = uint8_t(rng());
    EXPECT_EQ(SpanThroughTable(), SpanFromPage());
}

}  // namespace
