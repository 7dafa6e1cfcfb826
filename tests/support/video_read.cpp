// video_read.cpp — a video file read back and decoded through FFmpeg's libraries.
#include "support/video_read.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// Opens the file, requires exactly one stream with a working decoder, notes the stream's
// properties, then decodes packet by packet into RGB frames with their times. Only a file that
// does not open returns early; later failures clear ok and run on to the shared release at the
// end, where pointers may still be null. On a bad packet, v keeps the frames decoded so far.
bool ReadVideo(const std::string& path, Video* v, std::string* why) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        *why = "does not open";
        return false;
    }
    bool ok = avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1;
    AVStream* st = ok ? format->streams[0] : nullptr;
    const AVCodec* codec = ok ? avcodec_find_decoder(st->codecpar->codec_id) : nullptr;
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok = dec && avcodec_parameters_to_context(dec, st->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0;
    if (!ok) {
        *why = "has no stream that decodes";
    } else {
        v->codec = avcodec_get_name(st->codecpar->codec_id);
        v->width = st->codecpar->width;
        v->height = st->codecpar->height;
        v->shape = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
        v->rate = st->r_frame_rate;
        // The stream's own length where the container keeps one (MP4), else the file's (Matroska).
        if (st->duration != AV_NOPTS_VALUE)
            v->duration_ms = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
        else if (format->duration != AV_NOPTS_VALUE)
            v->duration_ms = av_rescale(format->duration, 1000, AV_TIME_BASE);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* to_rgb = nullptr;
    // One packet may yield no frame or several, so this takes all that are ready. Emptying the
    // decoder after each packet also leaves it free to accept the next.
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
            to_rgb = sws_getCachedContext(to_rgb, frame->width, frame->height, AVPixelFormat(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_RGB24,
                                          SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
            const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
            // The source range follows the frame's own flag, while the output is always full
            // range; 0 and the two 1 << 16 leave brightness, contrast and saturation unchanged.
            sws_setColorspaceDetails(to_rgb, bt601, frame->color_range == AVCOL_RANGE_JPEG, bt601, 1, 0, 1 << 16,
                                     1 << 16);
            uint8_t* planes[1] = {rgb.data()};
            int pitch[1] = {frame->width * 3};
            sws_scale(to_rgb, frame->data, frame->linesize, 0, frame->height, planes, pitch);
            v->frames.push_back(std::move(rgb));
            // Pushed together with the pixels, so both vectors share an index. In a time base of
            // 1/70, timestamp 35 becomes 500 ms.
            v->pts_ms.push_back(av_rescale_q(frame->best_effort_timestamp, st->time_base, AVRational{1, 1000}));
        }
    };
    while (ok && av_read_frame(format, pkt) >= 0) {
        if (avcodec_send_packet(dec, pkt) < 0) {
            *why = "has a packet that does not decode";
            ok = false;
        }
        av_packet_unref(pkt);
        take();
    }
    if (ok) {
        // A null packet tells the decoder that the input has ended, so it gives up the frames it
        // still holds back; without it the last ones could be lost.
        avcodec_send_packet(dec, nullptr);
        take();
    }
    sws_freeContext(to_rgb);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&format);
    return ok;
}
