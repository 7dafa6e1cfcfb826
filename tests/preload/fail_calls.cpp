// fail_calls.cpp — close() and rename() that fail with EIO on the files the environment names,
// for the tests of what a writer does when the last steps of a file fail: loaded into a
// program with LD_PRELOAD, or linked into a test. Otherwise they are the system's own.
//   FAIL_RENAME_TO=NAME    a rename onto a file named NAME (in any directory) renames
//                          nothing and fails
//   FAIL_CLOSE_OF=TEXT     a descriptor open on a path holding TEXT is closed, then reported
//                          as failed (as a network filesystem may report a lost write)
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool named(const char* path, const char* name) {
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, name) == 0;
}

// The path a descriptor is open on, empty when there is none.
std::string path_of(int fd) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    const char* name = std::getenv("FAIL_RENAME_TO");
    if (name && *name && to && named(to, name)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

extern "C" int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    const char* text = std::getenv("FAIL_CLOSE_OF");
    const bool fail = text && *text && path_of(fd).find(text) != std::string::npos;
    const int r = real(fd);
    if (r != 0 || !fail) return r;
    errno = EIO;
    return -1;
}
