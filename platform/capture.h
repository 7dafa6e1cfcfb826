// capture.h — where the window's screenshots and recordings go: the user's pictures folder
// (XDG user dirs) with the program's own folder in it, or the folder the user names.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The user's pictures folder: XDG_PICTURES_DIR from $XDG_CONFIG_HOME/user-dirs.dirs
// (~/.config when unset), else from the environment, else ~/Pictures. Not created here.
std::string pictures_dir();

// The folder captures go to: dir when it is not empty, else pictures_dir()/torulux; created
// with its parents when missing. On failure returns false and sets *error to one line that
// names the folder and the reason.
bool capture_dir(const std::string& dir, std::string* folder, std::string* error);

// Creates the folder dir with its parents when missing. False when no folder of that name is
// there afterwards, with *why set to the reason (empty when a file of that name is in the way).
bool make_folder(const std::string& dir, std::string* why);

// The absolute path of a file of that folder that does not exist yet: stem-0001.ext,
// stem-0002.ext, ... (the lowest free number). False with *error set when all are taken.
bool fresh_capture_path(const std::string& folder, const std::string& stem, const std::string& ext, std::string* path,
                        std::string* error);

// A screenshot: the 320x200 frame and its DAC as an indexed PNG under a fresh number in the
// capture folder of dir, and with scale N > 0 beside it in blocks of 5N x 6N, 4:3 in any
// viewer. Says on stderr where each went, or why it could not be written.
void take_screenshot(const std::string& dir, int scale, const uint8_t* screen, const uint8_t* dac);

}  // namespace platform
