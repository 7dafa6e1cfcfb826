// test_outfile.cpp — OutFile itself: the final name holds the old file or the whole new one,
// links are followed and kept, straight outputs are never removed, bytes written are patched
// in place, an interrupted program leaves no temporary behind, and every failure is one line
// with the errno text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/outfile.h"
#include "support/hostile.h"

namespace fs = std::filesystem;
using platform::OutFile;

namespace {

bool Write(const fs::path& path, const std::string& data, std::string* error = nullptr) {
    OutFile out;
    const bool ok = out.open(path) && out.write(data.data(), data.size()) && out.commit();
    if (error) *error = out.error();
    return ok;
}

std::string Cannot(const char* what, const fs::path& path, const std::string& reason) {
    return std::string("cannot ") + what + " '" + path.string() + "': " + reason;
}
std::string Cannot(const char* what, const fs::path& path, int err) { return Cannot(what, path, std::strerror(err)); }

}  // namespace

TEST(OutFile, FinalNameHoldsTheOldFileUntilTheNewOneIsWhole) {
    hostile::TempDir dir("replace");
    hostile::put(dir / "out", "old");
    OutFile out;
    ASSERT_TRUE(out.open(dir / "out"));
    EXPECT_FALSE(out.straight());
    ASSERT_TRUE(out.write("new ", 4));
    EXPECT_EQ(hostile::slurp(dir / "out"), "old") << "replaced before commit";
    EXPECT_EQ(hostile::listing(dir.path).size(), 2u) << "the temporary stands beside it";
    ASSERT_TRUE(out.write("contents", 8));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(hostile::slurp(dir / "out"), "new contents");
    EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{"out"});
    // Abandoned, or given up by its destructor: the old file stays and the temporary goes.
    {
        OutFile gone;
        ASSERT_TRUE(gone.open(dir / "out"));
        gone.write("x", 1);
    }
    OutFile given_up;
    ASSERT_TRUE(given_up.open(dir / "out"));
    given_up.abandon();
    EXPECT_EQ(hostile::slurp(dir / "out"), "new contents");
    EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{"out"});
}

