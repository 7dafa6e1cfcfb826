// test_outfile.cpp — OutFile itself: the final name holds the old file or the whole new one,
// links are followed and kept, straight outputs are never removed, bytes written are patched
// in place, an interrupted program leaves no temporary behind, and every failure is one line
// with the errno text, the rename into place and the close of the temporary (made to fail by
// fail_calls) included.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/outfile.h"
#include "support/hostile.h"

namespace fs = std::filesystem;
using platform::OutFile;

namespace {

// Stops at the first step that fails and then reads the message from the same object. When
// commit() is not reached or fails, the destructor of out does the clearing up before the caller
// looks at the directory.
bool Write(const fs::path& path, const std::string& data, std::string* error = nullptr) {
    OutFile out;
    const bool ok = out.open(path) && out.write(data.data(), data.size()) && out.commit();
    if (error) *error = out.error();
    return ok;
}

// Builds the whole expected message, so the tests compare it for equality and would notice extra
// text. This form takes the reason as text, as the full directory supplies it; the one below takes
// an errno value.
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
    // Two entries are the old file and the temporary. The temporary being in the same directory is
    // what lets it take over the final name there.
    EXPECT_EQ(hostile::listing(dir.path).size(), 2u) << "the temporary stands beside it";
    ASSERT_TRUE(out.write("contents", 8));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(hostile::slurp(dir / "out"), "new contents");
    EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{"out"});
    // Abandoned, or given up by its destructor: the old file stays and the temporary goes.
    {
        // Goes out of scope with neither commit() nor abandon(), so its destructor alone has to
        // remove the temporary.
        OutFile gone;
        ASSERT_TRUE(gone.open(dir / "out"));
        gone.write("x", 1);
    }
    // This object outlives the checks below, so the temporary must already be gone through
    // abandon() and not through the destructor.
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
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::permissions(dir / "kept", kept);
    ASSERT_TRUE(Write(dir / "kept", "c"));
    EXPECT_EQ(fs::status(dir / "kept").permissions(), kept);
}

