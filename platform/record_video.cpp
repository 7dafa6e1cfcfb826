// record_video.cpp — video recordings through FFmpeg's libraries: H.264 in MP4, VP9 in WebM,
// lossless FFV1 in Matroska. One frame per retrace at a constant rate, every pixel a block of
// whole pixels (no blur), a filter over them if one is given (filter.h), encoded on a thread of
// its own and written through OutFile.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>

#include "platform/encoder_queue.h"
#include "platform/media.h"
#include "platform/outfile.h"
#include "platform/recording.h"

namespace platform {
namespace {

constexpr int width = screen_width, height = screen_height;
// Pictures waiting for the encoder at most: two seconds' worth, as for WebP.
constexpr size_t max_waiting = 140;

struct Picture {
    std::array<uint8_t, width * height> pixels;
    std::array<uint8_t, 768> dac;
    int64_t frames = 0;  // the video frames that show it, one after another
};

std::string av_reason(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// The encoder of each container and what it is told. H.264: no B-frames, so that packets come
// in the order they are shown and the last one can end where the run ends.
struct Codec {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixels;  // what the encoder is given
};
Codec codec_of(RecordFormat format) {
    switch (format) {
        case RecordFormat::mp4: return {"mp4", "libx264", AV_PIX_FMT_YUV420P};
        case RecordFormat::webm: return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P};
        default: return {"matroska", "ffv1", AV_PIX_FMT_0RGB32};  // bytes b, g, r, x: exactly the RGB shown
    }
}

// Each pixel of a 320x200 picture of 0xFFRRGGBB as a bw x bh block of rows linesize bytes apart,
// under scanlines or a CRT when the kind is one of them.
void upscale(const uint32_t* src, int bw, int bh, uint8_t* dst, int linesize, FilterKind filter) {
    const int out_width = width * bw;
    const bool crt = filter == FilterKind::crt;
    uint32_t bloomed[width];  // under CRT, the frame row bloomed before it is scaled
    for (int y = 0; y < height; y++) {
        auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * bh * linesize);
        const uint32_t* in = src + y * width;
        if (crt) crt_bloom(in, bloomed, width), in = bloomed;
        for (int x = 0; x < width; x++)
            for (int k = 0; k < bw; k++) row[x * bw + k] = in[x];
        if (crt) crt_mask(row, out_width);
        for (int r = 1; r < bh; r++) {
            auto* to = reinterpret_cast<uint32_t*>(dst + (static_cast<ptrdiff_t>(y) * bh + r) * linesize);
            if (scanline_row(filter, y * bh + r, height * bh, height))
                darken_row(filter, row, to, out_width);
            else
                std::memcpy(to, row, static_cast<size_t>(out_width) * 4);
        }
    }
}

class VideoRecorder final : public Recording {
  public:
    ~VideoRecorder() override {
        queue_.stop();
        release();
        out_.abandon();
    }

    bool start(const std::string& path, RecordFormat format, const VideoSettings& video, std::string* error) {
        path_ = path;
        fps_ = video.fps;
        bw_ = video.block_width;
        bh_ = video.block_height;
        filter_ = video.filter;
        if (!out_.open(path)) {
            if (error) *error = out_.error();
            return false;
        }
        std::string why = open_encoder(format);
        if (!why.empty()) {
            if (error) *error = out_.failed() ? out_.error() : "cannot create '" + path + "': " + why;
            release();
            out_.abandon();
            return false;
        }
        queue_.start([this, argb = std::vector<uint32_t>(width * height)](Picture& p) mutable {
            if (failing_) return;
            std::string failed = encode(p, argb.data());
            if (!failed.empty()) fail(failed);
        });
        return true;
    }

    void frame(const uint8_t* screen, const uint8_t* dac, int64_t tick) override {
        if (finished_) return;
        if (!pending_) {
            first_tick_ = tick;
            pending_ = queue_.take_spare();
        } else {
            show_pending_until(tick);
        }
        std::memcpy(pending_->pixels.data(), screen, width * height);
        std::memcpy(pending_->dac.data(), dac, 768);
    }

