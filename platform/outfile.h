// outfile.h — output files that never destroy: a regular file is written under a temporary
// name in its own directory and renamed into place once complete; a device, a FIFO or
// standard output is written straight and never removed.
//
// Every program of the project writes its outputs through OutFile. The rules it keeps:
// - The final name only ever holds a complete file: the old one until commit() succeeds,
//   the new one after. A failed or interrupted write leaves the old file (or none) there.
// - A symbolic link is followed: the file it names is replaced, the link stays.
// - A file replaced keeps its owner, group and permissions. One that cannot keep them (another
//   user's), one the writer may not write to (read-only), and one of several hard links are
//   refused, never replaced.
// - A path that exists and is not a regular file (character or block device, FIFO, socket)
//   is opened for writing as it is: nothing is created, truncated, renamed or removed.
//   /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N write to the program's own
//   descriptor N, whatever it is open on.
// - Only the temporary file this object created is ever removed.
// - Failures are one line naming the final path and the reason (the errno text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class OutFile {
  public:
    OutFile() = default;
    ~OutFile();  // an output not committed is abandoned
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Starts the output; false (error() says why) when it cannot be created.
    bool open(const std::string& path);
    // Writes all of data (through a buffer of 64 KiB: a failure may show at a later call, at
    // the latest at commit). After the first failure nothing more is written and every later
    // call returns false; commit() then reports that failure.
    bool write(const void* data, size_t size);
    // Finishes the output: closes it and, for a regular file, renames it into place.
    // False (error() says why) when anything failed since open(); the temporary is gone then.
    bool commit();
    // Gives the output up: the temporary file is removed, a straight output only closed.
    void abandon();

    bool failed() const { return errno_ != 0; }
    const std::string& path() const { return path_; }
    // "cannot create 'PATH': reason" or "cannot write 'PATH': reason".
    const std::string& error() const { return error_; }
    int error_number() const { return errno_; }
    // The output is the path itself (a device, FIFO or descriptor), not a temporary file.
    bool straight() const { return straight_; }
    // Writes data over bytes already written, size bytes from offset on (what is buffered goes
    // out first); later writes still go at the end. Only for a temporary file: a straight output
    // cannot seek, and fails here (ESPIPE). A failure counts as one of write's.
    bool write_at(uint64_t offset, const void* data, size_t size);

  private:
    void fail(const char* what, int err);
    void fail(const char* what, int err, const std::string& reason);
    void close_fd();
    bool put(const char* p, size_t size);  // write(2) until all of it is out
    bool flush();

    std::string path_;       // as given
    std::string temporary_;  // beside the file it becomes; empty for a straight output
    std::string target_;     // the file the temporary replaces (path_ with links followed)
    int slot_ = -1;          // where the temporary is listed for remove_unfinished_outputs
    int fd_ = -1;
    bool straight_ = false;
    int errno_ = 0;
    std::string error_;
    std::vector<char> buffer_;  // 64 KiB once opened
    size_t buffered_ = 0;
};

// Removes the temporary files of the outputs still being written. Safe inside a signal
// handler: a program ended by a signal leaves no half-written temporaries behind.
void remove_unfinished_outputs();
// The signals whose default action ends the program, the faults aside: HUP, INT, QUIT,
// TERM, USR1, USR2, ALRM, PIPE, VTALRM, PROF, IO, PWR, STKFLT, XCPU and the real-time ones.
std::vector<int> ending_signals();
// Every ending signal runs handler, except one the program was started with ignored (nohup),
// which stays ignored, and one another handler already serves (a profiler's). SIGXFSZ is
// ignored, so a file-size limit fails a write with EFBIG, and a fault (SEGV, BUS, ILL, FPE,
// ABRT, TRAP, SYS) removes the unfinished outputs before it takes its default action.
void catch_ending_signals(void (*handler)(int));
// Every ending signal removes the unfinished outputs and then ends the program as the signal
// would. For the tools, which have nothing else to finish.
void remove_outputs_on_signals();

}  // namespace platform
