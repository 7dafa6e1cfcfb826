// media_none.cpp — frame files in the web page, which writes none: the page's own screenshot
// button makes its PNG in the browser, and dumps and captures are refused with one line
// (recordings: record_none.cpp, or the recorder's record_gif_only.cpp).
#include "platform/capture.h"
#include "platform/media.h"

namespace platform {

namespace {
const char* const writes_none = "the web page writes no files";
}  // namespace

bool write_png(const std::string& path, const uint8_t*, const uint8_t*, std::string* error) {
    if (error) *error = "cannot write '" + path + "': " + writes_none;
    return false;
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
