// test_slow.cpp — the word a slow window run gets: how much of the screen a model's faces
// covered, the reason the lit-model scene gives, and the note and line the window makes of it,
// said once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/meshfit.h"
#include "demo/model.h"
#include "demo/objfile.h"
#include "demo/shadow.h"
#include "engine/system/system.h"
#include "platform/title.h"

namespace {

// A model of copies of a square facing the viewer (and as many facing away), drawn flat once
// where the lit-model scene stands its models; the faces' cover of the screen.
double CoverOfSquares(int copies, int away) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    for (int i = 0; i < copies; ++i) text += "f 1 2 3 4\n";
    for (int i = 0; i < away; ++i) text += "f 4 3 2 1\n";
    MODEL model{};
    std::string error;
    EXPECT_TRUE(ParseObjModel(text.data(), text.size(), "squares.obj", shadow_model_radius, &model, &error)) << error;
    EXPECT_TRUE(PrepareModel(&model));
    std::vector<uint8_t> frame(64000);
    std::vector<VECTOR> points(size_t(model.num_points)), normals(size_t(model.num_polys)), point_n(points.size());
    d_buffer = frame.data();
    conv_points = points.data();
    conv_normals = normals.data();
    point_normals = point_n.data();
    light_source = {0, 0, -4095};
    fillmode = 0;
    const VECTOR ang = {0, 0, 0}, pos = {0, 0, 2400};
    DrawModel(&model, &ang, &pos);
    const double cover = DrawnCover(&model);
    // The faces drawn over each other leave one square's worth of pixels.
    int64_t lit = 0;
    for (uint8_t c : frame) lit += c != 0;
    EXPECT_NEAR(cover / (copies > 0 ? copies : 1), copies > 0 ? lit / 64000.0 : 0, 0.01) << copies << " copies";
    d_buffer = nullptr;
    conv_points = conv_normals = point_normals = nullptr;
    FreeModel(&model);
    return cover;
}

}  // namespace

// The cover counts each face the pass filled at its area on the screen, however many lie on
// one another, and none of those turned away.
TEST(SlowRun, CoverSumsTheAreasOfTheFacesDrawn) {
    const double one = CoverOfSquares(1, 0);
    EXPECT_GT(one, 0.2);
    EXPECT_LT(one, 0.5);
    EXPECT_NEAR(CoverOfSquares(12, 0), 12 * one, 1e-9);
    EXPECT_NEAR(CoverOfSquares(12, 30), 12 * one, 1e-9);
    EXPECT_EQ(CoverOfSquares(0, 5), 0);
}

TEST(SlowRun, ReasonNamesTheModelOnlyWhenItsFacesCoverTheScreenManyTimes) {
    const struct {
        double cover;
        const char* says;
    } cases[] = {
        {0.3, ""},
        {slow_cover - 0.01, ""},
        {NAN, ""},
        {slow_cover, "'big.obj': 262144 faces, drawn over the screen about 4 times a pass"},
        {17276.4, "'big.obj': 262144 faces, drawn over the screen about 17276 times a pass"},
    };
    for (const auto& c : cases) EXPECT_EQ(SlowModelReason("big.obj", 262144, c.cover), c.says) << c.cover;
}

// Second by second: the title's note lasts while the run is slow and the scene gives a reason;
// the line is given the first time, and never again in the run.
TEST(SlowRun, NoteWhileSlowAndOneLineARun) {
    std::string reason = "'big.obj': 262144 faces, drawn over the screen about 40 times a pass";
    int asked = 0;
    const auto why = [&] {
        ++asked;
        return reason;
    };
    const std::string note = "slow: " + reason;
    platform::SlowNote slow;
    const struct {
        int rate;
        bool has_reason;
        const char* line;
        bool noted;
    } seconds[] = {
        {-1, true, "", false},  // paused, or no whole second yet
        {70, true, "", false},
        {69, false, "", false},  // slow, but not for the scene's sake
        {1, true,
         "'big.obj': 262144 faces, drawn over the screen about 40 times a pass: 1 pass a second, below the 70 the demo "
         "runs at",
         true},
        {2, true, "", true},
        {75, true, "", false},
        {3, true, "", true},
    };
    for (const auto& s : seconds) {
        reason = s.has_reason ? "'big.obj': 262144 faces, drawn over the screen about 40 times a pass" : "";
        EXPECT_EQ(slow.update(s.rate, why), s.line) << s.rate;
        EXPECT_EQ(slow.note, s.noted ? note : "") << s.rate;
    }
    EXPECT_EQ(asked, 4);  // only in the slow seconds
    EXPECT_EQ(platform::SlowNote{}.update(5, nullptr), "");

    EXPECT_EQ(platform::window_title("lit-model", 3, false, note), "torulux — lit-model — 3 passes/s — " + note);
    EXPECT_EQ(platform::window_title("lit-model", 3, true, note), "torulux — lit-model — paused");
    EXPECT_EQ(platform::window_title("lit-model", 3, false), "torulux — lit-model — 3 passes/s");
}
