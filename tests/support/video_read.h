// video_read.h — reads a video file back as a player finds it, through FFmpeg's libraries:
// its stream's codec, size, pixels' shape, rate and length, and every frame decoded as RGB.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <string>
#include <vector>

struct Video {
    std::string codec;
    int width = 0, height = 0;
    AVRational shape{0, 1};  // sample aspect ratio, from the container or else the stream
    AVRational rate{0, 1};   // frame rate the demuxer reports
    int64_t duration_ms = -1;
    std::vector<std::vector<uint8_t>> frames;  // 8-bit RGB, BT.601 for YCbCr streams
    std::vector<int64_t> pts_ms;
};

// False with *why set when the file does not open or a packet does not decode.
bool ReadVideo(const std::string& path, Video* v, std::string* why);
