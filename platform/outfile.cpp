// outfile.cpp — output files written under a temporary name and renamed into place; devices,
// FIFOs and the program's own descriptors written straight.
#include "platform/outfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The temporaries being written, for remove_unfinished_outputs; a signal handler reads them.
constexpr int max_unfinished = 8;
std::atomic<const char*> unfinished[max_unfinished];

int list_unfinished(const char* name) {
    for (int i = 0; i < max_unfinished; i++) {
        const char* empty = nullptr;
        if (unfinished[i].compare_exchange_strong(empty, name)) return i;
    }
    return -1;  // more outputs at once than listed: this one is only removed by its owner
}

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N stands for; -1
// for any other path.
int descriptor_path(const std::string& path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
        int fd = 0;
        for (size_t i = n; i < path.size(); i++) {
            if (path[i] < '0' || path[i] > '9') return -1;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name for the temporary beside base in dir: ".base.XXXXXX", the base cut short enough
// that the name stays within the limit of a file name, the suffix from the system's random
// source so that nobody can plant something under it beforehand.
std::string temporary_name(const std::string& dir, const std::string& base, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    uint64_t v = 0;
#if defined(__EMSCRIPTEN__)
    if (true)  // nobody else writes a web page's files
#else
    if (getentropy(&v, sizeof v) != 0)
#endif
        v = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (uint64_t{counter++} << 32) ^ attempt;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; i++, v /= 36) suffix += digits[v % 36];
    return (dir == "/" ? "" : dir) + "/." + base.substr(0, 200) + "." + suffix;
}

bool ignoring_sigpipe = false;

// A pipe whose reader has gone is a write error (EPIPE) that is reported, not a signal that
// ends the program (or, caught, ends the run) before it can say so.
void ignore_sigpipe() {
    if (ignoring_sigpipe) return;
    ignoring_sigpipe = true;
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

OutFile::~OutFile() { abandon(); }

void OutFile::fail(const char* what, int err) { fail(what, err, std::strerror(err)); }

void OutFile::fail(const char* what, int err, const std::string& reason) {
    if (errno_ != 0) return;  // the first failure is the one to report
    errno_ = err;
    error_ = std::string("cannot ") + what + " '" + path_ + "': " + reason;
}

void OutFile::close_fd() {
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) fail("write", errno);
    fd_ = -1;
}

bool OutFile::open(const std::string& path) {
    abandon();
    path_ = path;
    temporary_.clear();
    target_.clear();
    straight_ = false;
    errno_ = 0;
    error_.clear();
    buffer_.resize(65536);
    if (path.empty()) {
        fail("create", ENOENT);
        return false;
    }
    // Follows the links to the file they name, stopping at a path that stands for a descriptor.
    std::string target = path;
    int hops = 0;
    for (;;) {
        const int fd = descriptor_path(target);
        if (fd >= 0) {
            fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (fd_ < 0) {
                fail("create", errno);
                return false;
            }
            straight_ = true;
            struct stat st;
            if (fstat(fd_, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) ignore_sigpipe();
            return true;
        }
        struct stat link;
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        if (++hops > 40) {
            fail("create", ELOOP);
            return false;
        }
        char buf[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), buf, sizeof buf - 1);
        if (n < 0) {
            fail("create", errno);
            return false;
        }
        const std::string to(buf, static_cast<size_t>(n));
        target = to[0] == '/' ? to : directory_of(target) + "/" + to;
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket is written as it stands; a directory refuses the open.
        fd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            fail("create", errno);
            return false;
        }
        straight_ = true;
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) ignore_sigpipe();
        return true;
    }
    if (target.back() == '/') {
        fail("create", EISDIR);
        return false;
    }
#if !defined(__EMSCRIPTEN__)  // a web page's files are its own, in memory, with no owners
    // A file replaced is replaced whole, as the user may: not one the shell's > would refuse to
    // write (read-only to them), and not one of several names of a file, which would part them.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        fail("write", errno);
        return false;
    }
    if (exists && st.st_nlink > 1) {
        fail("write", EMLINK,
             "it has " + std::to_string(st.st_nlink) + " names (hard links), which replacing it would part");
        return false;
    }
