// gifcat.cpp — joins animated GIFs frame by frame into one: every frame keeps its delay, its
// place and its colours; the first file's loop setting is the one that stays.
//
// Usage: gifcat OUT.gif IN1.gif IN2.gif ... The output has the first file's colour table as its
// own; a frame whose colours differ from it gets them as a local table. A frame's compressed
// data is copied as it stands wherever the output codes it with the same code size (giflib
// writes the one its colour table needs); only a frame coded otherwise is decoded and coded
// again, its pixel indices unchanged. A file that cannot be read or written gets one line on
// stderr naming it and the reason, exit status 1, and no output file; a bad command line
// status 2.
#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/infile.h"
#include "platform/media.h"
#include "platform/options.h"
#include "platform/outfile.h"
#include "platform/paths.h"
#include "platform/recording.h"
#include "platform/text.h"

namespace {

using Colours = std::vector<GifColorType>;

bool same_colours(const Colours& a, const Colours& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(GifColorType) * a.size()) == 0;
}

Colours colours_of(const ColorMapObject* map) {
    return map ? Colours(map->Colors, map->Colors + map->ColorCount) : Colours();
}

// An extension as read: its function code and its sub-blocks.
struct Extension {
    int function;
    std::vector<std::vector<uint8_t>> blocks;
};

struct Frame {
    std::vector<Extension> extensions;  // those before the image, in file order
    int left, top, width, height;
    bool interlace;
    Colours colours;  // the table it is shown with: its own, else its file's (empty: none)
    int code_size;
    std::vector<uint8_t> data;  // its compressed data as stored: sub-blocks and the end block
};

struct Input {
    std::string path;
    int width = 0, height = 0, resolution = 0, background = 0;
    GifByteType aspect = 0;
    Colours colours;  // the file's own table (empty: none)
    std::vector<Frame> frames;
};

// The application extension that makes a file loop ("NETSCAPE2.0", or its older twin).
bool is_loop_extension(const Extension& e) {
    if (e.function != APPLICATION_EXT_FUNC_CODE || e.blocks.empty() || e.blocks[0].size() != 11) return false;
    const uint8_t* b = e.blocks[0].data();
    return std::memcmp(b, "NETSCAPE2.0", 11) == 0 || std::memcmp(b, "ANIMEXTS1.0", 11) == 0;
}

// Writes a frame's extensions as they were read; the loop extension only when keep_loop is set.
bool put_extensions(GifFileType* out, const Frame& f, bool keep_loop) {
    for (const Extension& e : f.extensions) {
        if (!keep_loop && is_loop_extension(e)) continue;
        if (EGifPutExtensionLeader(out, e.function) == GIF_ERROR) return false;
        for (const auto& b : e.blocks)
            if (EGifPutExtensionBlock(out, static_cast<int>(b.size()), b.data()) == GIF_ERROR) return false;
        if (EGifPutExtensionTrailer(out) == GIF_ERROR) return false;
    }
    return true;
}

// giflib's words for one of its errors; a failed read or open in the system's own words when
// the system gave any.
std::string reason(int err, int sys_errno, bool reading) {
    if ((err == D_GIF_ERR_READ_FAILED || err == D_GIF_ERR_OPEN_FAILED) && sys_errno != 0)
        return std::strerror(sys_errno);
    // giflib leaves some failures of a cut file without a code of their own.
    if (reading && (err == D_GIF_ERR_READ_FAILED || err == 0)) return "the file is damaged or ends early";
    const char* words = GifErrorString(err);
    return words ? words : "giflib error " + std::to_string(err);
}

void report(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "gifcat: %s\n", platform::printable(what + ": " + why).c_str());
}

// An input is held in memory as it is stored: each at most this large.
constexpr int64_t max_input_bytes = int64_t{256} << 20;

// Reads the records of an open file: each image's descriptor and its data as stored (not
// decoded), with the extensions before it. Extensions after the last image are left out.
bool read_records(GifFileType* gif, Input& in) {
    std::vector<Extension> pending;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return true;
        if (type == EXTENSION_RECORD_TYPE) {
            Extension e{};
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &e.function, &block) == GIF_ERROR) return false;
            while (block) {
                e.blocks.emplace_back(block + 1, block + 1 + block[0]);
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            }
            pending.push_back(std::move(e));
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
            const GifImageDesc& d = gif->Image;
            Frame f{std::move(pending),
                    d.Left,
                    d.Top,
                    d.Width,
                    d.Height,
                    d.Interlace,
                    d.ColorMap ? colours_of(d.ColorMap) : in.colours,
                    0,
                    {}};
            pending.clear();
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &f.code_size, &block) == GIF_ERROR) return false;
            while (block) {
                f.data.insert(f.data.end(), block, block + 1 + block[0]);
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
            }
            f.data.push_back(0);
            in.frames.push_back(std::move(f));
        }
    }
}

