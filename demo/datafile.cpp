// datafile.cpp — the places the driver looks for "height.raw", and the line that lists them
// when it is in none.
#include "demo/datafile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef DATA_DIR_FROM_BIN
#define DATA_DIR_FROM_BIN "../share/torulux"  // the installed data directory, from the program's
#endif
#ifndef ICON_FROM_BIN
#define ICON_FROM_BIN "../share/icons/hicolor/256x256/apps/torulux.png"  // the installed icon
#endif

namespace fs = std::filesystem;

namespace {

const char* const height_name = "height.raw";
std::string looked_in;  // set while a missing page is being reported

void say_where_looked() {
    if (!looked_in.empty())
        std::fprintf(stderr, "%s: not found in %s; --height FILE names the file to load\n", height_name,
                     looked_in.c_str());
}

// The directory of the running executable (symbolic links resolved), empty where the system
// does not say.
fs::path program_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

}  // namespace

std::string height_file(bool named, const std::string& name) {
    if (named) return name;
    // The working directory first, under the bare name, as it always was.
    if (present(height_name)) return height_name;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    std::string places = cwd.empty() ? "the working directory" : cwd.string() + " (the working directory)";
    fs::path bin = program_dir();
    if (!bin.empty()) {
        fs::path data = (bin / DATA_DIR_FROM_BIN).lexically_normal();
        if (present(bin / height_name)) return (bin / height_name).string();
        if (present(data / height_name)) return (data / height_name).string();
        places += ", " + bin.string() + " or " + data.string();
    }
    // readfile reports the bare name and ends the program; the list follows its line.
    static bool registered = false;
    if (!registered) std::atexit(say_where_looked);
    registered = true;
    looked_in = places;
    return height_name;
}

void height_file_loaded() { looked_in.clear(); }

std::string attract_dir() {
    fs::path bin = program_dir();
    if (bin.empty()) return {};
    for (const fs::path& p : {bin / "attract", (bin / DATA_DIR_FROM_BIN / "attract").lexically_normal()})
        if (present(p)) return p.string();
    return {};
}

std::string icon_file() {
    fs::path bin = program_dir();
    if (bin.empty()) return {};
    for (const fs::path& p : {bin / "torulux.png", (bin / ICON_FROM_BIN).lexically_normal()})
        if (present(p)) return p.string();
    return {};
}
