// sinks.cpp — the frame outputs: PNG dumps, the recording, and a function as a sink.
#include "platform/sinks.h"

#include <cstdio>

#include "platform/capture.h"
#include "platform/media.h"
#include "platform/recording.h"

namespace platform {
namespace {

class DumpSink final : public FrameSink {
public:
    explicit DumpSink(std::string dir) : dir_(std::move(dir)) {}
    void frame(const PresentedFrame& f) override {
        if (!failure_.empty()) return;  // the run ends at the first failure; nothing more is written
        char name[32];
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

class RecordSink final : public FrameSink {
public:
    explicit RecordSink(std::unique_ptr<Recording> rec) : rec_(std::move(rec)) {}
    void frame(const PresentedFrame& f) override { rec_->frame(f.screen, f.dac, f.tick); }
    bool finish(int64_t end_tick, std::string* error) override { return rec_->finish(end_tick, error); }
    std::string failure() const override { return rec_->failure(); }

private:
    std::unique_ptr<Recording> rec_;
};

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
    if (!make_folder(dir, &why)) {
        if (error)
            *error = "cannot create the dump directory '" + dir + "': " +
                     (why.empty() ? std::string("a file of that name is in the way") : why);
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
    return record_sink(path, format, error, video);
}

std::shared_ptr<FrameSink> record_sink(const std::string& path, RecordFormat format, std::string* error,
                                       const VideoSettings& video) {
    std::unique_ptr<Recording> rec = start_recording(path, format, error, video);
    if (!rec) return nullptr;
    return std::make_shared<RecordSink>(std::move(rec));
}

std::shared_ptr<FrameSink> frame_hook(FrameHook hook) { return std::make_shared<HookSink>(std::move(hook)); }

}  // namespace platform
