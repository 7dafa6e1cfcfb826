// record_gif.cpp — the animated GIF recording: real-time delays in hundredths, each image the
// rectangle that changed, its unchanged pixels transparent where that codes smaller.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/media.h"
#include "platform/outfile.h"
#include "platform/recording.h"

namespace platform {
namespace {

constexpr int width = screen_width, height = screen_height;

// GIF delays are in hundredths of a second, and players stretch delays under 2 to 10:
// a frame is written only once it has lasted 2 or more; a shorter one gives way to the next.
constexpr int64_t min_delay_cs = 2;

struct Picture {
    std::array<uint8_t, width * height> pixels;
    std::array<uint8_t, 768> dac;
};

ColorMapObject* make_map(const std::array<uint8_t, 768>& dac) {
    GifColorType colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = {dac_to_8bit(dac[i * 3]), dac_to_8bit(dac[i * 3 + 1]), dac_to_8bit(dac[i * 3 + 2])};
    return GifMakeMapObject(256, colours);
}

class GifRecorder final : public Recording {
  public:
    ~GifRecorder() override { close_gif(); }

    bool start(const std::string& path, std::string* error) {
        path_ = path;
        if (!out_.open(path)) {
            if (error) *error = out_.error();
            return false;
        }
        int err = 0;
        gif_ = open_gif_output(out_, &err);
        if (!gif_) {
            if (error) *error = "cannot create '" + path + "': " + GifErrorString(err);
            out_.abandon();
            return false;
        }
        EGifSetGifVersion(gif_, true);
        return true;
    }

    void frame(const uint8_t* screen, const uint8_t* dac, int64_t tick) override {
        if (!gif_ || failed_ || out_.failed()) return;
        Picture& p = incoming_;
        std::memcpy(p.pixels.data(), screen, p.pixels.size());
        std::memcpy(p.dac.data(), dac, p.dac.size());
        int64_t now_cs = tick_to_cs(tick);
        if (!have_pending_) {
            put_header(p.dac);
            pending_ = p;
            pending_cs_ = now_cs;
            have_pending_ = true;
            return;
        }
        if (p.pixels == pending_.pixels && p.dac == pending_.dac) return;  // the same picture goes on
        if (now_cs - pending_cs_ < min_delay_cs) {
            pending_ = p;  // too short to show on its own: the newer picture takes its place
            return;
        }
        pending_done(now_cs - pending_cs_);
        pending_ = p;
        pending_cs_ = now_cs;
    }

    std::string failure() const override {
        if (out_.failed()) return out_.error();
        return failed_ ? "cannot write '" + path_ + "': " + GifErrorString(gif_error_) : "";
    }

    bool finish(int64_t end_tick, std::string* error) override {
        if (!begin_finish(!gif_, have_pending_, path_, 0, error)) return false;
        int64_t last = tick_to_cs(end_tick) - pending_cs_;
        if (last < min_delay_cs && have_ready_) {
            ready_ = pending_;  // too short on its own: the last picture ends the one before
            ready_delay_ += last;
        } else {
            pending_done(std::max(min_delay_cs, last));
        }
        write_ready();
        int err = 0;
        if (EGifCloseFile(gif_, &err) == GIF_ERROR && !failed_) failed_ = true, gif_error_ = err;
        gif_ = nullptr;
        if (failed_ || out_.failed()) {
            if (error)
                *error = out_.failed() ? out_.error() : "cannot write '" + path_ + "': " + GifErrorString(gif_error_);
            out_.abandon();
            return false;
        }
        if (!out_.commit()) {
            if (error) *error = out_.error();
            return false;
        }
        return true;
    }

  private:
    void check(int result) {
        if (result == GIF_ERROR && !failed_) failed_ = true, gif_error_ = gif_->Error;
    }

    void close_gif() {
        if (gif_) {
            int err = 0;
            EGifCloseFile(gif_, &err);
            gif_ = nullptr;
        }
        out_.abandon();
    }

    // The file's screen, its colour table (the first frame's) and the endless loop.
    void put_header(const std::array<uint8_t, 768>& dac) {
        global_dac_ = dac;
        gif_->AspectByte = gif_aspect_byte;
        ColorMapObject* map = make_map(dac);
        check(EGifPutScreenDesc(gif_, width, height, 8, 0, map));
        GifFreeMapObject(map);
        static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType loop[] = {1, 0, 0};
        check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif_, sizeof app, app));
        check(EGifPutExtensionBlock(gif_, sizeof loop, loop));
        check(EGifPutExtensionTrailer(gif_));
    }

