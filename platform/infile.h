// infile.h — input files opened the one safe way: without blocking in open() (a FIFO nobody
// writes to cannot hold the program there), and only when they are regular files, whose length
// can be checked before anything is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Opens path for reading (a blocking descriptor, closed on exec; without streams, opened without
// blocking, so a FIFO cannot hold the program in open()). -1 with *reason set (the
// errno text, or "it is a FIFO, not a regular file", "larger than N MiB, the most it may hold")
// when it cannot be opened, is a directory, is not a regular file (unless streams, for a reader
// that bounds what it reads itself: a pipe, FIFO or device is then opened too), or is a regular
// file of more than max_bytes (-1: no bound). *size, if given, is set to a regular file's length.
int open_input(const std::string& path, bool streams, int64_t max_bytes, std::string* reason, int64_t* size = nullptr);
inline int open_regular(const std::string& path, int64_t max_bytes, std::string* reason, int64_t* size = nullptr) {
    return open_input(path, false, max_bytes, reason, size);
}

// Reads the whole regular file at path, of at most max_bytes, into *bytes (open_regular's
// refusals, and a file that grows past max_bytes while it is read). False with *reason set.
bool read_regular(const std::string& path, int64_t max_bytes, std::vector<uint8_t>* bytes, std::string* reason);

// "a directory", "a FIFO", "a character device", ... for a file's mode.
const char* kind_of_file(unsigned mode);

}  // namespace platform
