// poly_frame.cpp — the guarded frame buffer and the texture page of the fill tests.
#include "support/poly_frame.h"

#include <algorithm>

#include "engine/system/system.h"

static uint8_t GuardByte(size_t i) { return uint8_t(0xA5 ^ (i * 7)); }

GuardedFrame::GuardedFrame(uint8_t fill) : block(64000 + 2 * kGuard) {
    for (size_t i = 0; i < block.size(); i++) block[i] = GuardByte(i);
    clear(fill);
    select();
}

void GuardedFrame::select() { d_buffer = block.data() + kGuard; }

GuardedFrame::~GuardedFrame() { d_buffer = nullptr; }

uint8_t GuardedFrame::at(int32_t x, int32_t y) const { return pixels()[y * 320 + x]; }

void GuardedFrame::clear(uint8_t fill) { std::fill(block.begin() + kGuard, block.begin() + kGuard + 64000, fill); }

bool GuardedFrame::guards_intact() const {
    for (size_t i = 0; i < size_t(kGuard); i++)
        if (block[i] != GuardByte(i)) return false;
    for (size_t i = kGuard + 64000; i < block.size(); i++)
        if (block[i] != GuardByte(i)) return false;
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