#endif
    const std::string dir = directory_of(target);
    const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    for (unsigned attempt = 0; fd_ < 0; attempt++) {
        temporary_ = temporary_name(dir, base, attempt);
        // Created 0666 less the umask, as the file itself would be.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            fail("create", errno);
            temporary_.clear();
            return false;
        }
    }
    slot_ = list_unfinished(temporary_.c_str());
    // A file replaced keeps its owner, group and permissions, or is not replaced: another user's
    // file that one may write to cannot be given back to them.
#if !defined(__EMSCRIPTEN__)
    struct stat made;
    if (exists && fstat(fd_, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
        fchown(fd_, st.st_uid, st.st_gid) != 0) {
        fail("write", errno,
             errno == EPERM ? "it belongs to another user or group, which the new file could not keep"
                            : std::strerror(errno));
        abandon();
        return false;
    }
#endif
    if (exists && fchmod(fd_, st.st_mode & 0777) != 0) {
        fail("create", errno);
        abandon();
        return false;
    }
    target_ = target;
    return true;
}

bool OutFile::put(const char* p, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail("write", n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutFile::flush() {
    const bool ok = errno_ == 0 && put(buffer_.data(), buffered_);
    buffered_ = 0;
    return ok;
}

bool OutFile::write(const void* data, size_t size) {
    if (errno_ != 0) return false;
    if (fd_ < 0) {
        fail("write", EBADF);
        return false;
    }
    // Small writes (libpng's and giflib's come in pieces of a few hundred bytes) gather in the
    // buffer; a large one goes straight after what is buffered.
    const char* p = static_cast<const char*>(data);
    if (buffered_ + size <= buffer_.size()) {
        std::memcpy(buffer_.data() + buffered_, p, size);
        buffered_ += size;
        return buffered_ < buffer_.size() || flush();
    }
    return flush() && put(p, size);
}

bool OutFile::write_at(uint64_t offset, const void* data, size_t size) {
    if (errno_ != 0) return false;
    if (fd_ < 0) {
        fail("write", EBADF);
        return false;
    }
    if (straight_) {
        fail("write", ESPIPE);
        return false;
    }
    if (!flush()) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail("write", n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutFile::commit() {
    if (fd_ < 0 && errno_ == 0) fail("write", EBADF);  // never opened, or finished already
    if (fd_ >= 0) flush();
    close_fd();
    if (errno_ == 0 && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail("write", errno);
    if (errno_ != 0) {
        abandon();
        return false;
    }
    if (slot_ >= 0) unfinished[slot_] = nullptr;
    slot_ = -1;
    temporary_.clear();
    return true;
}

void OutFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffered_ = 0;
    if (slot_ >= 0) unfinished[slot_] = nullptr;
    slot_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void remove_unfinished_outputs() {
    for (auto& name : unfinished) {
        const char* p = name.exchange(nullptr);
        if (p) ::unlink(p);
    }
}

std::vector<int> ending_signals() {
    std::vector<int> sigs = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                             SIGPIPE, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigs.push_back(sig);
    return sigs;
}

namespace {

void remove_and_end(int sig) {
    remove_unfinished_outputs();
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // delivered as soon as the handler returns
}

#if !defined(__EMSCRIPTEN__)
// Installs handler for sig unless the program started with it ignored (nohup) or someone
// else's handler is there (a profiler's, a sanitizer's); the program's own one is replaced.
void take_over(int sig, void (*handler)(int), void (*ours)(int)) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO)) return;
    if (old.sa_handler != SIG_DFL && old.sa_handler != ours) return;
    std::signal(sig, handler);
}
#endif

}  // namespace

void catch_ending_signals(void (*handler)(int)) {
#if defined(__EMSCRIPTEN__)
    (void)handler;  // a web page gets no signals: nothing to catch, and no code for it
#else
    static void (*installed)(int) = nullptr;
    for (int sig : ending_signals()) take_over(sig, handler, installed);
    // A fault still takes its default action (a core dump); its temporaries go first.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) take_over(sig, remove_and_end, nullptr);
    installed = handler;
    // A file-size limit (ulimit -f) is a write that fails with EFBIG, reported as any other.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void remove_outputs_on_signals() { catch_ending_signals(remove_and_end); }

}  // namespace platform
