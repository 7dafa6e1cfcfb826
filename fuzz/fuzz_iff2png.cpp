// fuzz_iff2png.cpp — libFuzzer entry for iff2png's whole path: the input read from a file
// (header, FORM length, limits), checked, decoded and written as a PNG to the null device.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tools/iff2png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as a file of its own, opened afresh by name on every run.
    static const int fd = memfd_create("iff2png-input", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    std::string message;
    const int status = iff2png(path, "/dev/null", &message);
    // Done and silent, or refused in one line that names the input.
    if (status == 0 ? !message.empty()
                    : status != 1 || message.find('\n') != std::string::npos || message.rfind(path, 0) != 0)
        std::abort();
    return 0;
}
