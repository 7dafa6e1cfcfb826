// platform.h — what stands in for the PC beneath the engine: an emulated VGA in mode 13h
// (screen memory, DAC, overscan register, BIOS mode), the keyboard controller and its
// interrupt, and the back ends that show or record it (SDL2 window, headless, PNG, GIF).
// Only the engine's system layer calls the device half; the driver and tests configure it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// ---- Emulated VGA -------------------------------------------------------------------
uint8_t* screen_memory();                 // the 64000 bytes at "0xA0000", 64 KB aligned
uint8_t bios_get_mode();                  // int 10h, AH=0Fh
void bios_set_mode(uint8_t mode);         // int 10h, AH=00h; mode 13h loads the default DAC
void bios_load_dac(int first, int count, const uint8_t* rgb);  // int 10h, AX=1012h
void dac_write_index(uint8_t index);      // port 0x3C8
void dac_write_data(uint8_t value);       // port 0x3C9 (the DAC keeps the low 6 bits)
const uint8_t* dac();                     // 256 x (r, g, b), 0..63
void attr_write(uint8_t value);           // port 0x3C0 (index/data flip-flop)
uint8_t overscan();                       // attribute register 11h
void read_input_status();                 // port 0x3DA: resets the attribute flip-flop
void wait_retrace();                      // returns at the start of the next retrace
void screen_updated();                    // screen memory holds a new frame (dumps, recording)

// ---- Memory ---------------------------------------------------------------------------------
// Shared blocks are 128 KB with a 64 KB aligned pointer in them; the texture page's block
// has room for page_margin bytes on either side, since fills read a little around it.
constexpr size_t shared_block_size = 131072;
constexpr size_t page_margin = 512;
constexpr size_t page_block_size = shared_block_size + 2 * page_margin;
// The first 64 KB boundary at or above p.
inline uint8_t* align_64k(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 65535) & ~uintptr_t(65535));
}

// ---- Keyboard controller --------------------------------------------------------------
using Handler = void (*)();
Handler get_keyboard_vector();            // DOS 35h for interrupt 9
void set_keyboard_vector(Handler h);      // DOS 25h for interrupt 9
uint8_t read_port60();                    // the byte of the interrupt being served
void pic_command(uint8_t value);          // port 0x20 (0x20 = end of interrupt)
int64_t eoi_count();                      // end-of-interrupt commands seen so far
void keyboard_byte(uint8_t byte);         // the controller raises interrupt 9 with this byte
void wait_input();                        // waits for input, one tick at most

// ---- Sessions ---------------------------------------------------------------------------
struct Config {
    bool headless = true;
    int64_t frames = -1;          // passes of the frame loop before Escape is pressed; -1: none
    std::string keys;             // headless key script: KEY@T or KEY@T1-T2, comma separated
    std::string dump_dir;         // frame-%05d.png per presented frame
    std::string record_path;      // animated GIF of the presented frames
    bool benchmark = false;       // headless, unpaced, timed
    int scale = 0;                // window scale; 0 = fit the desktop
    bool fullscreen = false;
    bool aspect = true;           // show 320x200 as 4:3
    // Headless runs whose script never presses Escape and that set no frame limit stop
    // after default_frames passes; this turns that guard off.
    bool skip_escape_guard = false;
};
constexpr int64_t default_frames = 700;

// Starts the session (the window opens here unless headless). On failure returns false and
// sets *error to one line. Registers the shutdown with atexit, so every way out closes it;
// SIGINT and SIGTERM (and closing the window) press Escape.
bool start(const Config& config, std::string* error);
void stop();                               // closes window, finishes recordings; idempotent

// Checks a key script without starting anything; error names the bad item.
bool parse_key_script(const std::string& script, std::string* error);
// One scripted byte for the keyboard controller: make code at its first tick, the release
// code (bit 7 set) the tick after its last.
struct KeyEvent {
    int64_t tick;
    uint8_t byte;
};
// Parses a script into its bytes in delivery order (by tick, releases before presses).
bool parse_key_script(const std::string& script, std::vector<KeyEvent>* events, std::string* error);
// Scan code of a script key name (esc, up, ..., or 0xNN); -1 if it is none.
int key_code(const std::string& name);

// Writes an 8-bit indexed PNG of a 320x200 frame, its PLTE the DAC widened to 8 bits.
bool write_png(const std::string& path, const uint8_t* screen, const uint8_t* dac, std::string* error);
// Scales a 6-bit DAC value to 8 bits.
inline uint8_t dac_to_8bit(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// A 320x200 frame through the DAC as 32-bit pixels 0xFFRRGGBB, each component widened by
// dac_to_8bit; the rows of out begin pitch pixels apart (pitch at least 320).
void dac_to_argb(const uint8_t* screen, const uint8_t* dac, uint32_t* out, int pitch = 320);
// The same one pixel at a time, straight from the DAC: the form dac_to_argb must agree with.
void dac_to_argb_plain(const uint8_t* screen, const uint8_t* dac, uint32_t* out, int pitch = 320);

// The tick (retrace count) the emulated machine is at.
int64_t tick();

// Called with screen memory and the DAC every time a frame is presented (after dbuffer).
using FrameHook = std::function<void(const uint8_t* screen, const uint8_t* dac)>;
void set_frame_hook(FrameHook hook);

// Benchmark figures of the last session: time per pass in nanoseconds.
struct PassTimes {
    int64_t passes = 0;
    double median_ns = 0, min_ns = 0, max_ns = 0, total_ns = 0;
};
PassTimes pass_times();

}  // namespace platform
