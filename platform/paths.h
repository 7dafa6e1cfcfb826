// paths.h — the one rule for the paths a program is given: no output may be one of the run's
// inputs, or another of its outputs. Paths are compared as the files they name, not as strings:
// links are followed (the output writer follows them too), "." and ".." are worked out, and two
// names of one file (hard links) are one file. A path that does not exist yet is compared by
// where it would be made.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct RunPath {
    enum Kind {
        input,         // a file the run reads
        output,        // a file the run writes
        frame_folder,  // a folder the run writes frame-NNNNN.png files into
    };
    Kind kind;
    std::string what;  // how a refusal names it: "--record", "the height page", "OUT"
    std::string path;  // empty: not given, left out
};

// False, with *error one line, when an output is an input or an earlier output, or a frame
// folder holds one under a frame's name:
//   "--record: 'k.gif' is the key script this run reads"   (what of the output, what of the input)
//   "--save-keys: 's.gif' is also the output of --record"
//   "--dump: 'dd' holds the height page this run reads, 'frame-00001.png'"
//   "--save-keys: 'dd/frame-00001.png' is a frame --dump writes"
// Devices, FIFOs and sockets are never in the way: writing to one destroys no file. Nor is an
// input that does not exist: reading it fails on its own.
bool paths_distinct(const std::vector<RunPath>& paths, std::string* error);

}  // namespace platform
