// sinks.cpp — the frame outputs: PNG dumps, the GIF recording, and a function as a sink.
#include "platform/sinks.h"

#include <cstdio>
#include <filesystem>

#include "platform/media.h"

namespace platform {
namespace {

class DumpSink final : public FrameSink {
public:
    explicit DumpSink(std::string dir) : dir_(std::move(dir)) {}
    void frame(const PresentedFrame& f) override {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05lld.png", static_cast<long long>(f.index));
        std::string err;
        if (!write_png(dir_ + name, f.screen, f.dac, &err)) std::fprintf(stderr, "%s\n", err.c_str());
    }

private:
    std::string dir_;
};

class RecordSink final : public FrameSink {
public:
    explicit RecordSink(std::unique_ptr<GifRecording> gif) : gif_(std::move(gif)) {}
    void frame(const PresentedFrame& f) override { gif_->frame(f.screen, f.dac, f.tick); }
    void finish(int64_t end_tick) override { gif_->finish(end_tick); }

private:
    std::unique_ptr<GifRecording> gif_;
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
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir)) {
        if (error) *error = "cannot create the dump directory '" + dir + "'";
        return nullptr;
    }
    return std::make_shared<DumpSink>(dir);
}

std::shared_ptr<FrameSink> record_sink(const std::string& path, std::string* error) {
    std::unique_ptr<GifRecording> gif = GifRecording::create(path, error);
    if (!gif) return nullptr;
    return std::make_shared<RecordSink>(std::move(gif));
}

std::shared_ptr<FrameSink> frame_hook(FrameHook hook) { return std::make_shared<HookSink>(std::move(hook)); }

}  // namespace platform
