// sinks.cpp — the frame outputs: PNG dumps, the recording, and a function as a sink.
#include "platform/sinks.h"

#include <cstdint>
#include <cstdio>

#include "platform/capture.h"
#include "platform/media.h"
#include "platform/number.h"
#include "platform/recording.h"

namespace platform {
namespace {

// Takes presented frames and writes them as PNG files, adds them to a recording or hands them to a
// function. The factories below choose a sink and return null when a dump folder or recording
// cannot be set up. Frames then arrive one by one through frame, and finish closes the output with
// the run's last tick. Failures met on the way are kept and reported through failure and finish.
// RangeSink wraps another sink and filters what reaches it, using FrameRange's tests, whose ends
// parse_range_end reads from text.
class DumpSink final : public FrameSink {
  public:
    explicit DumpSink(std::string dir) : dir_(std::move(dir)) {}
    void frame(const PresentedFrame& f) override {
        if (!failure_.empty()) return;  // the run ends at the first failure; nothing more is written
        char name[32];
        // Padded to five digits, so pass 42 gives frame-00042.png; larger numbers simply grow
        // longer. Even the longest 64-bit value fits the 32 bytes with its terminating zero.
        std::snprintf(name, sizeof name, "/frame-%05lld.png", static_cast<long long>(f.index));
        write_png(dir_ + name, f.screen, f.dac, &failure_);
    }
    bool finish(int64_t, std::string* error) override {
        if (error) *error = failure_;
        return failure_.empty();
    }
    std::string failure() const override { return failure_; }

  private:
    std::string dir_;
    std::string failure_;
};

// Owns the recording and passes each frame's tick along with its picture.
class RecordSink final : public FrameSink {
  public:
    explicit RecordSink(std::unique_ptr<Recording> rec) : rec_(std::move(rec)) {}
    void frame(const PresentedFrame& f) override { rec_->frame(f.screen, f.dac, f.tick); }
    bool finish(int64_t end_tick, std::string* error) override { return rec_->finish(end_tick, error); }
    std::string failure() const override { return rec_->failure(); }

  private:
    std::unique_ptr<Recording> rec_;
};

// The frames of a range, handed on to the sink behind it.
class RangeSink final : public FrameSink {
  public:
    RangeSink(std::shared_ptr<FrameSink> sink, const FrameRange& range) : sink_(std::move(sink)), range_(range) {}
    void frame(const PresentedFrame& f) override {
        if (range_.before(f)) return;
        if (!range_.after(f)) {
            // Frames in the range keep their own index and tick; nothing is renumbered from zero.
            sink_->frame(f);
            shown_ = true;
        } else if (shown_ && end_tick_ < 0) {
            // The last frame shown lasts until this tick, not until the run ends. With frames at
            // ticks 10, 11 and 13 and the range ending at the second, finish gets 13 even if the
            // run goes on to 500.
            end_tick_ = f.tick;
        }
    }
    bool finish(int64_t end_tick, std::string* error) override {
        // When no frame came after the range, the run's own end serves.
        return sink_->finish(end_tick_ >= 0 ? end_tick_ : end_tick, error);
    }
    std::string failure() const override { return sink_->failure(); }

  private:
    std::shared_ptr<FrameSink> sink_;
    FrameRange range_;
    bool shown_ = false;     // a frame of the range has gone to the sink
    int64_t end_tick_ = -1;  // the tick of the first frame after the range
};

// Overrides frame alone; finish and failure stay as FrameSink has them.
class HookSink final : public FrameSink {
  public:
    explicit HookSink(FrameHook hook) : hook_(std::move(hook)) {}
    void frame(const PresentedFrame& f) override { hook_(f); }

