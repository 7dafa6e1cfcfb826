// backend.h — what the platform's own files share: the SDL window and the GIF recorder.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform::backend {

using Clock = std::chrono::steady_clock;

// ---- SDL2 window ------------------------------------------------------------------------
bool window_open(const Config& config, std::string* error);
void window_close();
// Shows 320x200 screen memory through the DAC, the overscan colour around it.
void window_present(const uint8_t* screen, const uint8_t* dac, uint8_t overscan, bool graphics);
// Handles window and key events until the deadline (at once if it has passed).
void window_wait_until(Clock::time_point deadline);

// ---- Animated GIF -------------------------------------------------------------------------
bool gif_open(const std::string& path, std::string* error);
// A frame presented at the given tick (70 per second).
void gif_frame(const uint8_t* screen, const uint8_t* dac, int64_t tick);
// Writes the last frame, shown until end_tick, and closes the file.
void gif_close(int64_t end_tick);

// ---- Keys from the window and from signals -------------------------------------------------
// Queues one byte for the keyboard controller; delivered at the next retrace or input wait.
void queue_key_byte(uint8_t byte);
// Asks the running scene to end as if Escape had been pressed.
void request_escape();
// The session hears of every change of the interrupt 9 vector: own_handler is true when a
// program's handler replaced the system's.
void keyboard_vector_changed(bool own_handler);

}  // namespace platform::backend
