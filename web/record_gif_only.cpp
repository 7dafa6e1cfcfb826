// record_gif_only.cpp — the recordings the page's recorder (torulux-record) cannot make: it
// writes GIF alone (platform/record_gif.cpp through gif_writer.cpp), and a WebP or a video is
// refused with one line.
#include "platform/recording.h"

namespace platform {

std::unique_ptr<Recording> start_webp_recording(const std::string& path, std::string* error, uint64_t) {
    if (error) *error = "cannot record to '" + path + "': the web page records GIF only";
    return nullptr;
}

std::unique_ptr<Recording> start_video_recording(const std::string& path, RecordFormat, const VideoSettings&,
                                                 std::string* error) {
    return start_webp_recording(path, error, 0);
}

}  // namespace platform
