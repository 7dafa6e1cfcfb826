// system.cpp — the display layer over the emulated VGA, the keyboard handler, whole-file
// loading and saving, and the shared globals.
#include "engine/system/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/general/general.h"
#include "platform/device.h"
#include "platform/infile.h"
#include "platform/outfile.h"
#include "platform/text.h"

uint8_t* d_buffer = nullptr;
uint8_t* t_page = nullptr;
uint32_t t_page_version = 0;
uint8_t* scratch_mem = nullptr;
uint8_t iff_palette[768];
int32_t INVERSE_TAB[200];
volatile uint8_t KMAP[128];

namespace {

uint8_t saved_mode = 0;
platform::Handler previous_handler = nullptr;
bool handler_installed = false;
bool graphics_active = false;

// The profile readout, when the platform asks for it: the cycle profiler times each pass's
// drawing, from the clear to the pass's first wait (the next retrace, or a key wait), and the
// frame that pass drew is shown with the count in its top-left corner.
bool retrace_seen = false;  // a frame loop runs: a clear starts a pass
bool pass_timed = false;    // PROFILE_START ran for this pass and no wait has come yet
bool count_ready = false;   // pass_count holds a finished pass
uint32_t pass_count = 0;

void end_pass_timing() {
    if (!pass_timed) return;
    pass_count = PROFILE_STOP();
    pass_timed = false;
    count_ready = true;
}

// Any way out after the mode set (a file failure, exit from a scene) gives the display and
// the keyboard back, as Deinit_System would.
void restore_at_exit() {
    if (handler_installed) removekbint();
    if (graphics_active) inittext();
}

void register_restore() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(restore_at_exit);
    }
}

// A file failure ends the program; it must not report success.
[[noreturn]] void fail_exit() {
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

void initgraphics() {
    saved_mode = platform::bios_get_mode();
    platform::bios_set_mode(0x13);
    graphics_active = true;
    retrace_seen = pass_timed = count_ready = false;
    register_restore();
    for (int32_t i = 0; i < 200; i++) INVERSE_TAB[i] = 65536 / (i + 1);
}

void inittext() {
    platform::bios_set_mode(saved_mode);
    graphics_active = false;
}

void vsync() {
    end_pass_timing();
    retrace_seen = true;
    platform::wait_retrace();
}

void dbuffer() {
    std::memcpy(platform::screen_memory(), d_buffer, 64000);
    // On screen only: the scene's own buffer stays as it drew it.
    if (count_ready && platform::profile_readout()) HexUp(pass_count, platform::screen_memory());
    platform::screen_updated();
}

void clrbuffer() {
    std::memset(d_buffer, 0, 64000);
    const bool readout = platform::profile_readout();
    if (!readout) count_ready = false;  // turned on again later, it waits for a fresh count
    pass_timed = retrace_seen && readout;
    if (pass_timed) PROFILE_START();
}

void initkbint() {
    previous_handler = platform::get_keyboard_vector();
    handler_installed = true;
    register_restore();
    platform::set_keyboard_vector(kbint);
}

void removekbint() {
    if (!previous_handler) return;  // nothing was stored: the vector stays as it is
    platform::set_keyboard_vector(previous_handler);
    handler_installed = false;
}

void kbint() {
    uint8_t code = platform::read_port60();
    if (code & 0x80)
        KMAP[code & 0x7F] = 0;
    else
        KMAP[code] = 1;
    platform::pic_command(0x20);
}

void kbwait() {
    end_pass_timing();
    platform::wait_input();
}

namespace {

// Ends a failed load: "NOT FOUND" on the console, then why on stderr.
[[noreturn]] void not_found(const char* filename, const std::string& why) {
    std::printf("NOT FOUND\n");
    std::fflush(stdout);
    std::fprintf(stderr, "cannot read '%s': %s\n", platform::printable(filename).c_str(), why.c_str());
    fail_exit();
}

// The load behind every readfile: capacity < 0 is no limit; a file shorter than least bytes is
// refused with why naming what it should be.
int32_t load(const char* filename, void* address, int32_t capacity, int32_t least, const char* what) {
    std::printf("Reading '%s' at %8" PRIXPTR ":", filename, reinterpret_cast<uintptr_t>(address));
    std::fflush(stdout);
    // Opened without blocking, so that a FIFO cannot hold the program inside open(); only a
    // regular file is read, since nothing else has a length to trust.
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) not_found(filename, std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) not_found(filename, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        not_found(filename, std::string("it is ") + platform::kind_of_file(st.st_mode) + ", not a regular file");
    }
    const off_t end = st.st_size;
    if (capacity >= 0 && end > capacity) {
        close(fd);
        std::printf("TOO LARGE\n");
        std::fflush(stdout);
        std::fprintf(stderr, "'%s' holds %lld bytes, more than the %d bytes of room for it; nothing loaded\n",
                     platform::printable(filename).c_str(), static_cast<long long>(end), capacity);
        fail_exit();
    }
    if (end < least) {
        close(fd);
        not_found(filename, "it holds " + std::to_string(end) + (end == 1 ? " byte; " : " bytes; ") + what + " holds " +
                                std::to_string(least));
    }
    const int32_t length = static_cast<int32_t>(std::min<off_t>(end, INT32_MAX));
    int32_t got = 0;
    while (got < length) {
        const ssize_t n = read(fd, static_cast<uint8_t*>(address) + got, static_cast<size_t>(length - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            close(fd);
            not_found(filename, "read " + std::to_string(got) + " of " + std::to_string(length) +
                                    " bytes: " + (n < 0 ? std::strerror(err) : "the file ended early"));
        }
        got += static_cast<int32_t>(n);
    }
    close(fd);
    std::printf("OK\n");
    std::fflush(stdout);
    return length;
}

}  // namespace

int32_t readfile(const char* filename, void* address, int32_t capacity) {
    return load(filename, address, capacity, 0, "");
}

int32_t readfile_exactly(const char* filename, void* address, int32_t size, const char* what) {
    return load(filename, address, size, size, what);
}

int32_t readfile(const char* filename, void* address) { return readfile(filename, address, -1); }

void writefile(const char* filename, const void* address, int32_t len) {
    std::printf("Writing '%s':", filename);
    std::fflush(stdout);
    // Written beside the file and renamed over it once whole: a failure leaves the old one.
    platform::OutFile out;
    if (!out.open(filename) || (len > 0 && !out.write(address, static_cast<size_t>(len))) || !out.commit()) {
        out.abandon();  // the program ends here, past the destructor
        std::printf("UNABLE TO CREATE FILE\n");
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", out.error().c_str());
        fail_exit();
    }
    std::printf("OK\n");
    std::fflush(stdout);
}
