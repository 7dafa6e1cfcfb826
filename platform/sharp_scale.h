// sharp_scale.h — the window's picture scaled on the CPU: each frame pixel a block of whole
// window pixels, and where a window pixel straddles two frame pixels, the two blended by the
// share of it each covers. For renderers that draw in software, where SDL's own linear stretch
// would cost most of the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/filter.h"

namespace platform {

// Which frame pixels each window pixel of one direction takes, and in what shares.
struct SharpAxis {
    std::vector<uint16_t> first;   // the frame pixel it begins in
    std::vector<uint16_t> weight;  // that pixel's share in 256ths; 256: that pixel alone
};
// The map of a frame of frame_size pixels onto out_size (at least as many) window pixels.
SharpAxis sharp_axis(int frame_size, int out_size);

// A map from a frame of frame_w x frame_h to a picture of out_w x out_h, and the rows of the
// frame already scaled across for the picture being made.
class SharpScaler {
  public:
    // False when out is smaller than the frame either way.
    bool resize(int frame_w, int frame_h, int out_w, int out_h);
    // The frame (one byte a pixel) through the palette (0xAARRGGBB each) into out, whose rows
    // begin pitch pixels apart.
    void scale(const uint8_t* frame, const uint32_t* palette, uint32_t* out, int pitch);
    // Scanlines or a CRT over the pictures scale() makes from now on (filter.h); none by default.
    void set_filter(FilterKind kind) { filter_ = kind; }
    int width() const { return out_w_; }
    int height() const { return out_h_; }

  private:
    const uint32_t* row(const uint8_t* frame, const uint32_t* palette, int r);
    int frame_w_ = 0, frame_h_ = 0, out_w_ = 0, out_h_ = 0;
    SharpAxis across_, down_;
    std::vector<uint32_t> rows_[2];        // two frame rows scaled across
    std::vector<uint32_t> lit_, bloomed_;  // under CRT, a frame row through the palette, and bloomed
    int row_of_[2] = {-1, -1};             // which frame row each holds
    FilterKind filter_ = FilterKind::none;
};

}  // namespace platform
