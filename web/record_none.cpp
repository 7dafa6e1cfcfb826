// record_none.cpp — recordings in the web page's programs, which write none: each is refused
// with one line (the page records through its recorder, torulux-record).
#include "platform/recording.h"

namespace platform {

// Every name is taken, so that what is refused is the recording, not the name.
bool record_format_of(const std::string&, RecordFormat* format) {
    *format = RecordFormat::webp;
    return true;
}

const char* record_extension(RecordFormat format) { return format == RecordFormat::gif ? "gif" : "webp"; }

const char* record_extensions() { return ".gif or .webp"; }

std::unique_ptr<Recording> start_recording(const std::string& path, RecordFormat, std::string* error,
                                           const VideoSettings&) {
    if (error) *error = "cannot record to '" + path + "': the web page writes no files";
    return nullptr;
}

}  // namespace platform
