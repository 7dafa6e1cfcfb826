// gif.cpp — frames shown at retrace ticks as an animated GIF at real speed.
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/media.h"
#include "platform/outfile.h"

namespace platform {

constexpr int width = 320, height = 200;

namespace {

// GIF delays are in hundredths of a second, and players stretch delays under 2 to 10:
// a frame is written only once it has lasted 2 or more; a shorter one gives way to the next.
constexpr int64_t min_delay_cs = 2;

struct Picture {
    std::array<uint8_t, width * height> pixels;
    std::array<uint8_t, 768> dac;
};

struct Recorder {
    GifFileType* gif = nullptr;
    std::string path;
    bool have_pending = false;
    Picture pending;                 // the frame on show, its time still running
    int64_t pending_cs = 0;          // when it came on show
    bool have_ready = false;
    Picture ready;                   // the image before it, its delay known, held back so that
    int64_t ready_delay = 0;         // a last frame too short to show can still join it
    bool have_written = false;
    Picture written;                 // the picture the player shows after the last write
    std::array<uint8_t, 768> global_dac{};
    bool failed = false;
};

int64_t tick_to_cs(int64_t tick) { return (tick * 100 + 35) / 70; }  // rounded

ColorMapObject* make_map(const std::array<uint8_t, 768>& dac) {
    GifColorType colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = {dac_to_8bit(dac[i * 3]), dac_to_8bit(dac[i * 3 + 1]), dac_to_8bit(dac[i * 3 + 2])};
    return GifMakeMapObject(256, colours);
}

void put_delay(Recorder& rec, int64_t delay_cs) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = static_cast<int>(std::min<int64_t>(delay_cs, 65535));
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(rec.gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) rec.failed = true;
}

// Writes the ready picture: only the rectangle that changed when the colours stay, the
// whole picture with its own colour table when they differ from the file's.
void write_ready(Recorder& rec) {
    const Picture& p = rec.ready;
    int x0 = 0, y0 = 0, x1 = width - 1, y1 = height - 1;
    bool same_colours = rec.have_written && p.dac == rec.written.dac;
    if (same_colours) {
        x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (p.pixels[y * width + x] != rec.written.pixels[y * width + x]) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        if (x1 < 0) x0 = x1 = y0 = y1 = 0;  // nothing changed: one pixel carries the delay
    }
    put_delay(rec, rec.ready_delay);
    ColorMapObject* local = p.dac == rec.global_dac ? nullptr : make_map(p.dac);
    // giflib drops, without freeing, the previous image's local table when an image has none.
    if (!local && rec.gif->Image.ColorMap) {
        GifFreeMapObject(rec.gif->Image.ColorMap);
        rec.gif->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(rec.gif, x0, y0, x1 - x0 + 1, y1 - y0 + 1, false, local) == GIF_ERROR) rec.failed = true;
    GifFreeMapObject(local);
    for (int y = y0; y <= y1 && !rec.failed; y++)
        if (EGifPutLine(rec.gif, const_cast<GifPixelType*>(&p.pixels[y * width + x0]), x1 - x0 + 1) == GIF_ERROR)
            rec.failed = true;
    rec.written = p;
    rec.have_written = true;
    rec.have_ready = false;
}

// The pending picture has been on show for delay_cs: it becomes the ready one.
void pending_done(Recorder& rec, int64_t delay_cs) {
    if (rec.have_ready) write_ready(rec);
    rec.ready = rec.pending;
    rec.ready_delay = delay_cs;
    rec.have_ready = true;
}

void add_frame(Recorder& rec, const uint8_t* screen, const uint8_t* dac, int64_t tick) {
    Picture p;
    std::memcpy(p.pixels.data(), screen, p.pixels.size());
    std::memcpy(p.dac.data(), dac, p.dac.size());
    int64_t now_cs = tick_to_cs(tick);
    if (!rec.have_pending) {
        // The first frame sets the file's colour table and the endless loop.
        rec.global_dac = p.dac;
        ColorMapObject* map = make_map(p.dac);
        if (EGifPutScreenDesc(rec.gif, width, height, 8, 0, map) == GIF_ERROR) rec.failed = true;
        GifFreeMapObject(map);
        static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(rec.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(rec.gif, sizeof app, app) == GIF_ERROR ||
            EGifPutExtensionBlock(rec.gif, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(rec.gif) == GIF_ERROR)
            rec.failed = true;
        rec.pending = p;
        rec.pending_cs = now_cs;
        rec.have_pending = true;
        return;
    }
    if (p.pixels == rec.pending.pixels && p.dac == rec.pending.dac) return;  // the same picture goes on
    if (now_cs - rec.pending_cs < min_delay_cs) {
        rec.pending = p;  // too short to show on its own: the newer picture takes its place
        return;
    }
    pending_done(rec, now_cs - rec.pending_cs);
    rec.pending = p;
    rec.pending_cs = now_cs;
}

class GifFile final : public GifRecording {
public:
    GifFile(GifFileType* gif, const std::string& path) {
        rec.gif = gif;
        rec.path = path;
    }
    ~GifFile() override {
        int err = 0;
        if (rec.gif) EGifCloseFile(rec.gif, &err);  // not finished: the file ends where it is
    }
    void frame(const uint8_t* screen, const uint8_t* dac, int64_t tick) override {
        if (rec.gif) add_frame(rec, screen, dac, tick);
    }
    bool finish(int64_t end_tick) override {
        if (!rec.gif) return !rec.failed;
        if (!rec.have_pending) {  // nothing was presented: a black picture keeps the file valid
            static const uint8_t black[width * height + 768] = {};
            add_frame(rec, black, black + width * height, 0);
        }
        int64_t last = tick_to_cs(end_tick) - rec.pending_cs;
        if (last < min_delay_cs && rec.have_ready) {
            rec.ready = rec.pending;  // too short on its own: the last picture ends the one before
            rec.ready_delay += last;
        } else {
            pending_done(rec, std::max(min_delay_cs, last));
        }
        write_ready(rec);
        int err = 0;
        if (EGifCloseFile(rec.gif, &err) == GIF_ERROR) rec.failed = true;
        rec.gif = nullptr;
        if (rec.failed) std::fprintf(stderr, "writing '%s' failed\n", rec.path.c_str());
        return !rec.failed;
    }

private:
    Recorder rec;
};

}  // namespace

namespace {
int gif_sink(GifFileType* gif, const GifByteType* bytes, int n) {
    return static_cast<OutFile*>(gif->UserData)->write(bytes, static_cast<size_t>(n)) ? n : 0;
}
}  // namespace

GifFileType* open_gif_output(OutFile& out, int* error) { return EGifOpen(&out, gif_sink, error); }

std::unique_ptr<GifRecording> GifRecording::create(const std::string& path, std::string* error) {
    // Opened here rather than by giflib, which would make the file readable by its owner only.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        if (error) *error = "cannot create '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    int err = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &err);
    if (!gif) {
        close(fd);
        if (error) *error = "cannot create '" + path + "': " + GifErrorString(err);
        return nullptr;
    }
    EGifSetGifVersion(gif, true);
    return std::make_unique<GifFile>(gif, path);
}

}  // namespace platform