    void put_control(int64_t delay_cs, int transparent) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = static_cast<int>(std::min<int64_t>(delay_cs, 65535));
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, ext));
    }

    // Writes the ready picture as the rectangle around the pixels whose colour differs from
    // what the player shows, in whichever of two codings is smaller: the rectangle as it is,
    // or with its unchanged pixels set to an index none of its changed ones uses, marked
    // transparent. A picture whose colours are not the file's carries its own table.
    void write_ready() {
        const Picture& p = ready_;
        uint32_t colour[256];
        for (int i = 0; i < 256; i++)
            colour[i] = uint32_t(dac_to_8bit(p.dac[i * 3])) << 16 | uint32_t(dac_to_8bit(p.dac[i * 3 + 1])) << 8 |
                        dac_to_8bit(p.dac[i * 3 + 2]);
        int x0 = 0, y0 = 0, x1 = width - 1, y1 = height - 1;
        if (have_written_) {
            x0 = width, y0 = height, x1 = -1, y1 = -1;
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++)
                    if (colour[p.pixels[y * width + x]] != canvas_[y * width + x]) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
            if (x1 < 0) x0 = x1 = y0 = y1 = 0;  // nothing changed: one pixel carries the delay
        }
        // Indices of one colour all become its first: the same picture, with fewer symbols to code.
        uint8_t canon[256];
        for (int i = 0; i < 256; i++) {
            canon[i] = static_cast<uint8_t>(i);
            for (int j = 0; j < i; j++)
                if (colour[j] == colour[i]) {
                    canon[i] = static_cast<uint8_t>(j);
                    break;
                }
        }
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        rect_.resize(static_cast<size_t>(w * h));
        bool used[256] = {};
        bool any_unchanged = false;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int at = (y0 + y) * width + x0 + x;
                const uint8_t v = canon[p.pixels[at]];
                rect_[y * w + x] = v;
                if (have_written_ && colour[v] == canvas_[at])
                    any_unchanged = true;
                else
                    used[v] = true;
            }
        int transparent = NO_TRANSPARENT_COLOR;
        if (!check_compress(rect_, w, h, &plain_)) return;
        const std::vector<uint8_t>* chosen = &plain_;
        const bool* free_index = std::find(used, used + 256, false);
        if (any_unchanged && free_index != used + 256) {
            const auto t = static_cast<uint8_t>(free_index - used);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const int at = (y0 + y) * width + x0 + x;
                    if (colour[p.pixels[at]] == canvas_[at]) rect_[y * w + x] = t;
                }
            if (!check_compress(rect_, w, h, &keyed_)) return;
            if (keyed_.size() < plain_.size()) chosen = &keyed_, transparent = t;
        }
        put_control(ready_delay_, transparent);
        ColorMapObject* local = p.dac == global_dac_ ? nullptr : make_map(p.dac);
        // giflib drops, without freeing, the previous image's local table when an image has none.
        if (!local && gif_->Image.ColorMap) {
            GifFreeMapObject(gif_->Image.ColorMap);
            gif_->Image.ColorMap = nullptr;
        }
        check(EGifPutImageDesc(gif_, x0, y0, w, h, false, local));
        GifFreeMapObject(local);
        if (!failed_ && !gif_put_compressed(gif_, *chosen)) check(GIF_ERROR);
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) canvas_[y * width + x] = colour[p.pixels[y * width + x]];
        have_written_ = true;
        have_ready_ = false;
    }

    bool check_compress(const std::vector<uint8_t>& pixels, int w, int h, std::vector<uint8_t>* blocks) {
        if (gif_compress(pixels.data(), w, w, h, blocks)) return true;
        if (!failed_) failed_ = true, gif_error_ = E_GIF_ERR_NOT_ENOUGH_MEM;
        return false;
    }

    // The pending picture has been on show for delay_cs: it becomes the ready one.
    void pending_done(int64_t delay_cs) {
        if (have_ready_) write_ready();
        ready_ = pending_;
        ready_delay_ = delay_cs;
        have_ready_ = true;
    }

    std::string path_;
    OutFile out_;
    GifFileType* gif_ = nullptr;
    bool failed_ = false;
    int gif_error_ = 0;
    Picture incoming_;
    bool have_pending_ = false;
    Picture pending_;         // the frame on show, its time still running
    int64_t pending_cs_ = 0;  // when it came on show
    bool have_ready_ = false;
    Picture ready_;            // the image before it, its delay known, held back so that
    int64_t ready_delay_ = 0;  // a last frame too short to show can still join it
    bool have_written_ = false;
    std::array<uint32_t, width * height> canvas_;  // what a player shows now, as 0xRRGGBB
    std::array<uint8_t, 768> global_dac_{};
    std::vector<uint8_t> rect_, plain_, keyed_;
};

}  // namespace

std::unique_ptr<Recording> start_gif_recording(const std::string& path, std::string* error) {
    auto rec = std::make_unique<GifRecorder>();
    if (!rec->start(path, error)) return nullptr;
    return rec;
}

}  // namespace platform
