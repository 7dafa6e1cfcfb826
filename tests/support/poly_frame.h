// poly_frame.h — a frame buffer with guard bytes on both sides, and a texture page, for the fill tests.
#pragma once

#include <cstdint>
#include <vector>

// Points d_buffer at 64000 bytes on a 64 KB boundary (as the engine's frame lies) inside a larger
// block whose guard bytes, kGuard on each side, hold a pattern; the previous d_buffer comes back
// on destruction.
struct GuardedFrame {
    static constexpr int32_t kGuard = 4096;
    explicit GuardedFrame(uint8_t fill = 0);
    ~GuardedFrame();
    GuardedFrame(const GuardedFrame&) = delete;
    GuardedFrame& operator=(const GuardedFrame&) = delete;
    uint8_t at(int32_t x, int32_t y) const;
    uint8_t* frame() const { return frame_; }
    const uint8_t* pixels() const { return frame_; }
    void clear(uint8_t fill);
    // Makes this the frame the engine draws into.
    void select();
    // True while no guard byte has changed.
    bool guards_intact() const;

  private:
    std::vector<uint8_t> block_;
    uint8_t* frame_;
    uint8_t* old_frame_;
};

// Points t_page at a 256x256 page.
struct TexturePage {
    std::vector<uint8_t> page;
    TexturePage();
    ~TexturePage();
    uint8_t& at(int32_t u, int32_t v) { return page[uint32_t(v) * 256 + uint32_t(u)]; }
};