// Opens and reads a whole input; false after its one line on stderr.
bool read_input(Input& in) {
    std::string why;
    const int fd = platform::open_regular(in.path, max_input_bytes, &why);
    int err = 0;
    if (fd < 0) {
        report("cannot read '" + in.path + "'", why);
        return false;
    }
    errno = 0;
    GifFileType* gif = DGifOpenFileHandle(fd, &err);  // closes fd when it fails
    bool ok = gif != nullptr;
    if (ok) {
        in.width = gif->SWidth;
        in.height = gif->SHeight;
        in.resolution = gif->SColorResolution;
        in.background = gif->SBackGroundColor;
        in.aspect = gif->AspectByte;
        in.colours = colours_of(gif->SColorMap);
        ok = read_records(gif, in);
        if (!ok) err = gif->Error;
        int close_err = 0;
        DGifCloseFile(gif, &close_err);
    }
    if (!ok) report("cannot read '" + in.path + "'", reason(err, errno, true));
    return ok;
}

ColorMapObject* make_map(const Colours& c) {
    return c.empty() ? nullptr : GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

// Writes every frame of the inputs, in order, to out_path.
bool join(const std::vector<Input>& inputs, const std::string& out_path) {
    // The screen holds the largest input; colours, background and aspect come from the first.
    const Input& first = inputs.front();
    int width = 0, height = 0;
    bool gif89 = false;
    for (const Input& in : inputs) {
        width = std::max(width, in.width);
        height = std::max(height, in.height);
        for (const Frame& f : in.frames) gif89 = gif89 || !f.extensions.empty();
    }
    platform::OutFile file;
    if (!file.open(out_path)) {
        std::fprintf(stderr, "gifcat: %s\n", file.error().c_str());
        return false;
    }
    int err = 0;
    GifFileType* out = platform::open_gif_output(file, &err);
    if (!out) {
        report("cannot create '" + out_path + "'", reason(err, 0, false));
        return false;
    }
    EGifSetGifVersion(out, gif89);
    out->AspectByte = first.aspect;
    ColorMapObject* global = make_map(first.colours);
    bool ok = EGifPutScreenDesc(out, width, height, first.resolution, first.background, global) != GIF_ERROR;
    GifFreeMapObject(global);
    std::vector<uint8_t> pixels;
    for (size_t n = 0; n < inputs.size() && ok; n++) {
        for (const Frame& f : inputs[n].frames) {
            ColorMapObject* local = same_colours(f.colours, first.colours) ? nullptr : make_map(f.colours);
            const bool own = local != nullptr;
            // giflib drops, without freeing, the previous frame's local table when a frame has none.
            if (!local && out->Image.ColorMap) {
                GifFreeMapObject(out->Image.ColorMap);
                out->Image.ColorMap = nullptr;
            }
            ok = put_extensions(out, f, n == 0) &&
                 EGifPutImageDesc(out, f.left, f.top, f.width, f.height, f.interlace, local) != GIF_ERROR;
            GifFreeMapObject(local);
            if (!ok) break;
            // Every frame is decoded, so that one that does not decode is refused as before;
            // only one coded with another code size than giflib writes is coded again, row by
            // row in the order they are stored (interlaced or not).
            if (!platform::gif_decompress(f.code_size, f.data, f.width, f.height, &pixels)) {
                report("cannot read '" + inputs[n].path + "'", "the file is damaged or ends early");
                EGifCloseFile(out, &err);
                return false;
            }
            const int count = static_cast<int>((own ? f.colours : first.colours).size());
            if (f.code_size == platform::gif_code_size(count)) {
                ok = platform::gif_put_compressed(out, f.data);
            } else {
                for (int y = 0; y < f.height && ok; y++)
                    ok = EGifPutLine(out, pixels.data() + static_cast<size_t>(y) * f.width, f.width) != GIF_ERROR;
            }
            if (!ok) break;
        }
    }
    const int put_err = out->Error;
    const bool closed = EGifCloseFile(out, &err) != GIF_ERROR;
    if (ok && closed && file.commit()) return true;
    if (file.failed())
        std::fprintf(stderr, "gifcat: %s\n", file.error().c_str());
    else
        report("cannot write '" + out_path + "'", reason(ok ? err : put_err, 0, false));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Joins animated GIFs frame by frame into one."};
    app.name("gifcat");
    std::string out_path;
    std::vector<std::string> in_paths;
    app.add_option("OUT", out_path, "GIF file to write")->required();
    app.add_option("IN", in_paths, "GIF files to join, in order")->required();
    return platform::run_tool(app, argc, argv, [&] {
        std::vector<platform::RunPath> paths;
        for (const std::string& path : in_paths) paths.push_back({platform::RunPath::input, "a GIF", path});
        paths.push_back({platform::RunPath::output, "OUT", out_path});
        std::string message;
        if (!platform::paths_distinct(paths, &message)) return platform::refuse_usage(app, message);
        std::vector<Input> inputs;
        bool ok = true;
        for (const std::string& path : in_paths) {
            inputs.emplace_back();
            inputs.back().path = path;
            ok = read_input(inputs.back());
            if (!ok) break;
        }
        ok = ok && join(inputs, out_path);
        return ok ? 0 : 1;
    });
}
