// record_file.h — where a recording's bytes go: a temporary file beside the final name, renamed
// into place when complete; a path that is no regular file (device, FIFO) is written straight.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

// Carries a recording from open through write to commit, with errno_ as the shared state: once a
// call fails, later writes send nothing and commit discards the temporary instead of renaming it.
// An empty temporary_ means there is nothing to rename or unlink. Destruction abandons whatever
// was not committed.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile() { abandon(); }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    bool open(const std::string& path) {
        path_ = path;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        } else {
            size_t slash = path.rfind('/');
            // The directory keeps its slash: "out/a.gif" in process 42 gives "out/.a.gif.42.tmp",
            // and plain "a.gif" gives ".a.gif.42.tmp".
            std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
            std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
            temporary_ = dir + "." + base + "." + std::to_string(getpid()) + ".tmp";
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            // Forgotten so that abandon() does not unlink a file this object never opened.
            if (fd_ < 0) temporary_.clear();
        }
        if (fd_ < 0) fail("create", errno);
        return fd_ >= 0;
    }
    bool write(const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (errno_ == 0 && size > 0) {
            ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as EIO, or the loop would never end; a short write goes
            // round again with the rest.
            if (n <= 0) fail("write", n < 0 ? errno : EIO);
            else p += n, size -= static_cast<size_t>(n);
        }
        return errno_ == 0;
    }
    bool commit() {
        if (fd_ >= 0 && ::close(fd_) != 0) fail("write", errno);
        fd_ = -1;
        // Renamed only after close has succeeded, since close can still report a write error.
        if (errno_ == 0 && !temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0)
            fail("write", errno);
        if (errno_ != 0) abandon();
        // After a rename the name must go, or the destructor would try to unlink it.
        temporary_.clear();
        return errno_ == 0;
    }
    void abandon() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    bool failed() const { return errno_ != 0; }
    const std::string& error() const { return error_; }

private:
    void fail(const char* what, int err) {
        if (errno_ != 0) return;
        errno_ = err;
        error_ = std::string("cannot ") + what + " '" + path_ + "': " + std::strerror(err);
    }
    std::string path_, temporary_;
    int fd_ = -1;
    int errno_ = 0;
    std::string error_;
};

}  // namespace platform
