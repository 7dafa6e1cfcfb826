// sinks.h — the frame outputs the session makes from its Config: a PNG per frame in a
// directory, an animated GIF or WebP or a video at real speed.
#pragma once

#include <memory>
#include <string>

#include "platform/recording.h"
#include "platform/session.h"

namespace platform {

// frame-%05d.png in dir (made if missing) for every frame, named by its pass. Null, with
// *error set, when the directory cannot be made.
std::shared_ptr<FrameSink> dump_sink(const std::string& dir, std::string* error);
// The frames as an animated GIF or WebP or a video, by the name's extension, each shown from
// its tick until the next one's. Null, with *error set, for another extension or a file that
// cannot be created.
std::shared_ptr<FrameSink> record_sink(const std::string& path, std::string* error, const VideoSettings& video = {});
std::shared_ptr<FrameSink> record_sink(const std::string& path, RecordFormat format, std::string* error,
                                       const VideoSettings& video = {});

}  // namespace platform