    bool finish(int64_t end_tick, std::string* error) override {
        if (!begin_finish(finished_, pending_ != nullptr, path_, end_tick - 1, error)) return false;
        // The video lasts from the first frame's retrace to end_tick: its last frame ends there.
        end_tick = std::max(end_tick, first_tick_ + 1);
        const int64_t total = ((end_tick - first_tick_) * fps_ + 69) / 70;
        pending_->frames = total - next_frame_;
        next_frame_ = total;
        if (pending_->frames > 0) queue_.hand_over(std::move(pending_));
        pending_.reset();
        queue_.stop();
        finished_ = true;
        const int64_t end = av_rescale_q(end_tick - first_tick_, AVRational{1, 70}, stream_->time_base);
        std::string failed = failure();
        if (failed.empty()) failed = drain(nullptr, end);
        if (failed.empty()) {
            const int err = av_write_trailer(format_);
            if (err < 0) failed = write_failure(err);
        }
        if (failed.empty() && format_->pb) avio_flush(format_->pb);
        if (failed.empty() && format_->pb && format_->pb->error < 0) failed = write_failure(format_->pb->error);
        release();
        if (failed.empty() && out_.commit()) return true;
        if (error) *error = !failed.empty() ? failed : out_.error();
        out_.abandon();
        return false;
    }

    std::string failure() const override {
        if (!failing_) return {};
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

  private:
    // ---- Setting up --------------------------------------------------------------------------
    // Empty when the muxer, the encoder and the conversion are ready, else the reason.
    std::string open_encoder(RecordFormat format) {
        av_log_set_level(AV_LOG_QUIET);  // failures are reported here, in one line
        const Codec c = codec_of(format);
        const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder);
        if (!codec) return std::string("FFmpeg's libraries here have no ") + c.encoder + " encoder";
        int err = avformat_alloc_output_context2(&format_, nullptr, c.muxer, nullptr);
        if (err < 0 || !format_) return "the " + std::string(c.muxer) + " muxer does not start: " + av_reason(err);
        encoder_ = avcodec_alloc_context3(codec);
        if (!encoder_) return "out of memory";
        const int w = width * bw_, h = height * bh_;
        // 320x200 fill a 4:3 screen: pixels 5 wide to 6 tall. Blocks of 5x6 make them square.
        AVRational shape{5 * bh_, 6 * bw_};
        av_reduce(&shape.num, &shape.den, shape.num, shape.den, 1 << 16);
        encoder_->width = w;
        encoder_->height = h;
        encoder_->sample_aspect_ratio = shape;
        encoder_->time_base = AVRational{1, fps_};
        encoder_->framerate = AVRational{fps_, 1};
        encoder_->pix_fmt = c.pixels;
        encoder_->gop_size = 2 * fps_;
        encoder_->thread_count = 0;  // as many as the machine has
        if (c.pixels == AV_PIX_FMT_YUV420P) {
            encoder_->color_range = AVCOL_RANGE_MPEG;
            encoder_->colorspace = AVCOL_SPC_SMPTE170M;
            encoder_->color_primaries = AVCOL_PRI_BT709;
            encoder_->color_trc = AVCOL_TRC_IEC61966_2_1;
        } else {
            encoder_->color_range = AVCOL_RANGE_JPEG;
            encoder_->colorspace = AVCOL_SPC_RGB;
        }
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (format == RecordFormat::mp4) {
            encoder_->max_b_frames = 0;
            av_dict_set(&options, "preset", "veryfast", 0);
            av_dict_set(&options, "crf", "18", 0);
        } else if (format == RecordFormat::webm) {
            encoder_->bit_rate = 0;
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "tile-columns", "2", 0);
            av_dict_set(&options, "lag-in-frames", "0", 0);
            av_dict_set(&options, "crf", "24", 0);
        } else {
            av_dict_set(&options, "level", "3", 0);
            av_dict_set(&options, "slices", "16", 0);
            av_dict_set(&options, "slicecrc", "1", 0);
        }
        err = avcodec_open2(encoder_, codec, &options);
        av_dict_free(&options);
        if (err < 0) return std::string("the ") + c.encoder + " encoder does not start: " + av_reason(err);

        stream_ = avformat_new_stream(format_, nullptr);
        if (!stream_) return "out of memory";
        avcodec_parameters_from_context(stream_->codecpar, encoder_);
        // Frames at 1/fps and the run's end at 1/70 of a second are both whole steps of this.
        stream_->time_base = AVRational{1, std::lcm(70, fps_)};
        stream_->sample_aspect_ratio = shape;
        stream_->avg_frame_rate = AVRational{fps_, 1};

