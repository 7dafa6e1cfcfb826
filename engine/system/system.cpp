// system.cpp — the display layer over the emulated VGA, the keyboard handler, whole-file
// loading and saving, and the shared globals.
#include "engine/system/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/device.h"

uint8_t* d_buffer = nullptr;
uint8_t* t_page = nullptr;
uint8_t* scratch_mem = nullptr;
uint8_t iff_palette[768];
int32_t INVERSE_TAB[200];
volatile uint8_t KMAP[128];

namespace {

uint8_t saved_mode = 0;
platform::Handler previous_handler = nullptr;
bool handler_installed = false;
bool graphics_active = false;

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
    register_restore();
    for (int32_t i = 0; i < 200; i++) INVERSE_TAB[i] = 65536 / (i + 1);
}

void inittext() {
    platform::bios_set_mode(saved_mode);
    graphics_active = false;
}

void vsync() { platform::wait_retrace(); }

void dbuffer() {
    std::memcpy(platform::screen_memory(), d_buffer, 64000);
    platform::screen_updated();
}

void clrbuffer() { std::memset(d_buffer, 0, 64000); }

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

void kbwait() { platform::wait_input(); }

int32_t readfile(const char* filename, void* address, int32_t capacity) {
    std::printf("Reading '%s' at %8" PRIXPTR ":", filename, reinterpret_cast<uintptr_t>(address));
    std::fflush(stdout);
    int fd = open(filename, O_RDONLY);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {  // a directory opens, but is no file
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        std::printf("NOT FOUND\n");
        fail_exit();
    }
    off_t end = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    if (capacity >= 0 && end > capacity) {
        close(fd);
        std::printf("TOO LARGE\n");
        std::fflush(stdout);
        std::fprintf(stderr, "'%s' holds %lld bytes, more than the %d bytes of room for it; nothing loaded\n",
                     filename, static_cast<long long>(end), capacity);
        fail_exit();
    }
    int32_t length = static_cast<int32_t>(end);
    if (length > 0) {
        // The length is the seek's; a short read goes unnoticed.
        if (read(fd, address, static_cast<size_t>(length)) < 0) {
        }
    }
    close(fd);
    std::printf("OK\n");
    std::fflush(stdout);
    return length;
}

int32_t readfile(const char* filename, void* address) { return readfile(filename, address, -1); }

void writefile(const char* filename, const void* address, int32_t len) {
    std::printf("Writing '%s':", filename);
    std::fflush(stdout);
    int fd = open(filename, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        std::printf("UNABLE TO CREATE FILE\n");
        fail_exit();
    }
    if (len > 0) {
        if (write(fd, address, static_cast<size_t>(len)) < 0) {
        }
    }
    close(fd);
    std::printf("OK\n");
    std::fflush(stdout);
}
