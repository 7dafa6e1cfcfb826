// recording.h — recordings of the presented frames (lossless GIF and WebP, and video: H.264 in
// MP4, VP9 in WebM, lossless FFV1 in Matroska; chosen by the file's extension), and the pieces
// of GIF writing the tools share with them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/filter.h"

struct GifFileType;

namespace platform {

// ---- Recordings ---------------------------------------------------------------------------
class Recording {
  public:
    virtual ~Recording() = default;  // a recording never finished leaves no file behind
    // A frame presented at the given tick (70 per second); ticks never go back.
    virtual void frame(const uint8_t* screen, const uint8_t* dac, int64_t tick) = 0;
    // The last frame lasts until end_tick; completes the file. False with *error set to one
    // line naming the file when anything failed since the start; no file is left then.
    virtual bool finish(int64_t end_tick, std::string* error) = 0;
    // One line naming the file and the reason once a write has failed, else empty: the run
    // stops there. Frames after a failure are not written.
    virtual std::string failure() const { return {}; }

  protected:
    // How every finish() begins: false, with *error set, when the recording is finished
    // already; else, when no frame was presented, a black one is at blank_tick, so that the
    // file stays valid.
    bool begin_finish(bool finished, bool presented, const std::string& path, int64_t blank_tick, std::string* error);
};

enum class RecordFormat { gif, webp, mp4, webm, mkv };

// The format a file name asks for by its extension: ".gif", ".webp", ".mp4", ".webm" or
// ".mkv", in any case.
bool record_format_of(const std::string& path, RecordFormat* format);
// The extension a format's files carry, without the dot.
const char* record_extension(RecordFormat format);
// The extensions, for messages: ".gif, .webp, .mp4, .webm or .mkv".
const char* record_extensions();

// The picture and rate of a video recording. Each pixel becomes a block of block_width x
// block_height pixels (5x6: 1600x1200, square pixels); with blocks of another shape the
// stream says its pixels' shape is 5:6. One frame per retrace at 70 frames a second, or at
// fps the retrace nearest each frame's time.
struct VideoSettings {
    int fps = 70;
    int block_width = 5, block_height = 6;
    ScreenFilter filter;  // laid on the picture in blocks (filter.h); off by default
};
constexpr int max_record_fps = 70;
constexpr int max_record_scale = 12;

// Starts a recording into path; null with *error set to one line when it cannot be created.
// GIF and WebP recordings ignore the video settings.
std::unique_ptr<Recording> start_recording(const std::string& path, RecordFormat format, std::string* error,
                                           const VideoSettings& video = {});
std::unique_ptr<Recording> start_gif_recording(const std::string& path, std::string* error);
// A WebP file holds at most 4 GiB: the RIFF size (of what follows it) is 32 bits and even. A
// recording that would grow past max_size fails there ("File too large"), as on a full disk.
constexpr uint64_t webp_max_size = 0xFFFFFFFEu;
std::unique_ptr<Recording> start_webp_recording(const std::string& path, std::string* error,
                                                uint64_t max_size = webp_max_size);
std::unique_ptr<Recording> start_video_recording(const std::string& path, RecordFormat format,
                                                 const VideoSettings& video, std::string* error);

// Milliseconds from tick 0 to a tick, rounded: consecutive ticks are 14 or 15 ms apart, and
// any span of ticks stays within half a millisecond of its real length.
inline int64_t tick_to_ms(int64_t tick) { return (tick * 1000 + 35) / 70; }
// The same in the hundredths of a second GIF delays count in.
inline int64_t tick_to_cs(int64_t tick) { return (tick * 100 + 35) / 70; }

// ---- GIF pieces ------------------------------------------------------------------------------
// Mode 13h pixels are 5/6 as wide as they are tall (320x200 filling a 4:3 screen). A GIF's
// aspect byte N gives (N + 15) / 64; 38 gives 0.828, the nearest to 0.833.
constexpr uint8_t gif_aspect_byte = 38;

// The compressed data of a width x height image of 8-bit indices (rows pitch bytes apart) as a
// GIF stores it after the image descriptor's code size byte of 8: its sub-blocks, each a
// length byte and that many bytes, and the empty block that ends them. False if giflib fails.
bool gif_compress(const uint8_t* pixels, int pitch, int width, int height, std::vector<uint8_t>* blocks);
// Writes compressed data as gif_compress gives it (or as read from another file) as the image
// whose descriptor EGifPutImageDesc has just written; its code size must be the one giflib
// wrote for that descriptor (gif_code_size). False with gif->Error set on a write failure.
bool gif_put_compressed(GifFileType* gif, const std::vector<uint8_t>& blocks);
// Decodes compressed data as stored after an image descriptor (code_size, then blocks: the
// sub-blocks and the end block) into width x height indices, rows in the order they are stored.
// False if it does not decode to that many.
bool gif_decompress(int code_size, const std::vector<uint8_t>& blocks, int width, int height,
                    std::vector<uint8_t>* pixels);
// The code size giflib writes for an image shown with a colour table of this many entries.
int gif_code_size(int colour_count);

}  // namespace platform