        const int buffer_size = 65536;
        auto* buffer = static_cast<uint8_t*>(av_malloc(buffer_size));
        if (!buffer) return "out of memory";
        // A straight output (a pipe, a device) cannot go back: the muxers write the forms that
        // need no seeking then (fragmented MP4; Matroska without its index).
        format_->pb =
            avio_alloc_context(buffer, buffer_size, 1, this, nullptr, write_packet, out_.straight() ? nullptr : seek);
        if (!format_->pb) {
            av_free(buffer);
            return "out of memory";
        }
        format_->pb->seekable = out_.straight() ? 0 : AVIO_SEEKABLE_NORMAL;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* muxing = nullptr;
        if (format == RecordFormat::mp4 && out_.straight())
            av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        err = avformat_write_header(format_, &muxing);
        av_dict_free(&muxing);
        if (err < 0) return out_.failed() ? out_.error() : "the header cannot be written: " + av_reason(err);

        big_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        held_ = av_packet_alloc();
        if (!big_ || !packet_ || !held_) return "out of memory";
        big_->format = AV_PIX_FMT_0RGB32;
        big_->width = w;
        big_->height = h;
        if (av_frame_get_buffer(big_, 0) < 0) return "out of memory";
        if (c.pixels == AV_PIX_FMT_YUV420P) {
            // Full-range RGB to limited-range BT.601 YCbCr, chroma the mean of each 2x2 square.
            converter_ =
                sws_getContext(w, h, AV_PIX_FMT_0RGB32, w, h, AV_PIX_FMT_YUV420P,
                               SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
            if (!converter_) return "the colour conversion does not start";
            const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(converter_, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
            yuv_ = av_frame_alloc();
            if (!yuv_) return "out of memory";
            yuv_->format = AV_PIX_FMT_YUV420P;
            yuv_->width = w;
            yuv_->height = h;
            if (av_frame_get_buffer(yuv_, 0) < 0) return "out of memory";
        }
        return {};
    }

    void release() {
        if (format_) {
            if (format_->pb) {
                av_freep(&format_->pb->buffer);
                avio_context_free(&format_->pb);
            }
            avformat_free_context(format_);
            format_ = nullptr;
        }
        avcodec_free_context(&encoder_);
        av_frame_free(&big_);
        av_frame_free(&yuv_);
        av_packet_free(&packet_);
        av_packet_free(&held_);
        sws_freeContext(converter_);
        converter_ = nullptr;
    }

    // ---- The output ----------------------------------------------------------------------------
    // The muxer's bytes go on at the end of the file, or over what is there after a seek back.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int write_packet(void* opaque, const uint8_t* data, int size) {
#else
    static int write_packet(void* opaque, uint8_t* data, int size) {
#endif
        auto* r = static_cast<VideoRecorder*>(opaque);
        const auto n = static_cast<uint64_t>(size);
        bool ok = true;
        if (r->at_ > r->size_) return AVERROR(EINVAL);
        const uint64_t over = std::min(n, r->size_ - r->at_);
        if (over > 0) ok = r->out_.write_at(r->at_, data, over);
        if (ok && over < n) ok = r->out_.write(data + over, n - over);
        if (!ok) return AVERROR(r->out_.error_number() ? r->out_.error_number() : EIO);
        r->at_ += n;
        r->size_ = std::max(r->size_, r->at_);
        return size;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* r = static_cast<VideoRecorder*>(opaque);
        const auto size = static_cast<int64_t>(r->size_);
        int64_t to;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return size;
            case SEEK_SET: to = offset; break;
            case SEEK_CUR: to = static_cast<int64_t>(r->at_) + offset; break;
            case SEEK_END: to = size + offset; break;
            default: return AVERROR(EINVAL);
        }
        if (to < 0 || to > size) return AVERROR(EINVAL);
        r->at_ = static_cast<uint64_t>(to);
        return to;
    }

    std::string write_failure(int err) const {
        return out_.failed() ? out_.error() : "cannot write '" + path_ + "': " + av_reason(err);
    }

