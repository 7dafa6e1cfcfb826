// media_none.cpp — frame files in the web page, which writes none: the page's own screenshot
// button makes its PNG in the browser, and dumps, recordings and captures are refused with one
// line.
#include "platform/capture.h"
#include "platform/media.h"
#include "platform/recording.h"

namespace platform {

namespace {
const char* const writes_none = "the web page writes no files";
}  // namespace

bool write_png(const std::string& path, const uint8_t*, const uint8_t*, std::string* error) {
    if (error) *error = "cannot write '" + path + "': " + writes_none;
    return false;
}

// Every name is taken, so that what is refused is the recording, not the name.
bool record_format_of(const std::string&, RecordFormat* format) {
    *format = RecordFormat::webp;
    return true;
}

const char* record_extension(RecordFormat format) { return format == RecordFormat::gif ? "gif" : "webp"; }

const char* record_extensions() { return ".gif or .webp"; }

std::unique_ptr<Recording> start_recording(const std::string& path, RecordFormat, std::string* error,
                                           const VideoSettings&) {
    if (error) *error = "cannot record to '" + path + "': " + writes_none;
    return nullptr;
}

bool capture_dir(const std::string&, std::string*, std::string* error) {
    if (error) *error = writes_none;
    return false;
}

bool make_folder(const std::string&, std::string* why) {
    *why = writes_none;
    return false;
}

// The page never asks for one: its screenshot button makes the PNG in the browser.
void take_screenshot(const std::string&, int, const uint8_t*, const uint8_t*) {}

bool fresh_capture_path(const std::string&, const std::string&, const std::string&, std::string*, std::string* error) {
    if (error) *error = writes_none;
    return false;
}

}  // namespace platform