TEST(OutFile, NewFileGetsTheUmasksPermissionsAndAReplacedOneKeepsItsOwn) {
    hostile::TempDir dir("modes");
    const mode_t old_mask = umask(027);
    ASSERT_TRUE(Write(dir / "new", "a"));
    umask(old_mask);
    EXPECT_EQ(fs::status(dir / "new").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    hostile::put(dir / "kept", "b");
    fs::permissions(dir / "kept", fs::perms::owner_read | fs::perms::others_read);
    ASSERT_TRUE(Write(dir / "kept", "c"));
    EXPECT_EQ(fs::status(dir / "kept").permissions(), fs::perms::owner_read | fs::perms::others_read);
}

TEST(OutFile, LinksAreFollowedAndKept) {
    hostile::TempDir dir("links");
    fs::create_directory(dir / "sub");
    hostile::put(dir / "sub" / "real", "old");
    fs::create_symlink("sub/real", dir / "link");
    fs::create_symlink("link", dir / "link2");
    fs::create_symlink("sub/absent", dir / "dangling");
    ASSERT_TRUE(Write(dir / "link2", "through two links"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link2")));
    EXPECT_EQ(hostile::slurp(dir / "sub" / "real"), "through two links");
    ASSERT_TRUE(Write(dir / "dangling", "made"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling")));
    EXPECT_EQ(hostile::slurp(dir / "sub" / "absent"), "made");
    EXPECT_EQ(hostile::listing(dir / "sub"), (std::vector<std::string>{"absent", "real"}));
    fs::create_symlink("loop", dir / "loop");
    std::string error;
    EXPECT_FALSE(Write(dir / "loop", "x", &error));
    EXPECT_EQ(error, Cannot("create", dir / "loop", ELOOP));
}

TEST(OutFile, FailuresAreOneLineWithTheReasonAndLeaveNothing) {
    hostile::TempDir dir("failures");
    hostile::FullDir full(dir / "full", {{"old", "old"}});
    const std::vector<std::string> before = hostile::listing(full.path);
    full.limit_here();
    std::string error;
    const std::string block(100000, 'x');
    for (const char* name : {"old", "new"}) {
        EXPECT_FALSE(Write(full.path / name, block, &error)) << name;
        EXPECT_EQ(error, Cannot("write", full.path / name, full.reason)) << name;
    }
    EXPECT_EQ(hostile::listing(full.path), before);
    EXPECT_EQ(hostile::slurp(full.path / "old"), "old");
    // The first failure is the one reported; nothing after it is written.
    OutFile out;
    ASSERT_TRUE(out.open(full.path / "new"));
    EXPECT_FALSE(out.write(block.data(), block.size()));
    EXPECT_FALSE(out.write("x", 1));
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.error(), Cannot("write", full.path / "new", full.reason));
    EXPECT_EQ(hostile::listing(full.path), before);

    const struct {
        fs::path path;
        int err;
    } refused[] = {
        {dir / "absent" / "out", ENOENT},
        {dir.path, EISDIR},
        {dir / "nodir/", EISDIR},
        {"", ENOENT},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(Write(c.path, "x", &error)) << c.path;
        EXPECT_EQ(error, Cannot("create", c.path, c.err));
    }
}

TEST(OutFile, StraightOutputsAreWrittenAsTheyStandAndNeverRemoved) {
    hostile::TempDir dir("straight");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A reader at the other end of the FIFO gets all of it.
    const pid_t reader = fork();
    if (reader == 0) {
        const std::string got = hostile::slurp(dir / "fifo");
        _exit(got == "through the FIFO" ? 0 : 1);
    }
    OutFile out;
    ASSERT_TRUE(out.open(dir / "fifo"));
    EXPECT_TRUE(out.straight());
    EXPECT_TRUE(out.write("through the FIFO", 16));
    EXPECT_TRUE(out.commit());
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    // Given up, a FIFO is only closed; so is a full device, even when its write failed.
    if (hostile::make_full_device(dir / "full")) {
        std::string error;
        EXPECT_FALSE(Write(dir / "full", "x", &error));
        EXPECT_EQ(error, Cannot("write", dir / "full", ENOSPC));
        EXPECT_TRUE(fs::is_character_file(dir / "full"));
    }
    // The program's own descriptor, whatever it is open on.
    const int saved = dup(1);
    ASSERT_GE(saved, 0);
    FILE* captured = std::fopen((dir / "captured").c_str(), "w");
    ASSERT_NE(captured, nullptr);
    dup2(fileno(captured), 1);
    const bool ok = Write("/dev/stdout", "to standard output");
    dup2(saved, 1);
    close(saved);
    std::fclose(captured);
    EXPECT_TRUE(ok);
    EXPECT_EQ(hostile::slurp(dir / "captured"), "to standard output");
    std::vector<std::string> left = {"captured", "fifo"};
    if (fs::exists(dir / "full")) left.push_back("full");
    EXPECT_EQ(hostile::listing(dir.path), left);
}

// Bytes already written are written over in place, whether they are still buffered or out in
// the file; what comes after goes on at the end. A straight output cannot seek and refuses.
TEST(OutFile, WriteAtPatchesWhatIsWrittenAndLaterWritesGoOnAtTheEnd) {
    hostile::TempDir dir("patch");
    OutFile out;
    ASSERT_TRUE(out.open(dir / "out"));
    const std::string big(100000, 'b');  // past the buffer: out in the file
    ASSERT_TRUE(out.write("head", 4));
    ASSERT_TRUE(out.write(big.data(), big.size()));
    ASSERT_TRUE(out.write("tail", 4));  // still buffered
    ASSERT_TRUE(out.write_at(0, "HEAD", 4));
    ASSERT_TRUE(out.write_at(4 + big.size(), "TA", 2));
    ASSERT_TRUE(out.write_at(50000, "middle", 6));
    ASSERT_TRUE(out.write("!", 1));
    ASSERT_TRUE(out.commit());
    std::string want = "HEAD" + big + "TAil!";
    want.replace(50000, 6, "middle");
    EXPECT_EQ(hostile::slurp(dir / "out"), want);

    OutFile straight;
    ASSERT_TRUE(straight.open("/dev/null"));
    ASSERT_TRUE(straight.write("x", 1));
    EXPECT_FALSE(straight.write_at(0, "y", 1));
    EXPECT_EQ(straight.error(), Cannot("write", "/dev/null", ESPIPE));
    EXPECT_FALSE(straight.commit());
}

// A program ended by a signal in the middle of a write: the final name holds the old file,
// and with the handler of remove_outputs_on_signals no temporary is left either.
TEST(OutFile, InterruptedProgramLeavesTheOldFileAndNoTemporary) {
    for (const bool handled : {true, false}) {
        hostile::TempDir dir(handled ? "signal" : "kill");
        hostile::put(dir / "out", "old");
        const pid_t child = fork();
        if (child == 0) {
            if (handled) platform::remove_outputs_on_signals();
            OutFile out;
            if (!out.open(dir / "out") || !out.write("half of it", 10)) _exit(1);
            std::raise(handled ? SIGTERM : SIGKILL);
            _exit(2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), handled ? SIGTERM : SIGKILL);
        EXPECT_EQ(hostile::slurp(dir / "out"), "old");
        if (handled) {
            EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{"out"});
        }
    }
}
