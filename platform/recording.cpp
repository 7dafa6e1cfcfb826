// recording.cpp — the recording format a file name asks for, and GIF image data compressed
// apart from the file it goes into (so that two codings can be weighed, or copied as they are).
#include "platform/recording.h"

#include <gif_lib.h>

#include <algorithm>
#include <cctype>

#include "platform/media.h"
#include "platform/outfile.h"

namespace platform {

// Maps file extensions to recorders and carries GIF pixels to and from their compressed
// sub-blocks. giflib reads and writes through callbacks, so gif_compress and gif_decompress keep a
// small GIF in a byte vector, reached through the handle's UserData, and cut out or wrap the image
// data themselves. Blocks from gif_compress can go on to gif_put_compressed or back through
// gif_decompress, with a code size of 8. begin_finish stands apart: recorders call it before
// completing a file, and go on only if it returns true.
bool Recording::begin_finish(bool finished, bool presented, const std::string& path, int64_t blank_tick,
                             std::string* error) {
    if (finished) {
        if (error) *error = "cannot write '" + path + "': the recording was closed";
        return false;
    }
    if (!presented) {
        // One zeroed array holds both the 320 x 200 = 64000 indices and the 768 palette bytes
        // after them, so each pixel is index 0 and that entry is black.
        static const uint8_t black[320 * 200 + 768] = {};
        frame(black, black + 320 * 200, blank_tick);
    }
    return true;
}

// *format is written only on a match, so a caller's default survives an unknown extension;
// toggle_capture relies on this for its webp.
bool record_format_of(const std::string& path, RecordFormat* format) {
    size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "out.gif/take" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (RecordFormat f :
         {RecordFormat::gif, RecordFormat::webp, RecordFormat::mp4, RecordFormat::webm, RecordFormat::mkv}) {
        if (ext == record_extension(f)) {
            *format = f;
            return true;
        }
    }
    return false;
}

const char* record_extension(RecordFormat format) {
    switch (format) {
        case RecordFormat::gif: return "gif";
        case RecordFormat::webp: return "webp";
        case RecordFormat::mp4: return "mp4";
        case RecordFormat::webm: return "webm";
        case RecordFormat::mkv: return "mkv";
    }
    return "";
}

const char* record_extensions() { return ".gif, .webp, .mp4, .webm or .mkv"; }

std::unique_ptr<Recording> start_recording(const std::string& path, RecordFormat format, std::string* error,
                                           const VideoSettings& video) {
    if (format == RecordFormat::gif) return start_gif_recording(path, error);
    if (format == RecordFormat::webp) return start_webp_recording(path, error);
    return start_video_recording(path, format, video, error);
}

namespace {

int append(GifFileType* gif, const GifByteType* bytes, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// giflib expects the count written, so a failed write is reported as 0.
int to_output(GifFileType* gif, const GifByteType* bytes, int n) {
    return static_cast<OutFile*>(gif->UserData)->write(bytes, static_cast<size_t>(n)) ? n : 0;
}

}  // namespace

// The handle keeps a pointer to out, which must outlive it.
GifFileType* open_gif_output(OutFile& out, int* error) { return EGifOpen(&out, to_output, error); }

bool gif_compress(const uint8_t* pixels, int pitch, int width, int height, std::vector<uint8_t>* blocks) {
    // A whole GIF is written to memory, and the image's data cut out of it: giflib compresses
    // only into a file of its own.
    std::vector<uint8_t> file;
    int err = 0;
    GifFileType* gif = EGifOpen(&file, append, &err);
    if (!gif) return false;
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR;
    // giflib has its own copy of the map by now, and freeing null does nothing.
    GifFreeMapObject(map);
    // append has received the header and colour table already, so with 6 + 7 + 768 bytes written
    // the descriptor starts at 781.
    const size_t descriptor = file.size();
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> row(static_cast<size_t>(width));  // giflib masks the line in place
    for (int y = 0; y < height && ok; y++) {
        std::copy(pixels + static_cast<ptrdiff_t>(y) * pitch, pixels + static_cast<ptrdiff_t>(y) * pitch + width,
                  row.begin());
        ok = EGifPutLine(gif, row.data(), width) != GIF_ERROR;
    }
    // Closing comes before the test of ok so that the handle is released after a failure too.
    ok = EGifCloseFile(gif, &err) != GIF_ERROR && ok;
    // The descriptor is 10 bytes, then the code size byte; the file ends in its trailer.
    const size_t data = descriptor + 11;
    if (!ok || file.size() < data + 2 || file[data - 1] != 8 || file.back() != ';') return false;
    blocks->assign(file.begin() + static_cast<ptrdiff_t>(data), file.end() - 1);
    return true;
}

bool gif_put_compressed(GifFileType* gif, const std::vector<uint8_t>& blocks) {
    size_t at = 0;
    while (at < blocks.size() && blocks[at] != 0) {
        if (at + 1 + blocks[at] > blocks.size()) break;  // cut short: the end block follows
        if (EGifPutCodeNext(gif, &blocks[at]) == GIF_ERROR) return false;
        at += 1 + blocks[at];
    }
    // A null block writes the terminating 0 and marks the image complete in giflib, so it is
    // needed even when blocks is empty.
    return EGifPutCodeNext(gif, nullptr) != GIF_ERROR;
}

namespace {

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // at never passes the end, so the subtraction cannot wrap; a short count tells giflib the data
    // ran out.
    const size_t take = std::min(static_cast<size_t>(n), r->bytes->size() - r->at);
    std::copy_n(r->bytes->data() + r->at, take, out);
    r->at += take;
    return static_cast<int>(take);
}

// Low byte first, as GIF stores numbers: 320 becomes 64, 1.
void put16(std::vector<uint8_t>& v, int x) {
    v.push_back(static_cast<uint8_t>(x & 255));
    v.push_back(static_cast<uint8_t>(x >> 8 & 255));
}

}  // namespace

bool gif_decompress(int code_size, const std::vector<uint8_t>& blocks, int width, int height,
                    std::vector<uint8_t>* pixels) {
    // The data put in a file of its own, one image and no colours, for giflib to decode: it
    // decodes only from a file.
    if (code_size < 1 || code_size > 8 || width <= 0 || height <= 0) return false;
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
    put16(file, width);
    put16(file, height);
    file.insert(file.end(), {0, 0, 0, 0x2C, 0, 0, 0, 0});
    put16(file, width);
    put16(file, height);
    // No local colour table and no interlacing, so giflib leaves the rows in stored order.
    file.push_back(0);
    file.push_back(static_cast<uint8_t>(code_size));
    file.insert(file.end(), blocks.begin(), blocks.end());
    file.push_back(';');
    Reader reader{&file};
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, read_bytes, &err);
    if (!gif) return false;
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1 && gif->SavedImages[0].RasterBits;
    // Copied before the close below, which frees the raster.
    if (ok) pixels->assign(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + size_t(width) * height);
    DGifCloseFile(gif, &err);
    return ok;
}

// The smallest width that holds the count, kept within 2 to 8: 100 colours give 7, as 64 < 100 <=
// 128, while 2 colours give 2, the least GIF allows.
int gif_code_size(int colour_count) {
    int bits = 1;
    while (bits < 8 && (1 << bits) < colour_count) bits++;
    return bits < 2 ? 2 : bits;
}

}  // namespace platform
