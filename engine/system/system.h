// system.h — display (emulated mode 13h), keyboard map, whole-file I/O and the cycle profiler.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

// Shared blocks, owned by the driver: the frame buffer and texture page are 64 KB aligned.
extern uint8_t* d_buffer;
extern uint8_t* t_page;
// Bumped by everything that writes the page's bytes or points t_page elsewhere, so tables built
// from the page (the bump-lit span's slopes) know to build again.
extern uint32_t t_page_version;
extern uint8_t* scratch_mem;

// Palette table filled by the IFF decoder; all zero at program start.
extern uint8_t iff_palette[768];

// INVERSE_TAB[i] = 65536 / (i + 1).
extern int32_t INVERSE_TAB[200];

// One byte per scan code (set 1 make codes): 1 while held, 0 after release.
// Written by the keyboard handler, so every read fetches it afresh.
extern volatile uint8_t KMAP[128];

// Scan codes that the scenes read.
enum : uint8_t {
    KEY_ESC = 0x01,
    KEY_UP = 0x48,
    KEY_DOWN = 0x50,
    KEY_LEFT = 0x4B,
    KEY_RIGHT = 0x4D,
    KEY_INS = 0x52,
    KEY_DEL = 0x53,
    KEY_KPPLUS = 0x4E,
    KEY_KPMINUS = 0x4A,
    KEY_TAB = 0x0F,
};

void initgraphics();
void inittext();
void vsync();
void dbuffer();
void clrbuffer();

void initkbint();
void removekbint();
void kbint();
// Waits until the keyboard may have changed (one tick at most); a wait on KMAP calls it
// in its loop, so the wait ends when the key is released, without a busy spin.
void kbwait();

// Whole-file loading and saving. readfile loads a regular file only, all of it; writefile
// replaces the file only once all of it is written. Any failure ends the console line with
// NOT FOUND (TOO LARGE for a file longer than capacity) or UNABLE TO CREATE FILE, says why
// on stderr and ends the program with status 1.
int32_t readfile(const char* filename, void* address, int32_t capacity);  // refuses longer files
// What a file of the stat mode is ("a directory", "a FIFO", ...), for a refusal of one that is
// not a regular file.
const char* kind_of_file(uint32_t mode);

// Library surface, part of the engine's interface that the demo does not call: the unbounded load,
// the whole-file writer and the cycle profiler.
int32_t readfile(const char* filename, void* address);
void writefile(const char* filename, const void* address, int32_t len);
void PROFILE_START();
uint32_t PROFILE_STOP();
