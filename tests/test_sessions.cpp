// test_sessions.cpp — session files: the header --save-keys writes (scene, mode, model, the
// height page's digest) read back by --keys @FILE, which takes its options from it, refuses a
// conflicting one and warns of another height page; and the header's text read and written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/session.h"
#include "platform/sessionfile.h"
#include "support/hostile.h"

namespace fs = std::filesystem;
using hostile::quote;

namespace {

hostile::Run Demo(const hostile::TempDir& dir, const std::string& args) {
    return hostile::shell(dir.path, quote(DEMO_EXE) + " --headless " + args);
}

// Every frame of two dump folders, file for file.
void ExpectSameDumps(const fs::path& a, const fs::path& b, const std::string& what) {
    const auto names = hostile::listing(a);
    ASSERT_GT(names.size(), 10u) << what;
    ASSERT_EQ(names, hostile::listing(b)) << what;
    size_t differ = 0;
    for (const auto& n : names) differ += hostile::slurp(a / n) != hostile::slurp(b / n);
    EXPECT_EQ(differ, 0u) << what << ": frames that differ of " << names.size();
}

// A small OBJ file of a model: a pyramid with a square base.
const char* pyramid_obj =
    "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv 0 1.5 0\n"
    "f 1 2 3 4\nf 1 5 2\nf 2 5 3\nf 3 5 4\nf 4 5 1\n";

}  // namespace

// Each run saved with --save-keys replays with no option but --keys @FILE to the same frames;
// the key script alone (the header left out) would not.
TEST(SessionFile, ReplaysEveryRunWithoutItsOptions) {
    const struct {
        const char* options;
        const char* keys;
    } runs[] = {
        {"", "right@3-30,kpplus@12,up@20-40"},
        {"--mode 5", "left@0-50,kpminus@30"},
        {"--model duck", "up@2-40,tab@25"},
        {"--model pyramid.obj --mode 3", "right@0-60,ins@10-20"},
        {"--scene bump", "left@2-30,up@10-45"},
        {"--scene bsp", "up@0-50,left@20-40"},
        {"--scene frustum", "right@5-55"},
    };
    for (const auto& r : runs) {
        hostile::TempDir dir("session-replay");
        hostile::put(dir / "pyramid.obj", pyramid_obj);
        const auto saved = Demo(dir, std::string(r.options) + " --frames 60 --keys " + r.keys +
                                         " --save-keys s.keys --dump live");
        ASSERT_EQ(saved.status, 0) << r.options << saved.err;
        const auto replay = Demo(dir, "--keys @s.keys --dump replay");
        ASSERT_EQ(replay.status, 0) << r.options << replay.err;
        EXPECT_EQ(replay.err, "") << r.options;
        ExpectSameDumps(dir / "live", dir / "replay", r.options);
        // The same presses as a bare key script give other frames: the header carries the run.
        if (r.options[0] == '\0') continue;
        hostile::put(dir / "bare.keys", hostile::slurp(dir / "s.keys").substr(hostile::slurp(dir / "s.keys").find("\n# Key")));
        const auto bare = Demo(dir, "--keys @bare.keys --dump bare");
        ASSERT_EQ(bare.status, 0) << bare.err;
        size_t differ = 0;
        for (const auto& n : hostile::listing(dir / "live"))
            differ += hostile::slurp(dir / "live" / n) != hostile::slurp(dir / "bare" / n);
        EXPECT_GT(differ, 0u) << r.options;
    }
}

// An option of the command line that is not the session's is refused with one line and status
// 2; one the session agrees with, or one it leaves open (--frames), is taken.
TEST(SessionFile, RefusesAnOptionThatConflicts) {
    hostile::TempDir dir("session-conflict");
    hostile::put(dir / "pyramid.obj", pyramid_obj);
    ASSERT_EQ(Demo(dir, "--mode 3 --model duck --frames 20 --save-keys duck.keys").status, 0);
    ASSERT_EQ(Demo(dir, "--frames 20 --save-keys torus.keys").status, 0);
    ASSERT_EQ(Demo(dir, "--model pyramid.obj --frames 20 --save-keys obj.keys").status, 0);
    fs::copy_file(dir / "pyramid.obj", dir / "moved.obj");
    hostile::put(dir / "other.obj", std::string(pyramid_obj) + "v 0 -1 0\nf 1 2 6\n");
    const struct {
        const char* args;
        const char* refusal;  // empty: taken
    } cases[] = {
        {"--keys @duck.keys --scene bump", "--scene bump conflicts with the session 'duck.keys', saved with --scene shadow"},
        {"--keys @duck.keys --mode 2", "--mode 2 conflicts with the session 'duck.keys', saved with --mode 3"},
        {"--keys @duck.keys --model cube", "--model cube conflicts with the session 'duck.keys', saved with --model duck"},
        {"--keys @torus.keys --model duck", "--model duck conflicts with the session 'torus.keys', saved with no --model"},
        {"--keys @obj.keys --model other.obj", "--model other.obj conflicts with the session 'obj.keys', saved with --model pyramid.obj"},
        {"--keys @duck.keys --scene shadow --mode 3 --model duck --frames 5", ""},
        {"--keys @obj.keys --model moved.obj", ""},
    };
    for (const auto& c : cases) {
        const auto run = Demo(dir, c.args);
        if (c.refusal[0] == '\0') {
            EXPECT_EQ(run.status, 0) << c.args << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 2) << c.args;
        const auto lines = hostile::lines(run.err);
        ASSERT_FALSE(lines.empty()) << c.args;
        EXPECT_NE(lines[0].find(c.refusal), std::string::npos) << c.args << ": " << run.err;
    }
}

