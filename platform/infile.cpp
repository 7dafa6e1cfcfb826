// infile.cpp — regular input files opened without blocking, their length bounded.
#include "platform/infile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

const char* kind_of_file(unsigned mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

int open_input(const std::string& path, bool streams, int64_t max_bytes, std::string* reason, int64_t* size) {
    // A reader of streams opens as any reader of a pipe does, waiting for its writer: opened
    // without blocking, a FIFO whose writer is still starting would read as empty and leave the
    // writer waiting for a reader forever.
    const int fd = ::open(path.c_str(), O_RDONLY | (streams ? 0 : O_NONBLOCK) | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return -1;
    }
    struct stat st;
    std::string why;
    if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode) && !streams)
        why = std::string("it is ") + kind_of_file(st.st_mode) + ", not a regular file";
    else if (S_ISREG(st.st_mode) && max_bytes >= 0 && st.st_size > max_bytes)
        why = "larger than " + std::to_string(max_bytes >> 20) + " MiB, the most it may hold";
    if (!why.empty()) {
        ::close(fd);
        *reason = why;
        return -1;
    }
    if (size) *size = S_ISREG(st.st_mode) ? st.st_size : -1;
    return fd;
}

bool read_regular(const std::string& path, int64_t max_bytes, std::vector<uint8_t>* bytes, std::string* reason) {
    int64_t size = 0;
    const int fd = open_regular(path, max_bytes, reason, &size);
    if (fd < 0) return false;
    // Read to the end, or one byte past the bound, should the file have grown.
    bytes->assign(size_t(size) + 1, 0);
    size_t got = 0;
    std::string why;
    for (;;) {
        const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = std::strerror(errno);
        if (n <= 0) break;
        got += size_t(n);
        if (max_bytes >= 0 && int64_t(got) > max_bytes) {
            why = "larger than " + std::to_string(max_bytes >> 20) + " MiB, the most it may hold";
            break;
        }
        if (got == bytes->size()) bytes->resize(got * 2);
    }
    ::close(fd);
    if (!why.empty()) {
        *reason = why;
        bytes->clear();
        return false;
    }
    bytes->resize(got);
    return true;
}

}  // namespace platform
