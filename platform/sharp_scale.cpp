// sharp_scale.cpp — the window's picture scaled on the CPU: whole blocks, and one blended
// window pixel at each boundary between frame pixels.
#include "platform/sharp_scale.h"

#include <cstring>

namespace platform {
namespace {

// p and q mixed, p weighing a 256ths; opaque.
inline uint32_t blend(uint32_t p, uint32_t q, uint32_t a) {
    const uint32_t b = 256 - a;
    const uint32_t rb = (((p & 0xFF00FFu) * a + (q & 0xFF00FFu) * b) >> 8) & 0xFF00FFu;
    const uint32_t g = (((p & 0xFF00u) * a + (q & 0xFF00u) * b) >> 8) & 0xFF00u;
    return 0xFF000000u | rb | g;
}

}  // namespace

SharpAxis sharp_axis(int frame_size, int out_size) {
    // Window pixel i covers [i, i + 1) x frame_size / out_size of the frame: in units of
    // 1 / out_size, [i frame_size, (i + 1) frame_size), at most one frame pixel's edge inside.
    SharpAxis axis;
    axis.first.resize(out_size);
    axis.weight.resize(out_size);
    for (int i = 0; i < out_size; i++) {
        const int64_t from = int64_t{i} * frame_size, to = from + frame_size;
        const int64_t first = from / out_size, edge = (first + 1) * out_size;
        int64_t w = 256;
        if (to > edge) w = ((edge - from) * 256 + frame_size / 2) / frame_size;
        axis.first[i] = static_cast<uint16_t>(w == 0 ? first + 1 : first);
        axis.weight[i] = static_cast<uint16_t>(w == 0 ? 256 : w);
    }
    return axis;
}

bool SharpScaler::resize(int frame_w, int frame_h, int out_w, int out_h) {
    if (out_w < frame_w || out_h < frame_h || frame_w <= 0 || frame_h <= 0) return false;
    if (frame_w == frame_w_ && frame_h == frame_h_ && out_w == out_w_ && out_h == out_h_) return true;
    frame_w_ = frame_w, frame_h_ = frame_h, out_w_ = out_w, out_h_ = out_h;
    across_ = sharp_axis(frame_w, out_w);
    down_ = sharp_axis(frame_h, out_h);
    for (auto& r : rows_) r.assign(out_w, 0);
    lit_.assign(frame_w, 0);
    bloomed_.assign(frame_w, 0);
    return true;
}

// Frame row r scaled across, kept in one of two slots: the rows a picture needs come in order.
const uint32_t* SharpScaler::row(const uint8_t* frame, const uint32_t* palette, int r) {
    for (int s = 0; s < 2; s++)
        if (row_of_[s] == r) return rows_[s].data();
    const int s = row_of_[0] == r - 1 ? 1 : 0;  // keep the row above, which the next may blend
    row_of_[s] = r;
    uint32_t* out = rows_[s].data();
    const uint8_t* src = frame + static_cast<size_t>(r) * frame_w_;
    const uint16_t* first = across_.first.data();
    const uint16_t* weight = across_.weight.data();
    if (filter_ == FilterKind::crt) {
        // The CRT's bloom on the frame row's own pixels, then that row scaled across and masked.
        for (int x = 0; x < frame_w_; x++) lit_[x] = palette[src[x]];
        crt_bloom(lit_.data(), bloomed_.data(), frame_w_);
        const uint32_t* c = bloomed_.data();
        for (int x = 0; x < out_w_; x++)
            out[x] = weight[x] == 256 ? c[first[x]] : blend(c[first[x]], c[first[x] + 1], weight[x]);
        crt_mask(out, out_w_);
        return out;
    }
    for (int x = 0; x < out_w_; x++) {
        const uint32_t p = palette[src[first[x]]];
        out[x] = weight[x] == 256 ? p : blend(p, palette[src[first[x] + 1]], weight[x]);
    }
    return out;
}

void SharpScaler::scale(const uint8_t* frame, const uint32_t* palette, uint32_t* out, int pitch) {
    row_of_[0] = row_of_[1] = -1;  // a new frame
    for (int y = 0; y < out_h_; y++) {
        uint32_t* dst = out + static_cast<size_t>(y) * pitch;
        const int r = down_.first[y];
        const uint32_t* top = row(frame, palette, r);
        const uint32_t a = down_.weight[y];
        if (scanline_row(filter_, y, out_h_, frame_h_)) {
            darken_row(filter_, top, dst, out_w_);  // a whole factor down: no row is blended
            continue;
        }
        if (a == 256) {
            std::memcpy(dst, top, static_cast<size_t>(out_w_) * 4);
            continue;
        }
        const uint32_t* bottom = row(frame, palette, r + 1);
        for (int x = 0; x < out_w_; x++) dst[x] = blend(top[x], bottom[x], a);
    }
}

}  // namespace platform
