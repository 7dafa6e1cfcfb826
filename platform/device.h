// device.h — the PC beneath the engine: an emulated VGA in mode 13h (screen memory, DAC,
// overscan register, BIOS mode) and the keyboard controller with its interrupt 9 vector.
// The engine's system layer and palette code are its readers; the session runs it.
#pragma once

#include <cstdint>

namespace platform {

// ---- Emulated VGA -------------------------------------------------------------------
uint8_t* screen_memory();                                      // the 64000 bytes at "0xA0000", 64 KB aligned
uint8_t bios_get_mode();                                       // int 10h, AH=0Fh
void bios_set_mode(uint8_t mode);                              // int 10h, AH=00h; mode 13h loads the default DAC
void bios_load_dac(int first, int count, const uint8_t* rgb);  // int 10h, AX=1012h
void dac_write_index(uint8_t index);                           // port 0x3C8
void dac_write_data(uint8_t value);                            // port 0x3C9 (the DAC keeps the low 6 bits)
const uint8_t* dac();                                          // 256 x (r, g, b), 0..63
void attr_write(uint8_t value);                                // port 0x3C0 (index/data flip-flop)
uint8_t overscan();                                            // attribute register 11h
void read_input_status();                                      // port 0x3DA: resets the attribute flip-flop
void wait_retrace();                                           // returns at the start of the next retrace
void screen_updated();                                         // screen memory holds a new frame

// ---- Keyboard controller --------------------------------------------------------------
using Handler = void (*)();
Handler get_keyboard_vector();        // DOS 35h for interrupt 9
void set_keyboard_vector(Handler h);  // DOS 25h for interrupt 9
uint8_t read_port60();                // the byte of the interrupt being served
void pic_command(uint8_t value);      // port 0x20 (0x20 = end of interrupt)
int64_t eoi_count();                  // end-of-interrupt commands seen so far
void keyboard_byte(uint8_t byte);     // the controller raises interrupt 9 with this byte
void wait_input();                    // waits for input, one tick at most

// ---- Who runs the machine -------------------------------------------------------------
// What the VGA puts on the screen: screen memory through the DAC, the overscan colour around
// it; outside mode 13h (graphics false) nothing of the program's.
struct Screen {
    const uint8_t* memory;  // 64000 bytes
    const uint8_t* dac;     // 256 x (r, g, b), 0..63
    uint8_t overscan;
    bool graphics;
};

// The session runs the machine while it is active: it paces the retrace and the input waits
// and takes every frame, each call handed the screen as it is then. With none, retraces and
// waits return at once and frames go nowhere.
class Runner {
  public:
    virtual void retrace(const Screen& screen) = 0;      // the retrace wait, after the poll of 0x3DA
    virtual void input_wait(const Screen& screen) = 0;   // a wait for input
    virtual void frame_shown(const Screen& screen) = 0;  // dbuffer has put a new frame in screen memory
    virtual bool profile_readout() = 0;                  // frames carry the count of the pass that drew them

  protected:
    ~Runner() = default;
};
void set_runner(Runner* runner);  // nullptr: nobody runs it
// Whether the engine times each pass's drawing and shows the count in the frame's corner
// (the runner's say; off with none).
bool profile_readout();

}  // namespace platform
