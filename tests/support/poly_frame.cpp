// poly_frame.cpp — the guarded frame buffer and the texture page of the fill tests.
#include "support/poly_frame.h"

#include <algorithm>

#include "demo/bringup.h"
#include "engine/system/system.h"

static uint8_t GuardByte(size_t i) { return uint8_t(0xA5 ^ (i * 7)); }

GuardedFrame::GuardedFrame(uint8_t fill) : block_(0x10000 + 64000 + 2 * kGuard), old_frame_(d_buffer) {
    frame_ = align_64k(block_.data() + kGuard);
    for (size_t i = 0; i < block_.size(); i++) block_[i] = GuardByte(i);
    clear(fill);
    select();
}

void GuardedFrame::select() { d_buffer = frame_; }

GuardedFrame::~GuardedFrame() { d_buffer = old_frame_; }

uint8_t GuardedFrame::at(int32_t x, int32_t y) const { return frame_[y * 320 + x]; }

void GuardedFrame::clear(uint8_t fill) { std::fill(frame_, frame_ + 64000, fill); }

bool GuardedFrame::guards_intact() const {
    const size_t at = size_t(frame_ - block_.data());
    for (size_t i = at - kGuard; i < at; i++)
        if (block_[i] != GuardByte(i)) return false;
    for (size_t i = at + 64000; i < at + 64000 + kGuard; i++)
        if (block_[i] != GuardByte(i)) return false;
    return true;
}

TexturePage::TexturePage() : page(65536) {
    // Every texel differs from its neighbours in both directions, so a wrong coordinate shows,
    // and none is 0, the background of the frames.
    for (uint32_t i = 0; i < 65536; i++) page[i] = uint8_t(1 + ((i & 255) * 3 + (i >> 8) * 17 + (i >> 11)) % 255);
    t_page = page.data();
    t_page_version++;
}

TexturePage::~TexturePage() { t_page = nullptr; }
