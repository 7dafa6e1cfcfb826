// gifcat.cpp — joins animated GIFs frame by frame into one: every frame keeps its delay, its
// place and its colours; the first file's loop setting is the one that stays.
//
// Usage: gifcat OUT.gif IN1.gif IN2.gif ... The output has the first file's colour table as its
// own; a frame whose colours differ from it gets them as a local table. Pixel indices are
// copied unchanged. A file that cannot be read or written gets one line on stderr naming it
// and the reason, exit status 1, and no output file; a bad command line status 2.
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

#include "platform/media.h"
#include "platform/options.h"
#include "platform/outfile.h"

namespace {

struct Input {
    std::string path;
    GifFileType* gif = nullptr;
};

bool same_map(const ColorMapObject* a, const ColorMapObject* b) {
    if (!a || !b) return a == b;
    return a->ColorCount == b->ColorCount &&
           std::memcmp(a->Colors, b->Colors, sizeof(GifColorType) * static_cast<size_t>(a->ColorCount)) == 0;
}

// The application extension that makes a file loop ("NETSCAPE2.0", or its older twin).
bool is_loop_extension(const ExtensionBlock& b) {
    return b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
           (std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 || std::memcmp(b.Bytes, "ANIMEXTS1.0", 11) == 0);
}

// Writes a frame's extensions as they were read: a block that is no continuation opens an
// extension, its continuation blocks follow as sub-blocks. The loop extension is kept only
// when keep_loop is set.
bool put_extensions(GifFileType* out, const SavedImage& im, bool keep_loop) {
    bool open = false, skipping = false;
    for (int k = 0; k < im.ExtensionBlockCount; k++) {
        const ExtensionBlock& b = im.ExtensionBlocks[k];
        if (b.Function == CONTINUE_EXT_FUNC_CODE) {
            if (skipping) continue;
            if (open && EGifPutExtensionBlock(out, b.ByteCount, b.Bytes) == GIF_ERROR) return false;
            continue;
        }
        if (open && EGifPutExtensionTrailer(out) == GIF_ERROR) return false;
        open = false;
        skipping = !keep_loop && is_loop_extension(b);
        if (skipping) continue;
        if (EGifPutExtensionLeader(out, b.Function) == GIF_ERROR ||
            EGifPutExtensionBlock(out, b.ByteCount, b.Bytes) == GIF_ERROR)
            return false;
        open = true;
    }
    return !open || EGifPutExtensionTrailer(out) != GIF_ERROR;
}

// Writes the frame's rows in the order the descriptor promises: interlaced frames in their
// four passes, since the decoder gave the rows back in picture order.
bool put_raster(GifFileType* out, const SavedImage& im) {
    const GifImageDesc& d = im.ImageDesc;
    auto row = [&](int y) { return EGifPutLine(out, im.RasterBits + static_cast<size_t>(y) * d.Width, d.Width); };
    if (!d.Interlace) {
        for (int y = 0; y < d.Height; y++)
            if (row(y) == GIF_ERROR) return false;
        return true;
    }
    static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
        for (int y = start[pass]; y < d.Height; y += step[pass])
            if (row(y) == GIF_ERROR) return false;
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
    std::fprintf(stderr, "gifcat: %s: %s\n", what.c_str(), why.c_str());
}

// Opens and reads a whole input; false after its one line on stderr.
bool read_input(Input& in) {
    const int fd = open(in.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    int err = 0;
    if (fd < 0 || (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))) {
        report("cannot read '" + in.path + "'", std::strerror(fd < 0 ? errno : EISDIR));
        if (fd >= 0) close(fd);
        return false;
    }
    errno = 0;
    in.gif = DGifOpenFileHandle(fd, &err);  // closes fd when it fails
    if (in.gif && DGifSlurp(in.gif) != GIF_ERROR) return true;
    report("cannot read '" + in.path + "'", reason(in.gif ? in.gif->Error : err, errno, true));
    return false;
}

// Writes every frame of the inputs, in order, to out_path.
bool join(const std::vector<Input>& inputs, const std::string& out_path) {
    // The screen holds the largest input; colours, background and aspect come from the first.
    const GifFileType* first = inputs.front().gif;
    int width = 0, height = 0;
    bool gif89 = false;
    for (const Input& in : inputs) {
        width = std::max(width, static_cast<int>(in.gif->SWidth));
        height = std::max(height, static_cast<int>(in.gif->SHeight));
        for (int i = 0; i < in.gif->ImageCount; i++) gif89 = gif89 || in.gif->SavedImages[i].ExtensionBlockCount > 0;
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
    out->AspectByte = first->AspectByte;
    bool ok = EGifPutScreenDesc(out, width, height, first->SColorResolution, first->SBackGroundColor,
                                first->SColorMap) != GIF_ERROR;
    for (size_t f = 0; f < inputs.size() && ok; f++) {
        const GifFileType* gif = inputs[f].gif;
        for (int i = 0; i < gif->ImageCount && ok; i++) {
            const SavedImage& im = gif->SavedImages[i];
            const GifImageDesc& d = im.ImageDesc;
            const ColorMapObject* colours = d.ColorMap ? d.ColorMap : gif->SColorMap;
            const ColorMapObject* local = same_map(colours, first->SColorMap) ? nullptr : colours;
            // giflib drops, without freeing, the previous frame's local table when a frame has none.
            if (!local && out->Image.ColorMap) {
                GifFreeMapObject(out->Image.ColorMap);
                out->Image.ColorMap = nullptr;
            }
            ok = put_extensions(out, im, f == 0) &&
                 EGifPutImageDesc(out, d.Left, d.Top, d.Width, d.Height, d.Interlace, local) != GIF_ERROR &&
                 put_raster(out, im);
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
        std::vector<Input> inputs;
        bool ok = true;
        for (const std::string& path : in_paths) {
            inputs.push_back({path});
            ok = read_input(inputs.back());
            if (!ok) break;
        }
        ok = ok && join(inputs, out_path);
        for (Input& in : inputs) {
            int err = 0;
            if (in.gif) DGifCloseFile(in.gif, &err);
        }
        return ok ? 0 : 1;
    });
}
