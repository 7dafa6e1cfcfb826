// poly_frame.h — a frame buffer with guard bytes on both sides, and a texture page, for the fill tests.
#pragma once

#include <cstdint>
#include <vector>

// Points d_buffer at 64000 bytes inside a larger block whose guard bytes hold a pattern.
struct GuardedFrame {
    static constexpr int32_t kGuard = 4096;
    std::vector<uint8_t> block;
    explicit GuardedFrame(uint8_t fill = 0);
    ~GuardedFrame();
    uint8_t at(int32_t x, int32_t y) const;
    const uint8_t* pixels() const { return block.data() + kGuard; }
    void clear(uint8_t fill);
    // Makes this the frame the engine draws into.
    void select();
    // True while no guard byte has changed.
    bool guards_intact() const;
};

// Points t_page at a 256x256 page.
struct TexturePage {
    std::vector<uint8_t> page;
    TexturePage();
    ~TexturePage();
    uint8_t& at(int32_t u, int32_t v) { return page[uint32_t(v) * 256 + uint32_t(u)]; }
};