// Another height page than the session's gives one warning line, and the run goes on; the same
// page gives none.
TEST(SessionFile, WarnsOfAnotherHeightPage) {
    hostile::TempDir dir("session-height");
    std::string page = hostile::slurp(fs::path(BINARY_DIR) / "height.raw");
    ASSERT_EQ(page.size(), 65536u);
    hostile::put(dir / "same.raw", page);
    page[1000] ^= 0x55;
    hostile::put(dir / "other.raw", page);
    ASSERT_EQ(Demo(dir, "--scene bump --frames 10 --height same.raw --save-keys s.keys").status, 0);
    const auto same = Demo(dir, "--keys @s.keys --height same.raw");
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err, "");
    const auto other = Demo(dir, "--keys @s.keys --height other.raw");
    EXPECT_EQ(other.status, 0) << other.err;
    const auto lines = hostile::lines(other.err);
    ASSERT_EQ(lines.size(), 1u) << other.err;
    EXPECT_NE(lines[0].find("warning: the height page 'other.raw'"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("'s.keys'"), std::string::npos) << lines[0];
}

// The header as written reads back as the same fields, and the key script after it as the same
// script a bare file of those items gives.
TEST(SessionFile, HeaderReadsBackAsWritten) {
    platform::SessionHeader h;
    h.present = true;
    h.scene = "shadow";
    h.mode = 4;
    h.model_file = "my models/odd\\name\n.obj";
    h.model_digest = 0x0123456789abcdefull;
    h.has_height = true;
    h.height_digest = platform::fnv1a64("a", 1);
    EXPECT_EQ(h.height_digest, 0xaf63dc4c8601ec8cull);  // FNV-1a 64 of "a"
    const std::string items = "up@1-5\nesc@9\n";
    platform::SessionHeader back;
    std::string script, err;
    ASSERT_TRUE(platform::session_of_text(platform::session_header_text(h) + items, "s.keys", &back, &script, &err))
        << err;
    EXPECT_TRUE(back.present);
    EXPECT_EQ(back.scene, h.scene);
    EXPECT_EQ(back.mode, h.mode);
    EXPECT_EQ(back.model_file, h.model_file);
    EXPECT_EQ(back.model_digest, h.model_digest);
    EXPECT_EQ(back.height_digest, h.height_digest);
    EXPECT_EQ(script, "up@1-5,esc@9");
    // A bare key script is a session without a header.
    ASSERT_TRUE(platform::session_of_text(items, "k.keys", &back, &script, &err)) << err;
    EXPECT_FALSE(back.present);
    EXPECT_EQ(script, "up@1-5,esc@9");
}

// A header the program cannot take is refused as one line naming the file and the line.
TEST(SessionFile, RefusesABadHeader) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"# torulux session 2\nup@1\n", "session 's.keys' is of format '2'; this program reads format 1"},
        {"# torulux session 1\n#: colour red\n", "session 's.keys' line 2: unknown header field 'colour'"},
        {"# torulux session 1\n#: mode 7\n", "session 's.keys' line 2: expected a fill mode from 0 to 6 after 'mode'"},
        {"# torulux session 1\n#: scene bsp\n#: scene bsp\n", "session 's.keys' line 3: a second 'scene' line"},
        {"# torulux session 1\n#: model duck\n#: model-file fnv1a64:0000000000000000 a.obj\n",
         "session 's.keys' line 3: a second 'model-file' line"},
        {"# torulux session 1\n#: height fnv1a64:12\n", "session 's.keys' line 2: expected 'height fnv1a64:DIGEST'"},
        {"# torulux session 1\n#: scene \x1b[2J\n", "session 's.keys' line 2: expected a scene's name after 'scene'"},
        {"# torulux session 1\n#: scene bsp\nup@x\n", "key script 's.keys' line 3: bad key script item 'up@x'"},
    };
    for (const auto& c : cases) {
        platform::SessionHeader h;
        std::string script, err;
        EXPECT_FALSE(platform::session_of_text(c.text, "s.keys", &h, &script, &err)) << c.text;
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
}
