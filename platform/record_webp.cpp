// record_webp.cpp — the animated WebP recording: lossless frames through libwebp's animation
// encoder, each lasting its real time in milliseconds, encoded on a thread of their own.
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/media.h"
#include "platform/outfile.h"
#include "platform/recording.h"

namespace platform {
namespace {

constexpr int width = 320, height = 200;
// Frames waiting for the encoder at most: two seconds' worth. A frame loop that runs ahead
// of the encoder waits for it here.
constexpr size_t max_waiting = 140;

struct Frame {
    std::array<uint8_t, width * height> pixels;
    std::array<uint8_t, 768> dac;
    int64_t ms = 0;  // when it comes on show, from the recording's first frame
};

class WebpRecorder final : public Recording {
public:
    ~WebpRecorder() override {
        stop_worker();
        if (encoder_) WebPAnimEncoderDelete(encoder_);
        WebPPictureFree(&picture_);
        out_.abandon();
    }

    bool start(const std::string& path, std::string* error) {
        path_ = path;
        if (!out_.open(path)) {
            if (error) *error = out_.error();
            return false;
        }
        WebPAnimEncoderOptions options;
        bool ok = WebPAnimEncoderOptionsInit(&options) && WebPConfigInit(&config_) && WebPPictureInit(&picture_);
        if (ok) {
            options.anim_params.loop_count = 0;  // endless
            options.allow_mixed = 0;             // every frame lossless
            config_.lossless = 1;
            // For lossless coding both say how hard to try for a smaller file. Measured on the
            // lit-model scene: about 5 ms a frame, 15% smaller than the fastest setting; the
            // highest took a hundred times as long.
            config_.method = 4;
            config_.quality = 50;
            picture_.use_argb = 1;
            picture_.width = width;
            picture_.height = height;
            ok = WebPValidateConfig(&config_) && WebPPictureAlloc(&picture_);
        }
        encoder_ = ok ? WebPAnimEncoderNew(width, height, &options) : nullptr;
        if (!encoder_) {
            if (error) *error = "cannot create '" + path + "': the WebP encoder does not start";
            out_.abandon();
            return false;
        }
        worker_ = std::thread([this] { encode_frames(); });
        return true;
    }

    void frame(const uint8_t* screen, const uint8_t* dac, int64_t tick) override {
        if (finished_) return;
        if (!pending_) {
            first_tick_ = tick;
        } else if (std::memcmp(pending_->pixels.data(), screen, width * height) == 0 &&
                   std::memcmp(pending_->dac.data(), dac, 768) == 0) {
            return;  // the same picture goes on
        } else if (tick_to_ms(tick - first_tick_) > pending_->ms) {
            hand_over(std::move(pending_));
        }  // else: shown for no time at all, the newer picture takes its place
        if (!pending_) pending_ = take_spare();
        std::memcpy(pending_->pixels.data(), screen, width * height);
        std::memcpy(pending_->dac.data(), dac, 768);
        pending_->ms = tick_to_ms(tick - first_tick_);
    }

    bool finish(int64_t end_tick, std::string* error) override {
        if (finished_) {
            if (error) *error = "cannot write '" + path_ + "': the recording was closed";
            return false;
        }
        if (!pending_) {  // nothing was presented: a black picture keeps the file valid
            static const uint8_t black[width * height + 768] = {};
            frame(black, black + width * height, end_tick - 1);
        }
        const int64_t end_ms = std::max(tick_to_ms(end_tick - first_tick_), pending_->ms + 1);
        hand_over(std::move(pending_));
        stop_worker();
        finished_ = true;
        WebPData data;
        WebPDataInit(&data);
        bool ok = failure_.empty() && WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(end_ms), nullptr) &&
                  WebPAnimEncoderAssemble(encoder_, &data);
        if (!ok && failure_.empty()) failure_ = WebPAnimEncoderGetError(encoder_);
        if (ok) ok = out_.write(data.bytes, data.size) && out_.commit();
        WebPDataClear(&data);
        if (ok) return true;
        if (error) *error = !failure_.empty() ? "cannot write '" + path_ + "': " + failure_ : out_.error();
        out_.abandon();
        return false;
    }

private:
    std::unique_ptr<Frame> take_spare() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return std::make_unique<Frame>();
        auto f = std::move(spare_.back());
        spare_.pop_back();
        return f;
    }

    void hand_over(std::unique_ptr<Frame> f) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return waiting_.size() < max_waiting; });
        waiting_.push_back(std::move(f));
        work_.notify_one();
    }

    void stop_worker() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        work_.notify_one();
        worker_.join();
    }

    // The encoder's thread: every frame handed over goes to the encoder at its time.
    void encode_frames() {
        for (;;) {
            std::unique_ptr<Frame> f;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                f = std::move(waiting_.front());
                waiting_.pop_front();
                room_.notify_one();
            }
            if (failure_.empty()) {
                dac_to_argb(f->pixels.data(), f->dac.data(), picture_.argb, picture_.argb_stride);
                if (!WebPAnimEncoderAdd(encoder_, &picture_, static_cast<int>(f->ms), &config_))
                    failure_ = WebPAnimEncoderGetError(encoder_);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(f));
        }
    }

    std::string path_;
    OutFile out_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_{};
    WebPPicture picture_{};          // the encoder thread's
    std::string failure_;            // the encoder thread's until it has been joined
    std::unique_ptr<Frame> pending_; // the frame on show, its end not yet known
    int64_t first_tick_ = 0;
    bool finished_ = false;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<std::unique_ptr<Frame>> waiting_;
    std::vector<std::unique_ptr<Frame>> spare_;
    bool closing_ = false;
};

}  // namespace

std::unique_ptr<Recording> start_webp_recording(const std::string& path, std::string* error) {
    auto rec = std::make_unique<WebpRecorder>();
    if (!rec->start(path, error)) return nullptr;
    return rec;
}

}  // namespace platform
