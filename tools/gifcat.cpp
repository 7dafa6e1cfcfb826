// gifcat.cpp — joins animated GIFs frame by frame into one: every frame keeps its delay, its
// place and its colours; the first file's loop setting is the one that stays.
//
// Usage: gifcat OUT.gif IN1.gif IN2.gif ... The output has the first file's colour table as its
// own; a frame whose colours differ from it gets them as a local table. Pixel indices are
// copied unchanged. A file that cannot be read or written gets one line on stderr and exit
// status 1, a bad command line the usage and status 2.
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

void report(const std::string& what, int err) {
    std::fprintf(stderr, "gifcat: %s: %s\n", what.c_str(), GifErrorString(err));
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
    int err = 0;
    // Opened here rather than by giflib, so that the file gets the permissions the umask allows.
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    GifFileType* out = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &err);
    if (fd < 0) err = E_GIF_ERR_OPEN_FAILED;
    if (!out) {
        if (fd >= 0) close(fd);
        report("cannot create '" + out_path + "'", err);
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
    if (!ok || !closed) {
        report("cannot write '" + out_path + "'", ok ? err : put_err);
        std::remove(out_path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gifcat OUT.gif IN1.gif IN2.gif ...\n");
        return 2;
    }
    std::vector<Input> inputs;
    bool ok = true;
    for (int i = 2; i < argc && ok; i++) {
        int err = 0;
        Input in{argv[i], DGifOpenFileName(argv[i], &err)};
        if (in.gif) inputs.push_back(in);
        if (!in.gif || DGifSlurp(in.gif) == GIF_ERROR) {
            report("cannot read '" + in.path + "'", in.gif ? in.gif->Error : err);
            ok = false;
        }
    }
    ok = ok && join(inputs, argv[1]);
    for (Input& in : inputs) {
        int err = 0;
        DGifCloseFile(in.gif, &err);
    }
    return ok ? 0 : 1;
}