  private:
    FrameHook hook_;
};

}  // namespace

std::shared_ptr<FrameSink> dump_sink(const std::string& dir, std::string* error) {
    std::string why;
    // make_folder can fail without giving a reason, which the message below takes to mean that a
    // file has the name.
    if (!make_folder(dir, &why)) {
        if (error)
            *error = "cannot create the dump directory '" + dir +
                     "': " + (why.empty() ? std::string("a file of that name is in the way") : why);
        return nullptr;
    }
    return std::make_shared<DumpSink>(dir);
}

std::shared_ptr<FrameSink> record_sink(const std::string& path, std::string* error, const VideoSettings& video) {
    RecordFormat format;
    if (!record_format_of(path, &format)) {
        if (error) *error = "cannot record to '" + path + "': the name must end in " + record_extensions();
        return nullptr;
    }
    // The format is settled here, and the overload below does the opening.
    return record_sink(path, format, error, video);
}

std::shared_ptr<FrameSink> record_sink(const std::string& path, RecordFormat format, std::string* error,
                                       const VideoSettings& video) {
    std::unique_ptr<Recording> rec = start_recording(path, format, error, video);
    if (!rec) return nullptr;
    return std::make_shared<RecordSink>(std::move(rec));
}

namespace {

// A frame's tick against a time in microseconds: -1 before it, 0 at it, 1 after it.
int compare_time(int64_t tick, int64_t us) {
    // Ticks run at 70 a second. Cross-multiplying compares without rounding, and 128 bits hold
    // both products: tick 35 against 500000 us is 35000000 on each side, so exactly equal.
    const __int128 t = static_cast<__int128>(tick) * 1000000, u = static_cast<__int128>(us) * 70;
    return t < u ? -1 : t > u;
}

}  // namespace

bool FrameRange::before(const PresentedFrame& f) const {
    // A negative limit is unset. Both kinds include their start.
    return (from.pass >= 0 && f.index < from.pass) || (from.us >= 0 && compare_time(f.tick, from.us) < 0);
}

bool FrameRange::after(const PresentedFrame& f) const {
    // A pass limit includes its end but a time limit does not: up to pass 35 keeps pass 35, while
    // up to 0.5 s drops tick 35 and keeps 34.
    return (to.pass >= 0 && f.index > to.pass) || (to.us >= 0 && compare_time(f.tick, to.us) >= 0);
}

bool parse_range_end(const std::string& text, RangeEnd* end) {
    // A pass: a whole number. Seconds: digits, a point and up to six more, then 's'.
    const bool seconds = !text.empty() && text.back() == 's';
    const std::string number = seconds ? text.substr(0, text.size() - 1) : text;
    // Only seconds are split at a point; for a pass the point stays in whole, for whole_number to
    // judge.
    const size_t point = seconds ? number.find('.') : std::string::npos;
    const std::string whole = number.substr(0, point),
                      places = point == std::string::npos ? "" : number.substr(point + 1);
    if (point != std::string::npos &&
        (places.empty() || places.size() > 6 || places.find_first_not_of("0123456789") != std::string::npos))
        return false;
    // A billion seconds is 10^15 microseconds, so the sum below cannot overflow.
    const auto n = whole_number(whole, 0, seconds ? 1000000000 : INT64_MAX);
    if (!n) return false;
    *end = RangeEnd{};
    if (!seconds) {
        end->pass = *n;
        return true;
    }
    int64_t us = *n * 1000000, scale = 100000;
    // Each place is worth a tenth of the one before: '1.25s' gives 1000000 + 200000 + 50000 =
    // 1250000.
    for (char c : places) us += (c - '0') * scale, scale /= 10;
    end->us = us;
    return true;
}

std::shared_ptr<FrameSink> range_sink(std::shared_ptr<FrameSink> sink, const FrameRange& range) {
    // Without limits the sink is returned as it is, with no wrapper.
    if (!range.limits()) return sink;
    return std::make_shared<RangeSink>(std::move(sink), range);
}

std::shared_ptr<FrameSink> frame_hook(FrameHook hook) { return std::make_shared<HookSink>(std::move(hook)); }

}  // namespace platform
