// record_webp.cpp — the animated WebP recording: lossless frames, each lasting its real time in
// milliseconds, encoded on a thread of their own and written out as they are encoded. The
// container is written here (libwebp's animation encoder keeps every frame until the end): each
// frame is the rectangle that changed, its unchanged pixels transparent where that codes smaller.
#include <fcntl.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/encoder_queue.h"
#include "platform/media.h"
#include "platform/outfile.h"
#include "platform/recording.h"

namespace platform {
namespace {

constexpr int width = screen_width, height = screen_height;
// Frames waiting for the encoder at most: two seconds' worth. A frame loop that runs ahead
// of the encoder waits for it here.
constexpr size_t max_waiting = 140;
// A frame's duration is 24 bits of milliseconds (four hours and a half).
constexpr int64_t max_duration = (1 << 24) - 1;

struct Frame {
    std::array<uint8_t, width * height> pixels;
    std::array<uint8_t, 768> dac;
    int64_t ms = 0;  // when it comes on show, from the recording's first frame
};

void put_le(std::vector<uint8_t>& v, uint64_t x, int bytes) {
    for (int i = 0; i < bytes; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void put_tag(std::vector<uint8_t>& v, const char* tag, uint64_t size) {
    for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(tag[i]));
    put_le(v, size, 4);
}

int append_to_vector(const uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
    out->insert(out->end(), data, data + size);
    return 1;
}

// Where the file's bytes go until it is finished: the output's own temporary file, which can be
// written over; or, for an output that cannot seek (a FIFO, a device, standard output), an
// unnamed file in $TMPDIR, copied to the output at the end.
class Store {
  public:
    ~Store() {
        if (spool_ >= 0) ::close(spool_);
    }

    bool open(const std::string& path, std::string* error) {
        if (!out_.open(path)) {
            *error = out_.error();
            return false;
        }
        if (!out_.straight()) return true;
        const char* tmp = std::getenv("TMPDIR");
        spool_dir_ = tmp && *tmp ? tmp : "/tmp";
        spool_ = ::open(spool_dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (spool_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            std::string name = spool_dir_ + "/.recording.XXXXXX";
            spool_ = mkostemp(name.data(), O_CLOEXEC);
            if (spool_ >= 0) ::unlink(name.c_str());
        }
        if (spool_ < 0) {
            *error = "cannot create '" + path + "': no temporary file in '" + spool_dir_ + "': " + std::strerror(errno);
            out_.abandon();
            return false;
        }
        return true;
    }

    bool write(const std::vector<uint8_t>& data) {
        if (spool_ < 0) return out_.write(data.data(), data.size()) || fail(out_.error());
        return spool_write(data.data(), data.size(), -1);
    }

    bool write_at(uint64_t offset, const std::vector<uint8_t>& data) {
        if (spool_ < 0) return out_.write_at(offset, data.data(), data.size()) || fail(out_.error());
        return spool_write(data.data(), data.size(), static_cast<off_t>(offset));
    }

    // Completes the output: the spool copied out, then the file renamed into place.
    bool commit() {
        if (!failure_.empty()) return false;
        if (spool_ >= 0) {
            std::vector<uint8_t> buffer(1 << 16);
            for (off_t at = 0;;) {
                const ssize_t n = ::pread(spool_, buffer.data(), buffer.size(), at);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return fail(spool_error(errno));
                if (n == 0) break;
                if (!out_.write(buffer.data(), static_cast<size_t>(n))) return fail(out_.error());
                at += n;
            }
        }
        return out_.commit() || fail(out_.error());
    }

    void abandon() { out_.abandon(); }
    // The first failure, one line naming the output; empty while there is none.
    const std::string& failure() const { return failure_; }
    bool fail(const std::string& why) {
        if (failure_.empty()) failure_ = why;
        return false;
    }

  private:
    std::string spool_error(int err) const {
        return "cannot write '" + out_.path() + "': " + std::strerror(err) + " (gathering it in '" + spool_dir_ + "')";
    }

    // At the end (at < 0) or over bytes already there.
    bool spool_write(const uint8_t* p, size_t size, off_t at) {
        if (!failure_.empty()) return false;
        while (size > 0) {
            const ssize_t n = at < 0 ? ::write(spool_, p, size) : ::pwrite(spool_, p, size, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(spool_error(n < 0 ? errno : EIO));
            p += n, size -= static_cast<size_t>(n);
            if (at >= 0) at += n;
        }
        return true;
    }

    OutFile out_;
    int spool_ = -1;
    std::string spool_dir_;
    std::string failure_;
};

class WebpRecorder final : public Recording {
  public:
    explicit WebpRecorder(uint64_t max_size) : max_size_(max_size) {}

    ~WebpRecorder() override {
        queue_.stop();
        store_.abandon();
    }

    bool start(const std::string& path, std::string* error) {
        path_ = path;
        std::string why;
        if (!store_.open(path, &why)) {
            if (error) *error = why;
            return false;
        }
        if (!WebPConfigInit(&config_) || !WebPPictureInit(&picture_)) {
            if (error) *error = "cannot create '" + path + "': the WebP encoder does not start";
            store_.abandon();
            return false;
        }
        config_.lossless = 1;
        // For lossless coding both say how hard to try for a smaller file. Measured on the
        // lit-model scene: about 5 ms a frame, 15% smaller than the fastest setting; the
        // highest took a hundred times as long.
        config_.method = 4;
        config_.quality = 50;
        picture_.use_argb = 1;
        picture_.writer = append_to_vector;
        picture_.custom_ptr = &encoded_;
        // The header, its sizes written over at the end. The background is opaque white and
        // the animation loops for ever.
        std::vector<uint8_t> header;
        put_tag(header, "RIFF", 0);
        header.insert(header.end(), {'W', 'E', 'B', 'P'});
        put_tag(header, "VP8X", 10);
        put_le(header, 0x12, 4);  // animation, alpha
        put_le(header, width - 1, 3);
        put_le(header, height - 1, 3);
        put_tag(header, "ANIM", 6);
        put_le(header, 0xFFFFFFFF, 4);
        put_le(header, 0, 2);
        written_ = header.size();
        if (!store_.write(header)) {
            if (error) *error = store_.failure();
            store_.abandon();
            return false;
        }
        queue_.start([this](Frame& f) {
            if (failure().empty()) take_frame(f);
        });
        return true;
    }

    void frame(const uint8_t* screen, const uint8_t* dac, int64_t tick) override {
        if (finished_ || !failure().empty()) return;
        if (!pending_) {
            first_tick_ = tick;
        } else if (std::memcmp(pending_->pixels.data(), screen, width * height) == 0 &&
                   std::memcmp(pending_->dac.data(), dac, 768) == 0) {
            return;  // the same picture goes on
        } else if (tick_to_ms(tick - first_tick_) > pending_->ms) {
            queue_.hand_over(std::move(pending_));
        }  // else: shown for no time at all, the newer picture takes its place
        if (!pending_) pending_ = queue_.take_spare();
        std::memcpy(pending_->pixels.data(), screen, width * height);
        std::memcpy(pending_->dac.data(), dac, 768);
        pending_->ms = tick_to_ms(tick - first_tick_);
    }

    std::string failure() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

    bool finish(int64_t end_tick, std::string* error) override {
        if (!begin_finish(finished_, pending_ != nullptr, path_, end_tick - 1, error)) return false;
        if (pending_) {
            end_ms_ = std::max(tick_to_ms(end_tick - first_tick_), pending_->ms + 1);
            queue_.hand_over(std::move(pending_));
        }
        queue_.stop();
        finished_ = true;
        // The last frame lasts until the end; then the file's size goes into its header.
        bool ok = failure_.empty() && (!held_ || write_held(end_ms_));
        if (ok) {
            std::vector<uint8_t> size;
            put_le(size, written_ - 8, 4);
            ok = store_.write_at(4, size) && store_.commit();
            if (!ok) failure_ = store_.failure();
        }
        if (ok) return true;
        if (error) *error = failure_;
        store_.abandon();
        return false;
    }

  private:
    void set_failure(const std::string& why) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failure_.empty()) failure_ = why;
        }
        queue_.give_up();  // nothing more is written: the frame loop need not wait for room
    }

    // On the encoder's thread: every frame handed over is encoded as it comes, and the one
    // before it written out, its duration now known.
    void take_frame(const Frame& f) {
        dac_to_argb(f.pixels.data(), f.dac.data(), next_.data());
        if (held_ && next_ == canvas_) return;  // the same colours: the frame on show goes on
        if (held_ && !write_held(f.ms)) return;
        encode_changes(f.ms);
    }

    // Encodes the rectangle of next_ that differs from canvas_ (all of it for the first frame)
    // as the held frame, in whichever of two codings is smaller: the rectangle as it is, or with
    // its unchanged pixels transparent, blended over what is shown.
    void encode_changes(int64_t ms) {
        int x0 = 0, y0 = 0, x1 = width - 1, y1 = height - 1;
        if (held_ms_ >= 0) {
            x0 = width, y0 = height, x1 = -1, y1 = -1;
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++)
                    if (next_[y * width + x] != canvas_[y * width + x])
                        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            x0 &= ~1, y0 &= ~1;  // a frame's offset is even
        }
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        rect_.resize(static_cast<size_t>(w * h));
        int unchanged = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int at = (y0 + y) * width + x0 + x;
                rect_[y * w + x] = next_[at];
                unchanged += held_ms_ >= 0 && next_[at] == canvas_[at];
            }
        if (!encode(w, h, &plain_)) return;
        // Transparent pixels break up what the encoder predicts from the neighbours: over the
        // scenes they code smaller only where nearly all the rectangle is unchanged (two small
        // changes far apart), and lose by 3 to 20% elsewhere. Only then are both tried.
        bool blend = false;
        if (unchanged * 5 >= w * h * 4) {
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const int at = (y0 + y) * width + x0 + x;
                    rect_[y * w + x] = next_[at] == canvas_[at] ? 0 : next_[at];
                }
            if (!encode(w, h, &keyed_)) return;
            blend = keyed_.size() < plain_.size();
        }
        const std::vector<uint8_t>& image = blend ? keyed_ : plain_;
        // The frame's chunk up to its duration, then the rest: its flags and its image.
        held_head_.clear();
        put_tag(held_head_, "ANMF", 16 + image.size());
        put_le(held_head_, static_cast<uint64_t>(x0 / 2), 3);
        put_le(held_head_, static_cast<uint64_t>(y0 / 2), 3);
        put_le(held_head_, static_cast<uint64_t>(w - 1), 3);
        put_le(held_head_, static_cast<uint64_t>(h - 1), 3);
        held_tail_.clear();
        held_tail_.push_back(blend ? 0 : 2);  // 2: drawn over what is shown, not blended
        held_tail_.insert(held_tail_.end(), image.begin(), image.end());
        held_ = true;
        held_ms_ = ms;
        canvas_.swap(next_);
    }

    // rect_ (w x h) as the chunks of a lossless image: libwebp's file less its 12-byte header.
    bool encode(int w, int h, std::vector<uint8_t>* chunks) {
        picture_.width = w;
        picture_.height = h;
        picture_.argb = rect_.data();
        picture_.argb_stride = w;
        encoded_.clear();
        if (!WebPEncode(&config_, &picture_) || encoded_.size() < 20) {
            set_failure("cannot write '" + path_ + "': the WebP encoder failed (error " +
                        std::to_string(picture_.error_code) + ")");
            return false;
        }
        chunks->assign(encoded_.begin() + 12, encoded_.end());
        return true;
    }

    // Writes the held frame, on show until end_ms. One longer than a duration can say is
    // followed by frames that change nothing until its time is up.
    bool write_held(int64_t end_ms) {
        int64_t left = end_ms - held_ms_;
        std::vector<uint8_t> chunk = held_head_;
        put_le(chunk, static_cast<uint64_t>(std::min(left, max_duration)), 3);
        chunk.insert(chunk.end(), held_tail_.begin(), held_tail_.end());
        if (!put_chunk(chunk)) return false;
        for (left -= max_duration; left > 0; left -= max_duration) {
            // One transparent pixel blended at the corner.
            static const uint32_t clear = 0;
            rect_.assign(1, clear);
            if (!encode(1, 1, &keyed_)) return false;
            chunk.clear();
            put_tag(chunk, "ANMF", 16 + keyed_.size());
            for (int i = 0; i < 4; i++) put_le(chunk, 0, 3);  // at 0,0; 1x1
            put_le(chunk, static_cast<uint64_t>(std::min(left, max_duration)), 3);
            chunk.push_back(0);
            chunk.insert(chunk.end(), keyed_.begin(), keyed_.end());
            if (!put_chunk(chunk)) return false;
        }
        held_ = false;
        return true;
    }

    bool put_chunk(std::vector<uint8_t>& chunk) {
        if (chunk.size() % 2) chunk.push_back(0);  // chunks start at even offsets
        if (written_ + chunk.size() - 8 > max_size_) {
            set_failure("cannot write '" + path_ + "': " + std::strerror(EFBIG) + " (a WebP file holds at most " +
                        std::to_string(max_size_ + 8) + " bytes)");
            return false;
        }
        if (!store_.write(chunk)) {
            set_failure(store_.failure());
            return false;
        }
        written_ += chunk.size();
        return true;
    }

    const uint64_t max_size_;  // of what follows the RIFF size
    std::string path_;
    Store store_;           // the encoder thread's until it has been joined
    uint64_t written_ = 0;  // bytes of the file so far
    WebPConfig config_{};
    WebPPicture picture_{};  // the encoder thread's, over rect_
    std::vector<uint8_t> encoded_;
    std::array<uint32_t, width * height> canvas_{}, next_{};  // what a player shows; the frame coming
    std::vector<uint32_t> rect_;
    std::vector<uint8_t> plain_, keyed_;
    bool held_ = false;     // a frame encoded, its duration not yet known
    int64_t held_ms_ = -1;  // when it comes on show; -1 before the first
    std::vector<uint8_t> held_head_, held_tail_;
    std::string failure_;             // shared under mutex_
    std::unique_ptr<Frame> pending_;  // the frame on show, its end not yet known
    int64_t first_tick_ = 0;
    int64_t end_ms_ = 0;
    bool finished_ = false;
    mutable std::mutex mutex_;                // for failure_
    EncoderQueue<Frame> queue_{max_waiting};  // last: its thread ends before the rest goes
};

}  // namespace

std::unique_ptr<Recording> start_webp_recording(const std::string& path, std::string* error, uint64_t max_size) {
    auto rec = std::make_unique<WebpRecorder>(max_size);
    if (!rec->start(path, error)) return nullptr;
    return rec;
}

}  // namespace platform
