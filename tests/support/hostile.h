// hostile.h — places where writing fails, all made inside a test's own temporary directory
// (never the system's own device nodes): a full filesystem, a read-only directory, a device
// that takes no data, a FIFO, the last steps of a write made to fail; and a shell to run programs
// there with their output captured.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hostile {

namespace fs = std::filesystem;

bool is_root();

// A fresh directory of the test's own under the system's temporary directory, readable by
// every user; removed at the end with whatever was mounted in it.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
};

// A directory at path where no more file data can be written. As root: a 64 KiB tmpfs
// mounted there and filled to its last block by the file "filler" (writes fail with
// ENOSPC). Otherwise: a file-size limit of 0 for the commands run under shell_prefix
// (writes fail with EFBIG), and for this process after limit_here().
struct FullDir {
    fs::path path;
    std::string shell_prefix;  // shell words that go before a command run there
    std::string reason;        // the errno text of the failed writes
    bool mounted = false;
    // path is created, with the files given (name, contents) in it before it fills.
    explicit FullDir(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files = {});
    ~FullDir();
    FullDir(const FullDir&) = delete;
    FullDir& operator=(const FullDir&) = delete;
    void limit_here();  // makes this process's own writes fail too (nothing to do when mounted)

  private:
    bool limited = false;
    struct rlimit saved_limit {};
};

// A character device made with mknod at path that, like a full disk, refuses every write with
// ENOSPC. False when this test may not make devices (not root).
bool make_full_device(const fs::path& path);

// A directory at path where an unprivileged user can create nothing, and the shell words that
// run a command as that user: as root, the directory belongs to root with mode 0755 and the
// command runs through setpriv as nobody (or, where nobody cannot reach the programs, the
// directory is a read-only tmpfs); otherwise the directory has mode 0555. reason: the errno text.
struct ReadOnlyDir {
    fs::path path;
    std::string shell_prefix;
    std::string reason;
    bool mounted = false;
    ReadOnlyDir(const fs::path& path, const std::string& program);
    ~ReadOnlyDir();
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;
};

// Shell words that make the last steps of writing the file named name fail, each with the
// errno it gives: a file-size limit of 0 with SIGXFSZ as a program finds it at start; and with
// the fail_calls library at preload, the rename into place and the close of the temporary.
struct FailingStep {
    std::string shell_prefix;
    int err;
};
std::vector<FailingStep> failing_last_steps(const std::string& preload, const std::string& name);

struct Run {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Runs a shell command line in dir with standard output and error captured (unless the
// command redirects them itself), standard input from /dev/null.
Run shell(const fs::path& dir, const std::string& command);

// Runs body in a child process of this one with standard output and error captured; the child
// ends with status 0 when body returns, and SIGALRM ends it after the given seconds.
Run child(const std::function<void()>& body, unsigned seconds = 20);

// Holds this process's address space to what it holds now and more bytes besides (for a child
// of child() above); false when the limit cannot be set.
bool limit_address_space(size_t more);

// Single-quoted for the shell.
std::string quote(const std::string& s);

// The names in dir, sorted.
std::vector<std::string> listing(const fs::path& dir);

std::string slurp(const fs::path& path);
void put(const fs::path& path, const std::string& data);

// The lines of text, without their line breaks.
std::vector<std::string> lines(const std::string& text);

}  // namespace hostile
