// hostile.cpp — full filesystems, read-only directories and full devices inside a test's own
// temporary directory; a shell runner that captures what a program says.
#include "support/hostile.h"

#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hostile {

bool is_root() { return geteuid() == 0; }

// The process id keeps test programs running at once apart. Within one process each name must be
// unique, since a second TempDir of the same name wipes the first one's directory.
TempDir::TempDir(const std::string& name) {
    path = fs::temp_directory_path() / ("hostile-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(path);
    fs::create_directories(path);
    // Set after creation because the umask can strip bits from a new directory's mode, and a
    // command run as another user must be able to enter it.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor. Declare a
    // TempDir before any FullDir or ReadOnlyDir inside it, so that those are destroyed, and
    // unmounted, first.
    std::error_code ec;
    fs::remove_all(path, ec);
}

namespace {

bool mount_tmpfs(const fs::path& path, const char* options, unsigned long flags) {
    return mount("tmpfs", path.c_str(), "tmpfs", flags, options) == 0;
}

// MNT_DETACH takes the mount out of the tree even while a process still has a file open or its
// working directory there.
void unmount(const fs::path& path) { umount2(path.c_str(), MNT_DETACH); }

}  // namespace

FullDir::FullDir(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& files) : path(p) {
    fs::create_directories(path);
    // Being root is not enough, as a container may refuse the mount; the constructor then falls
    // through to the file-size limit.
    const bool mounting = is_root() && mount_tmpfs(path, "size=64k,mode=0777", 0);
    // Between mounting and filling: written earlier, the files would be hidden under the mount,
    // and later there would be no room for their data.
    for (const auto& [name, contents] : files) put(path / name, contents);
    if (mounting) {
        mounted = true;
        reason = std::strerror(ENOSPC);
        // Filled to the last block: a new file can still be made, none of its data written.
        std::ofstream filler(path / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // 64 blocks of 4096 bytes are 256 KiB, four times the mount's size, so a failing write
        // ends the loop before the count does.
        for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); i++) {}
        filler.close();
        return;
    }
    // A SIGXFSZ ignored, so that a write past the limit fails with EFBIG instead.
    shell_prefix = "trap '' XFSZ; ulimit -f 0; ";
    reason = std::strerror(EFBIG);
}

FullDir::~FullDir() {
    if (mounted) unmount(path);
    if (limited) setrlimit(RLIMIT_FSIZE, &saved_limit);
}

void FullDir::limit_here() {
    // A second call must not get further, or saved_limit would be overwritten with the limit of 0
    // and the destructor could not restore the real one.
    if (mounted || limited) return;
    // The default action of SIGXFSZ ends the process, so it is ignored before the limit drops;
    // writes then return EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    struct rlimit none = saved_limit;
    none.rlim_cur = 0;  // the hard limit stays, so that the destructor can lift it again
    limited = setrlimit(RLIMIT_FSIZE, &none) == 0;
}

bool make_full_device(const fs::path& path) {
    return is_root() && mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

ReadOnlyDir::ReadOnlyDir(const fs::path& p, const std::string& program) : path(p) {
    fs::create_directories(path);
    reason = std::strerror(EACCES);
    // Mode bits stop an ordinary user but not root, which is why root needs one of the two ways
    // below.
    if (!is_root()) {
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        return;
    }
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
    // nobody must reach the program and the test's files; a checkout under a private home
    // directory keeps them out, and then a read-only filesystem stands in.
    if (std::system(
            (nobody + "test -x " + quote(program) + " -a -r " + quote(path.string()) + " 2>/dev/null").c_str()) == 0) {
        shell_prefix = nobody;
        return;
    }
    // Here shell_prefix stays empty: a read-only mount refuses root's writes too, so the command
    // needs no change of user.
    if (!mount_tmpfs(path, "size=64k,mode=0755", MS_RDONLY)) throw std::runtime_error("no read-only directory");
    mounted = true;
    reason = std::strerror(EROFS);
}

ReadOnlyDir::~ReadOnlyDir() {
    if (mounted) unmount(path);
    std::error_code ec;
    // Comes after the unmount, so that it changes the directory itself and not the mount's root.
    // The owner's write permission is needed to delete whatever the directory holds.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
}

std::string quote(const std::string& s) {
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void put(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

namespace {

// Runs body in a child with standard output and error going into pipes, reads both to their
// end and waits for the child.
Run captured(const std::function<void()>& body) {
    // Pipes, which a file-size limit on the child does not touch.
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("no pipe");
    // Text still buffered at the fork would be copied into the child, whose own flush would then
    // put it into the captured output.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        body();
        std::fflush(stdout);
        // _exit skips the exit handlers and static destructors the child inherited from the test,
        // and stdio's flush with them, hence the fflush above.
        _exit(0);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    Run r;
    // Both pipes are polled together, because a child blocked on a full error pipe would never end
    // its output, and the reverse.
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips a negative descriptor, so the finished pipe drops out while the other
                // is still read.
                fds[i].fd = -1;
                open--;
            }
        }
    }
    int w = 0;
    while (waitpid(pid, &w, 0) < 0 && errno == EINTR) {}
    // An exit with 3 gives 3; a child ended by SIGALRM, signal 14, gives 128 + 14 = 142.
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : WIFSIGNALED(w) ? 128 + WTERMSIG(w) : -1;
    return r;
}

}  // namespace

std::vector<FailingStep> failing_last_steps(const std::string& preload, const std::string& name) {
    // Each prefix ends in a space, ready to go before a command. For the name save.dat the close
    // fails on paths holding "/.save.dat.", which matches a temporary such as .save.dat.tmp but
    // not save.dat itself.
    const std::string loaded = "LD_PRELOAD=" + quote(preload) + " ";
    return {
        {"ulimit -f 0; env --default-signal=XFSZ ", EFBIG},
        {loaded + "FAIL_RENAME_TO=" + quote(name) + " ", EIO},
        {loaded + "FAIL_CLOSE_OF=" + quote("/." + name + ".") + " ", EIO},
    };
}

Run shell(const fs::path& dir, const std::string& command) {
    // The braces make the input redirection cover the whole command, even a list such as "a; b",
    // and && keeps it from running when cd fails.
    const std::string line = "cd " + quote(dir.string()) + " && { " + command + "; } </dev/null";
    return captured([&] {
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; 127 is also the shell's status for a command not found.
        _exit(127);
    });
}

Run child(const std::function<void()>& body, unsigned seconds) {
    return captured([&] {
        // Set in the child, so only the child is ended; the parent then sees its pipes close and
        // reads the signal from the wait status.
        alarm(seconds);
        body();
    });
}

bool limit_address_space(size_t more) {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return false;
    const bool read = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    rlimit limit{0, 0};
    if (!read || getrlimit(RLIMIT_AS, &limit) != 0) return false;
    // The first field of statm is the total size in pages: 5000 pages of 4096 bytes hold
    // 20,480,000 bytes, and more is added to that. Only the soft limit changes, and setrlimit
    // refuses one above the hard limit.
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + more;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec given, a directory that is missing or cannot be opened yields an empty list instead
    // of an exception.
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // Empty lines are kept, but a final line break adds none: "a\n\nb\n" gives "a", "" and "b",
    // and empty text gives no lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace hostile