    void fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_.empty()) failure_ = why;
        failing_ = true;
    }

    // Hands one frame to the encoder (none: the end) and writes the packets that come out. Each
    // packet waits for the next: the last one, held back, lasts until end (in the stream's time).
    std::string drain(const AVFrame* frame, int64_t end) {
        int err = avcodec_send_frame(encoder_, frame);
        if (err < 0) return "cannot write '" + path_ + "': the encoder failed: " + av_reason(err);
        while ((err = avcodec_receive_packet(encoder_, packet_)) == 0) {
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->duration = av_rescale_q(1, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            std::string failed = write_held();
            av_packet_move_ref(held_, packet_);
            if (!failed.empty()) return failed;
        }
        if (err != AVERROR(EAGAIN) && err != AVERROR_EOF)
            return "cannot write '" + path_ + "': the encoder failed: " + av_reason(err);
        if (frame) return {};
        if (held_->data && end > held_->pts) held_->duration = end - held_->pts;
        return write_held();
    }

    std::string write_held() {
        if (!held_->data) return {};
        const int err = av_write_frame(format_, held_);
        av_packet_unref(held_);
        return err < 0 ? write_failure(err) : std::string();
    }

    // ---- The frame loop's side -----------------------------------------------------------------
    // The picture on show since its retrace is followed by another at tick: it is shown by
    // every video frame whose nearest retrace comes before then.
    void show_pending_until(int64_t tick) {
        const int64_t since = tick - first_tick_;
        int64_t n = next_frame_;
        while ((2 * n * 70 + fps_) / (2 * fps_) < since) n++;
        pending_->frames = n - next_frame_;
        next_frame_ = n;
        if (pending_->frames > 0) {
            auto shown = std::move(pending_);
            queue_.hand_over(std::move(shown));
            pending_ = queue_.take_spare();
        }
    }

    // ---- The encoder's thread ------------------------------------------------------------------
    std::string encode(const Picture& p, uint32_t* argb) {
        // The encoder may still hold the last frame: it gets buffers of its own then.
        AVFrame* frame = yuv_ ? yuv_ : big_;
        if (av_frame_make_writable(frame) < 0) return "cannot write '" + path_ + "': out of memory";
        if (filter_.tone_off()) {
            dac_to_argb(p.pixels.data(), p.dac.data(), argb);
        } else {
            uint32_t palette[256];
            filter_palette(filter_, p.dac.data(), palette);
            for (int i = 0; i < width * height; i++) argb[i] = palette[p.pixels[i]];
        }
        upscale(argb, bw_, bh_, big_->data[0], big_->linesize[0], filter_.kind);
        if (yuv_) sws_scale(converter_, big_->data, big_->linesize, 0, big_->height, yuv_->data, yuv_->linesize);
        for (int64_t k = 0; k < p.frames; k++) {
            frame->pts = pts_++;
            std::string failed = drain(frame, 0);
            if (!failed.empty()) return failed;
        }
        return {};
    }

    std::string path_;
    OutFile out_;
    int fps_ = 70, bw_ = 5, bh_ = 6;
    ScreenFilter filter_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    SwsContext* converter_ = nullptr;
    AVFrame* big_ = nullptr;  // the picture in blocks, 0RGB32
    AVFrame* yuv_ = nullptr;  // and converted, for the encoders that take YCbCr
    AVPacket* packet_ = nullptr;
    AVPacket* held_ = nullptr;
    uint64_t at_ = 0, size_ = 0;  // the muxer's place in the output, and the output's length
    int64_t pts_ = 0;             // the encoder thread's next frame
    std::atomic<bool> failing_{false};
    std::string failure_;  // under mutex_

    std::unique_ptr<Picture> pending_;  // the picture on show, its end not yet known
    int64_t first_tick_ = 0;
    int64_t next_frame_ = 0;  // the first video frame no picture has been handed over for
    bool finished_ = false;
    mutable std::mutex mutex_;                  // for failure_
    EncoderQueue<Picture> queue_{max_waiting};  // last: its thread ends before the rest goes
};

}  // namespace

std::unique_ptr<Recording> start_video_recording(const std::string& path, RecordFormat format,
                                                 const VideoSettings& video, std::string* error) {
    auto rec = std::make_unique<VideoRecorder>();
    if (!rec->start(path, format, video, error)) return nullptr;
    return rec;
}

}  // namespace platform
