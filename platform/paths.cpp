// paths.cpp — outputs checked against the run's inputs and its other outputs, as files.
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <regex>

#include "platform/text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Where a path leads: the file it names, with the links of its last part followed as the output
// writer follows them, and the rest made absolute and canonical as far as it exists.
struct Place {
    bool known = false;  // false: nothing to compare (an empty path, an unresolvable one)
    bool exists = false;
    bool special = false;  // a device, FIFO or socket: written straight, never replaced
    dev_t dev = 0;
    ino_t ino = 0;
    fs::path where;  // absolute, canonical where it exists
};

Place place_of(const std::string& path) {
    Place p;
    if (path.empty()) return p;
    std::string target = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat link;
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        char buf[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), buf, sizeof buf - 1);
        if (n <= 0) break;
        const std::string to(buf, static_cast<size_t>(n));
        target = to[0] == '/' ? to : (fs::path(target).parent_path() / to).string();
    }
    std::error_code ec;
    p.where = fs::weakly_canonical(fs::absolute(target, ec), ec);
    if (ec) return p;
    p.known = true;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        p.exists = true;
        p.special = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        p.dev = st.st_dev;
        p.ino = st.st_ino;
    }
    return p;
}

bool same_file(const Place& a, const Place& b) {
    if (!a.known || !b.known || a.special || b.special) return false;
    if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
    return a.where == b.where;
}

// A file a frame folder would write: frame-NNNNN.png (five digits or more) right inside it.
bool frame_in(const Place& file, const Place& folder) {
    static const std::regex frame_name("frame-[0-9]{5,}\\.png");
    if (!file.known || !folder.known || file.special) return false;
    return file.where.parent_path() == folder.where && std::regex_match(file.where.filename().string(), frame_name);
}

std::string quoted(const std::string& path) { return "'" + printable(path) + "'"; }

}  // namespace

bool paths_distinct(const std::vector<RunPath>& paths, std::string* error) {
    std::vector<Place> places;
    for (const RunPath& p : paths) places.push_back(place_of(p.path));
    for (size_t i = 0; i < paths.size(); i++) {
        const RunPath& out = paths[i];
        if (out.kind == RunPath::input || out.path.empty()) continue;
        for (size_t j = 0; j < paths.size(); j++) {
            const RunPath& other = paths[j];
            if (j == i || other.path.empty() || (other.kind != RunPath::input && j > i)) continue;
            if (other.kind == RunPath::input && !places[j].exists) continue;  // its reading fails on its own
            const bool folders = out.kind == RunPath::frame_folder || other.kind == RunPath::frame_folder;
            std::string said;
            if (out.kind == RunPath::frame_folder && other.kind != RunPath::frame_folder &&
                frame_in(places[j], places[i])) {
                said = out.what + ": " + quoted(out.path) + " holds " +
                       (other.kind == RunPath::input ? other.what + " this run reads" : "the output of " + other.what) +
                       ", '" + printable(places[j].where.filename().string()) + "'";
            } else if (other.kind == RunPath::frame_folder && out.kind != RunPath::frame_folder &&
                       frame_in(places[i], places[j])) {
                said = out.what + ": " + quoted(out.path) + " is a frame " + other.what + " writes";
            } else if (!folders || (out.kind == RunPath::frame_folder && other.kind == RunPath::frame_folder)) {
                if (!same_file(places[i], places[j])) continue;
                said = out.what + ": " + quoted(out.path) +
                       (other.kind == RunPath::input ? " is " + other.what + " this run reads"
                                                     : " is also the output of " + other.what);
            }
            if (said.empty()) continue;
            if (error) *error = said;
            return false;
        }
    }
    return true;
}

}  // namespace platform