// A file is replaced only as a whole file the writer may write, owned as it was: one of several
// hard links, a read-only file and another user's file that cannot be given back are refused,
// untouched, with nothing left beside them.
TEST(OutFile, ReplacedFileKeepsItsOwnerOrIsRefused) {
    hostile::TempDir dir("owners");
    hostile::put(dir / "one", "old");
    fs::create_hard_link(dir / "one", dir / "two");
    std::string error;
    EXPECT_FALSE(Write(dir / "two", "new", &error));
    EXPECT_EQ(error, Cannot("write", dir / "two", "it has 2 names (hard links), which replacing it would part"));
    EXPECT_EQ(hostile::slurp(dir / "one"), "old");
    EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"one", "two"}));
    if (!hostile::is_root()) {
        hostile::put(dir / "ro", "old");
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_FALSE(Write(dir / "ro", "new", &error));
        EXPECT_EQ(error, Cannot("write", dir / "ro", EACCES));
        EXPECT_EQ(hostile::slurp(dir / "ro"), "old");
        GTEST_SKIP() << "the cases of another user's files need root";
    }
    // As root: a file of nobody's is replaced and stays nobody's; as nobody, in a folder open to
    // all, a read-only file of one's own and a writable file of root's are refused.
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    hostile::put(dir / "theirs", "old");
    ASSERT_EQ(chown((dir / "theirs").c_str(), nobody, nogroup), 0);
    fs::permissions(dir / "theirs", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Write(dir / "theirs", "new"));
    struct stat st;
    ASSERT_EQ(stat((dir / "theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nogroup);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    hostile::put(dir / "open" / "ro", "old");
    ASSERT_EQ(chown((dir / "open" / "ro").c_str(), nobody, nogroup), 0);
    fs::permissions(dir / "open" / "ro", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    hostile::put(dir / "open" / "roots", "old");
    fs::permissions(dir / "open" / "roots", fs::perms::all);
    const hostile::Run r = hostile::child([&] {
        if (setgroups(0, nullptr) != 0 || setresgid(nogroup, nogroup, nogroup) != 0 ||
            setresuid(nobody, nobody, nobody) != 0)
            _exit(3);
        for (const char* name : {"ro", "roots"}) {
            std::string why;
            const bool written = Write(dir / "open" / name, "new", &why);
            std::printf("%d %s\n", written, why.c_str());
        }
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 " + Cannot("write", dir / "open" / "ro", EACCES) + "\n0 " +
                         Cannot("write", dir / "open" / "roots",
                                "it belongs to another user or group, which the new file could not keep") +
                         "\n");
    EXPECT_EQ(hostile::slurp(dir / "open" / "ro"), "old");
    EXPECT_EQ(hostile::slurp(dir / "open" / "roots"), "old");
    EXPECT_EQ(hostile::listing(dir / "open"), (std::vector<std::string>{"ro", "roots"}));
}

TEST(OutFile, LinksAreFollowedAndKept) {
    hostile::TempDir dir("links");
    fs::create_directory(dir / "sub");
    hostile::put(dir / "sub" / "real", "old");
    // A relative target is resolved from the directory holding the link, so link2 leads to link
    // and on to sub/real.
    fs::create_symlink("sub/real", dir / "link");
    fs::create_symlink("link", dir / "link2");
    // The target does not exist yet; writing through the link must create sub/absent and not
    // replace the link with a file.
    fs::create_symlink("sub/absent", dir / "dangling");
    ASSERT_TRUE(Write(dir / "link2", "through two links"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link2")));
    EXPECT_EQ(hostile::slurp(dir / "sub" / "real"), "through two links");
    ASSERT_TRUE(Write(dir / "dangling", "made"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling")));
    EXPECT_EQ(hostile::slurp(dir / "sub" / "absent"), "made");
    // Exactly these two names also shows that no temporary stayed behind in the directory the
    // links lead to.
    EXPECT_EQ(hostile::listing(dir / "sub"), (std::vector<std::string>{"absent", "real"}));
    // The link names itself, so following it can never end and the system answers ELOOP.
    fs::create_symlink("loop", dir / "loop");
    std::string error;
    EXPECT_FALSE(Write(dir / "loop", "x", &error));
    EXPECT_EQ(error, Cannot("create", dir / "loop", ELOOP));
}

TEST(OutFile, FailuresAreOneLineWithTheReasonAndLeaveNothing) {
    hostile::TempDir dir("failures");
    hostile::FullDir full(dir / "full", {{"old", "old"}});
    // Taken before the writes, so that either a new file or a leftover temporary would show as a
    // difference.
    const std::vector<std::string> before = hostile::listing(full.path);
    full.limit_here();
    std::string error;
    // Large enough that write() itself reports the failure, as the direct calls further down
    // expect of the same block, without waiting for commit().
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
    // One byte is refused as well, because the failure sticks to the object; commit() then refuses
    // too, and error() still gives the first reason.
    EXPECT_FALSE(out.write("x", 1));
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.error(), Cannot("write", full.path / "new", full.reason));
    EXPECT_EQ(hostile::listing(full.path), before);

    // These fail in open(), so the message says "create" and not "write". A path ending in a slash
    // names a directory even when nothing is there, hence EISDIR for nodir/.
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
    // The reader is started first because a FIFO needs one at its other end before writing can go
    // ahead. The child leaves with _exit so that it runs neither the destructor of dir, which
    // belongs to the parent, nor the test framework's own ending.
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
    // The reader finishes only when every writing end is closed. As out is still in scope here,
    // commit() must have closed the FIFO, or this wait would not return.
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
    // The result is kept and checked only after the restore; a failure message printed now would
    // land in the captured file.
    const bool ok = Write("/dev/stdout", "to standard output");
    dup2(saved, 1);
    close(saved);
    std::fclose(captured);
    EXPECT_TRUE(ok);
    EXPECT_EQ(hostile::slurp(dir / "captured"), "to standard output");
    // The names are in sorted order, and "full" is expected only where the device could be made.
    std::vector<std::string> left = {"captured", "fifo"};
    if (fs::exists(dir / "full")) left.push_back("full");
    EXPECT_EQ(hostile::listing(dir.path), left);
}

// The last two steps of a commit fail: the rename, onto a directory that took the target's
// place after open, or (fail_calls, linked in) with EIO; the close of the temporary with EIO.
// Each is a false commit with one line and the reason, the target as it was, no temporary.
TEST(OutFile, FailedRenameOrCloseIsAFalseCommitThatLeavesTheTargetAsItWas) {
    hostile::TempDir dir("last-steps");
    const struct {
        const char* name;
        const char* variable;  // of fail_calls; none: the target becomes a directory
        const char* value;
        int err;
    } cases[] = {
        {"renamed", "FAIL_RENAME_TO", "renamed", EIO},
        {"closed", "FAIL_CLOSE_OF", "/.closed.", EIO},
        {"now-a-directory", nullptr, nullptr, EISDIR},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        const fs::path path = dir / c.name;
        names.push_back(c.name);
        std::sort(names.begin(), names.end());
        hostile::put(path, "old");
        OutFile out;
        ASSERT_TRUE(out.open(path));
        ASSERT_TRUE(out.write("new", 3));
        if (c.variable) {
            setenv(c.variable, c.value, 1);
        } else {
            fs::remove(path);
            fs::create_directory(path);
            hostile::put(path / "inside", "old");
        }
        EXPECT_FALSE(out.commit()) << c.name;
        if (c.variable) unsetenv(c.variable);
        EXPECT_EQ(out.error(), Cannot("write", path, c.err)) << c.name;
        EXPECT_EQ(hostile::slurp(c.variable ? path : path / "inside"), "old") << c.name;
        EXPECT_EQ(hostile::listing(dir.path), names) << c.name << ": no temporary left";
    }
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
// and with the handler of remove_outputs_on_signals no temporary is left either, whichever
// signal that ends a program by default it was; a fault removes it before its core dump. A
// signal the program was started with ignored stays ignored.
TEST(OutFile, InterruptedProgramLeavesTheOldFileAndNoTemporary) {
    const int endings[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGALRM,  SIGPIPE,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU, SIGRTMIN, SIGRTMAX};
    struct Case {
        int sig;
        bool handled;          // remove_outputs_on_signals ran
        bool ignored = false;  // the program started with it ignored
    };
    std::vector<Case> cases = {{SIGKILL, false}, {SIGTERM, true, true}, {SIGABRT, true}};
    for (const int sig : endings) cases.push_back({sig, true});
    for (const Case& c : cases) {
        const std::string name = c.sig >= SIGRTMIN ? "SIGRTMIN+" + std::to_string(c.sig - SIGRTMIN) : strsignal(c.sig);
        hostile::TempDir dir("signal");
        hostile::put(dir / "out", "old");
        const pid_t child = fork();
        if (child == 0) {
            std::signal(c.sig, c.ignored ? SIG_IGN : SIG_DFL);  // whatever this process did
            if (c.handled) platform::remove_outputs_on_signals();
            OutFile out;
            if (!out.open(dir / "out") || !out.write("half of it", 10)) _exit(1);
            if (c.sig == SIGABRT) std::abort();
            std::raise(c.sig);
            _exit(out.commit() ? 0 : 3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (c.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << status;
            EXPECT_EQ(hostile::slurp(dir / "out"), "half of it") << name;
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << name << ": " << status;
        EXPECT_EQ(WTERMSIG(status), c.sig) << name;
        EXPECT_EQ(hostile::slurp(dir / "out"), "old") << name;
        if (c.handled) {
            EXPECT_EQ(hostile::listing(dir.path), std::vector<std::string>{"out"}) << name;
        }
    }
}

// A FIFO output whose reader has gone is a write error (EPIPE) to report, even with every
// ending signal caught: SIGPIPE does not end the program.
TEST(OutFile, BrokenPipeIsAWriteErrorWithTheSignalsCaught) {
    hostile::TempDir dir("pipe");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const hostile::Run r = hostile::child([&] {
        platform::remove_outputs_on_signals();
        const pid_t reader = fork();
        if (reader == 0) {
            const int fd = open((dir / "fifo").c_str(), O_RDONLY);
            _exit(fd >= 0 ? 0 : 1);  // and the reader is gone
        }
        OutFile out;
        ASSERT_TRUE(out.open(dir / "fifo"));
        waitpid(reader, nullptr, 0);
        const std::string block(100000, 'x');
        out.write(block.data(), block.size());
        EXPECT_FALSE(out.commit());
        std::fprintf(stderr, "%s\n", out.error().c_str());
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, Cannot("write", dir / "fifo", EPIPE) + "\n");
}
