// media_none.cpp — frame files in the web page, which writes none: the page's own screenshot
// button makes its PNG in the browser, and dumps and recordings are refused with one line.
#include "platform/media.h"

namespace platform {

bool write_png(const std::string& path, const uint8_t*, const uint8_t*, std::string* error) {
    if (error) *error = "cannot write '" + path + "': the web page writes no files";
    return false;
}

std::unique_ptr<GifRecording> GifRecording::create(const std::string& path, std::string* error) {
    if (error) *error = "cannot record to '" + path + "': the web page writes no files";
    return nullptr;
}

}  // namespace platform
