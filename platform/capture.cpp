// capture.cpp — the capture folder: XDG user dirs lookup, the torulux folder in it, fresh
// numbered file names for screenshots and recordings, and the screenshot itself.
#include "platform/capture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/media.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// An empty HOME counts as unset: the password entry of the real user id is asked next, and "/" is
// the last resort.
std::string home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// The value of one user-dirs.dirs line NAME="VALUE": an absolute path or $HOME/..., with
// backslash escapes. Empty when the line is not of that form.
std::string user_dirs_value(const std::string& line, const std::string& name, const std::string& home) {
    size_t at = line.find_first_not_of(" \t");
    // The compare covers the name, the '=' and the opening quote in one go, so a comment line, an
    // "export" in front or blanks around '=' all give "".
    if (at == std::string::npos || line.compare(at, name.size() + 2, name + "=\"") != 0) return "";
    std::string value;
    size_t i = at + name.size() + 2;
    for (; i < line.size() && line[i] != '"'; i++) {
        // A backslash makes the next character literal, so \" does not end the value: a\"b reads
        // as a"b.
        if (line[i] == '\\' && i + 1 < line.size()) i++;
        value += line[i];
    }
    if (i >= line.size()) return "";  // no closing quote
    if (value == "$HOME") return home;
    // substr(5) drops "$HOME" but keeps the slash: with home /home/u, "$HOME/Pics" becomes
    // "/home/u/Pics".
    if (value.compare(0, 6, "$HOME/") == 0) return home + value.substr(5);
    return !value.empty() && value[0] == '/' ? value : "";
}

}  // namespace

std::string pictures_dir() {
    const std::string home = home_dir();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file = (config && config[0] == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::string found;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)  // as the shell reads it: the last one holds
        if (std::string v = user_dirs_value(line, "XDG_PICTURES_DIR", home); !v.empty()) found = v;
    // The file wins over the environment; a file that cannot be opened yields no lines and falls
    // through to it.
    if (!found.empty()) return found;
    if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && env[0] == '/') return env;
    return home + "/Pictures";
}

bool capture_dir(const std::string& dir, std::string* folder, std::string* error) {
    std::string want = dir.empty() ? pictures_dir() + "/torulux" : dir;
    std::error_code ec;
    // Success is judged by the is_directory check that follows, so a folder already there is fine;
    // ec only supplies the reason.
    fs::create_directories(want, ec);
    if (!fs::is_directory(want)) {
        if (error) *error = "cannot create the folder '" + want + "': " + (ec ? ec.message() : "not a folder");
        return false;
    }
    // lexically_normal folds "." and ".." by text alone, without following links, and may leave a
    // trailing slash, which the loop takes off except from "/" itself.
    fs::path abs = fs::absolute(want, ec);
    *folder = ec ? want : abs.lexically_normal().string();
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    return true;
}

bool make_folder(const std::string& dir, std::string* why) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (fs::is_directory(dir)) return true;
    *why = ec ? ec.message() : std::string();
    return false;
}

bool fresh_capture_path(const std::string& folder, const std::string& stem, const std::string& ext, std::string* path,
                        std::string* error) {
    // This picks a name and creates nothing: a second call before the file is written returns the
    // same path.
    for (int n = 1; n < 100000; n++) {
        char number[16];
        std::snprintf(number, sizeof number, "-%04d", n);
        std::string p = folder + "/" + stem + number + ext;
        struct stat st;
        // lstat does not follow links, so a dangling symlink also counts as a taken name.
        if (lstat(p.c_str(), &st) == 0) continue;
        // An error such as a folder that may not be searched would come back for each number, so
        // the search ends here.
        if (errno != ENOENT) {
            if (error) *error = "cannot look for a free name in '" + folder + "': " + std::strerror(errno);
            return false;
        }
        *path = p;
        return true;
    }
    if (error) *error = "no free name for " + stem + "-NNNN" + ext + " in '" + folder + "'";
    return false;
}

void take_screenshot(const std::string& dir, int scale, const uint8_t* screen, const uint8_t* dac) {
    std::string folder, path, err;
    // The chain stops at the first failing step, so err holds that step's reason.
    if (!capture_dir(dir, &folder, &err) || !fresh_capture_path(folder, "screenshot", ".png", &path, &err) ||
        !write_png(path, screen, dac, &err)) {
        std::fprintf(stderr, "screenshot failed: %s\n", err.c_str());
        return;
    }
    std::fprintf(stderr, "screenshot: %s\n", path.c_str());
    if (scale <= 0) return;
    const int n = scale;
    // The size is 320 x 5n by 200 x 6n, put in place of the four characters ".png": at scale 2,
    // screenshot-0007.png gets screenshot-0007-3200x2400.png beside it.
    const std::string big =
        path.substr(0, path.size() - 4) + "-" + std::to_string(1600 * n) + "x" + std::to_string(1200 * n) + ".png";
    if (write_png_in_blocks(big, screen, dac, 5 * n, 6 * n, &err))
        std::fprintf(stderr, "screenshot: %s\n", big.c_str());
    else
        std::fprintf(stderr, "screenshot failed: %s\n", err.c_str());
}

}  // namespace platform
