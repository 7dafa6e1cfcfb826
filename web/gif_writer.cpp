// gif_writer.cpp — the part of giflib's interface that the recorder's GIF writing uses
// (platform/record_gif.cpp, platform/recording.cpp), written for the web page's recorder, which
// has no giflib: the file's blocks as giflib writes them, and LZW coded as giflib codes it (a
// clear code first, codes widened as the table grows, the table cleared when it is full).
// Decoding is not needed there: DGifOpen refuses.
#include <gif_lib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Codes handed out stop at 4094: once running_code reaches 4095, EGifPutLine sends a clear code
// instead of adding a string, so a code never needs more than 12 bits.
constexpr int max_code = 4095;    // the largest code a GIF holds (12 bits)
// Has to be a power of two, since probing wraps with table_size - 1 as a mask. Fewer than 4096
// strings are held between clears, so an empty slot is left to end each probe.
constexpr int table_size = 8192;  // the LZW table, open addressing: twice the codes it holds

// Coder state behind GifFileType::Private, made by EGifOpen and freed by EGifCloseFile. The arrays
// start uninitialised: EGifOpen sets block[0], and EGifPutImageDesc clears keys before the first
// lookup.
struct Writer {
    OutputFunc write;
    bool gif89 = false;
    int code_size = 8;        // the bits of a pixel, as the image's colour table has them
    // Doubles as the "image open" mark: while it is not 0 EGifPutImageDesc refuses a new image,
    // and while it is 0 EGifPutLine refuses pixels.
    int64_t pixels_left = 0;  // of the image being coded
    // LZW state
    int clear_code = 0, eof_code = 0, running_code = 0, running_bits = 0, max_code1 = 0;
    int current = -1;  // the code of the string so far; -1: none yet
    // Bits not yet written, lowest first. Between codes fewer than 8 wait here, so adding a 12-bit
    // code reaches 19 bits at most.
    uint32_t shift = 0;
    int shift_bits = 0;
    uint8_t block[256];         // a sub-block: its length, then up to 255 bytes
    // The + 1 keeps prefix 0 with pixel 0 distinct from an empty slot.
    uint32_t keys[table_size];  // (prefix code << 8 | pixel) + 1; 0: empty
    uint16_t codes[table_size];
};

Writer& writer(GifFileType* gif) { return *static_cast<Writer*>(gif->Private); }

// A short write counts as a failure. GIF_OK is 1 and GIF_ERROR 0, which is what lets callers chain
// these calls with && and stop at the first failure.
int put(GifFileType* gif, const void* bytes, int n) {
    if (writer(gif).write(gif, static_cast<const GifByteType*>(bytes), n) == n) return GIF_OK;
    gif->Error = E_GIF_ERR_WRITE_FAILED;
    return GIF_ERROR;
}

// Low byte first, as GIF stores its numbers: 320 goes out as 64, 1.
int put16(GifFileType* gif, int v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v & 255), static_cast<uint8_t>(v >> 8 & 255)};
    return put(gif, b, 2);
}

// The flags byte before a map gives only its bits per pixel, so ColorCount has to be 1 <<
// BitsPerPixel or a reader would lose its place in the file.
int put_map(GifFileType* gif, const ColorMapObject* map) {
    for (int i = 0; i < map->ColorCount; i++) {
        const GifColorType& c = map->Colors[i];
        const uint8_t rgb[3] = {c.Red, c.Green, c.Blue};
        if (put(gif, rgb, 3) == GIF_ERROR) return GIF_ERROR;
    }
    return GIF_OK;
}

ColorMapObject* copy_map(const ColorMapObject* map) { return GifMakeMapObject(map->ColorCount, map->Colors); }

// A byte of coded data into the sub-block; a full one is written.
int put_coded(GifFileType* gif, uint8_t byte) {
    Writer& w = writer(gif);
    // block[0] is the count and also the index of the last byte, so the first byte lands in
    // block[1].
    w.block[++w.block[0]] = byte;
    if (w.block[0] < 255) return GIF_OK;
    const int ok = put(gif, w.block, 256);
    w.block[0] = 0;
    return ok;
}

// A code at the running width; the width grows once the next code needs it.
int put_code(GifFileType* gif, int code) {
    Writer& w = writer(gif);
    // Codes are packed from the low bit up. With 8-bit pixels the clear code 256 takes 9 bits:
    // byte 0 goes out and a 1 bit stays. Code 65 then makes 65 << 1 | 1 = 131, which goes out
    // whole and leaves 2 bits.
    w.shift |= static_cast<uint32_t>(code) << w.shift_bits;
    w.shift_bits += w.running_bits;
    for (; w.shift_bits >= 8; w.shift_bits -= 8, w.shift >>= 8)
        if (put_coded(gif, static_cast<uint8_t>(w.shift & 255)) == GIF_ERROR) return GIF_ERROR;
    // Tested after the code is out, so the code just written keeps the old width. running_code is
    // the number the next new string gets: when it is 512, this code still goes out in 9 bits and
    // the following ones in 10.
    if (w.running_code >= w.max_code1 && code <= max_code) w.max_code1 = 1 << ++w.running_bits;
    return GIF_OK;
}

// The bits left, the last sub-block and the block that ends the image's data.
int flush_coded(GifFileType* gif) {
    Writer& w = writer(gif);
    // At most one round, as fewer than 8 bits wait; the last byte is padded with zero bits.
    // shift_bits may end below 0, hence the reset after the loop.
    for (; w.shift_bits > 0; w.shift_bits -= 8, w.shift >>= 8)
        if (put_coded(gif, static_cast<uint8_t>(w.shift & 255)) == GIF_ERROR) return GIF_ERROR;
    w.shift_bits = 0, w.shift = 0;
    // An empty sub-block must be skipped: its length byte of 0 would itself end the data, and the
    // terminator below would then be a stray byte.
    if (w.block[0] && put(gif, w.block, w.block[0] + 1) == GIF_ERROR) return GIF_ERROR;
    w.block[0] = 0;
    const uint8_t end = 0;
    return put(gif, &end, 1);
}

// Old entries in codes may stay, because find reads a code only after its key has matched.
void clear_table(Writer& w) { std::memset(w.keys, 0, sizeof w.keys); }

int find(const Writer& w, uint32_t key) {
    // The key has 20 bits, the prefix in the upper 12. Folding it by 12 lets the prefix's high
    // bits take part in the 13-bit slot number.
    for (uint32_t at = (key >> 12 ^ key) & (table_size - 1);; at = (at + 1) & (table_size - 1)) {
        if (w.keys[at] == key + 1) return w.codes[at];
        if (!w.keys[at]) return -1;
    }
}

// Expects a key that find has just reported missing; it does not look for duplicates.
void insert(Writer& w, uint32_t key, int code) {
    uint32_t at = (key >> 12 ^ key) & (table_size - 1);
    while (w.keys[at]) at = (at + 1) & (table_size - 1);
    w.keys[at] = key + 1;
    w.codes[at] = static_cast<uint16_t>(code);
}

}  // namespace

extern "C" {

GifFileType* EGifOpen(void* user, OutputFunc write, int* error) {
    // Zeroed memory matters: the colour map pointers must be null for EGifPutImageDesc and
    // EGifCloseFile, which free whatever they find there.
    auto* gif = static_cast<GifFileType*>(std::calloc(1, sizeof(GifFileType)));
    auto* w = gif ? new (std::nothrow) Writer : nullptr;
    if (!w) {
        std::free(gif);
        if (error) *error = E_GIF_ERR_NOT_ENOUGH_MEM;
        return nullptr;
    }
    w->write = write;
    w->block[0] = 0;
    gif->UserData = user;
    gif->Private = w;
    if (error) *error = E_GIF_SUCCEEDED;
    return gif;
}

// Takes effect only if called before EGifPutScreenDesc, which writes the signature.
void EGifSetGifVersion(GifFileType* gif, const bool gif89) { writer(gif).gif89 = gif89; }

int EGifPutScreenDesc(GifFileType* gif, const int width, const int height, const int colour_res, const int background,
                      const ColorMapObject* map) {
    gif->SWidth = width, gif->SHeight = height, gif->SColorResolution = colour_res, gif->SBackGroundColor = background;
    if (map && !(gif->SColorMap = copy_map(map))) return gif->Error = E_GIF_ERR_NOT_ENOUGH_MEM, GIF_ERROR;
    // Bit 7 tells of a global map, bits 4 to 6 hold colour_res - 1, bit 3 the sort flag and the
    // low three bits the map's size. An unsorted 256-colour map at colour_res 8 gives 0xF7. The
    // sort flag is read from the caller's map, as the copy does not carry it.
    const uint8_t flags = static_cast<uint8_t>((map ? 0x80 | (map->SortFlag ? 0x08 : 0) | (map->BitsPerPixel - 1) : 0) |
                                               (colour_res - 1) << 4);
    const uint8_t rest[3] = {flags, static_cast<uint8_t>(background), gif->AspectByte};
    const bool ok = put(gif, writer(gif).gif89 ? "GIF89a" : "GIF87a", 6) && put16(gif, width) && put16(gif, height) &&
                    put(gif, rest, 3) && (!map || put_map(gif, map));
    return ok ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionLeader(GifFileType* gif, const int code) {
    const uint8_t b[2] = {'!', static_cast<uint8_t>(code)};
    return put(gif, b, 2);
}

int EGifPutExtensionBlock(GifFileType* gif, const int length, const void* data) {
    // One byte holds the length, so it must be 1 to 255; a 0 would read as the end of the
    // extension.
    const auto n = static_cast<uint8_t>(length);
    return put(gif, &n, 1) && put(gif, data, length) ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionTrailer(GifFileType* gif) {
    const uint8_t end = 0;
    return put(gif, &end, 1);
}

int EGifPutExtension(GifFileType* gif, const int code, const int length, const void* data) {
    // Code 0 leaves out the leader, so just the data block and the terminator are written.
    const bool ok = (code == 0 || EGifPutExtensionLeader(gif, code)) && EGifPutExtensionBlock(gif, length, data) &&
                    EGifPutExtensionTrailer(gif);
    return ok ? GIF_OK : GIF_ERROR;
}

// Fills four bytes of ext and writes nothing to the file. Disposal 1, no user input, delay 10 and
// transparent colour 5 give 5, 10, 0, 5. Without a transparent colour bit 0 is clear, and a reader
// ignores the last byte.
size_t EGifGCBToExtension(const GraphicsControlBlock* gcb, GifByteType* ext) {
    ext[0] = static_cast<GifByteType>((gcb->DisposalMode & 7) << 2 | (gcb->UserInputFlag ? 2 : 0) |
                                      (gcb->TransparentColor != NO_TRANSPARENT_COLOR ? 1 : 0));
    ext[1] = static_cast<GifByteType>(gcb->DelayTime & 255);
    ext[2] = static_cast<GifByteType>(gcb->DelayTime >> 8 & 255);
    ext[3] = static_cast<GifByteType>(gcb->TransparentColor);
    return 4;
}

// The descriptor, the image's own colours if it has them, and the code size; the LZW coder
// starts with a clear code.
int EGifPutImageDesc(GifFileType* gif, const int left, const int top, const int width, const int height,
                     const bool interlace, const ColorMapObject* map) {
    Writer& w = writer(gif);
    if (w.pixels_left) return gif->Error = E_GIF_ERR_HAS_IMAG_DSCR, GIF_ERROR;
    const ColorMapObject* colours = map ? map : gif->SColorMap;
    if (!colours) return gif->Error = E_GIF_ERR_NO_COLOR_MAP, GIF_ERROR;
    if (gif->Image.ColorMap) GifFreeMapObject(gif->Image.ColorMap);
    // Cleared at once, so that a failed copy below does not leave a freed pointer for
    // EGifCloseFile to free again.
    gif->Image.ColorMap = nullptr;
    if (map && !(gif->Image.ColorMap = copy_map(map))) return gif->Error = E_GIF_ERR_NOT_ENOUGH_MEM, GIF_ERROR;
    gif->Image.Left = left, gif->Image.Top = top, gif->Image.Width = width, gif->Image.Height = height;
    gif->Image.Interlace = interlace;
    gif->ImageCount++;
    const uint8_t flags = static_cast<uint8_t>((map ? 0x80 | (map->BitsPerPixel - 1) : 0) | (interlace ? 0x40 : 0));
    // GIF allows no code size below 2, so a two-colour image is coded with 2 as well: clear code
    // 4, end code 5, first string 6, codes 3 bits wide at the start.
    w.code_size = colours->BitsPerPixel < 2 ? 2 : colours->BitsPerPixel;
    const uint8_t code_size = static_cast<uint8_t>(w.code_size);
    const bool ok = put(gif, ",", 1) && put16(gif, left) && put16(gif, top) && put16(gif, width) &&
                    put16(gif, height) && put(gif, &flags, 1) && (!map || put_map(gif, map)) && put(gif, &code_size, 1);
    if (!ok) return GIF_ERROR;
    // Set only after the header is out, so a failed write here does not leave an image open.
    w.pixels_left = int64_t(width) * height;
    w.clear_code = 1 << w.code_size;
    w.eof_code = w.clear_code + 1;
    w.running_code = w.eof_code + 1;
    w.running_bits = w.code_size + 1;
    w.max_code1 = 1 << w.running_bits;
    w.current = -1;
    w.shift = 0, w.shift_bits = 0, w.block[0] = 0;
    clear_table(w);
    return put_code(gif, w.clear_code);
}

// The line may be any run of pixels, since current lives on between calls and strings cross line
// ends. Four pixels of value 1 in an 8-bit image give the codes 256, 1, 258, 1, 257: the second
// pixel makes string 258 (1 1), which the third then matches.
int EGifPutLine(GifFileType* gif, GifPixelType* line, int length) {
    Writer& w = writer(gif);
    if (length > w.pixels_left) return gif->Error = E_GIF_ERR_DATA_TOO_BIG, GIF_ERROR;
    w.pixels_left -= length;
    const int mask = (1 << w.code_size) - 1;
    for (int i = 0; i < length; i++) {
        // Bits above the code size are dropped, as they would collide with the clear and end
        // codes.
        const int pixel = line[i] & mask;
        if (w.current < 0) {
            w.current = pixel;
            continue;
        }
        const uint32_t key = static_cast<uint32_t>(w.current) << 8 | static_cast<uint32_t>(pixel);
        const int code = find(w, key);
        if (code >= 0) {
            w.current = code;
            continue;
        }
        if (put_code(gif, w.current) == GIF_ERROR) return GIF_ERROR;
        w.current = pixel;
        // The table is full: the new string is not added. The clear code must go out at the old
        // width, before the reset; current keeps the pixel and starts the first string of the new
        // table.
        if (w.running_code >= max_code) {
            if (put_code(gif, w.clear_code) == GIF_ERROR) return GIF_ERROR;
            w.running_code = w.eof_code + 1;
            w.running_bits = w.code_size + 1;
            w.max_code1 = 1 << w.running_bits;
            clear_table(w);
        } else {
            insert(w, key, w.running_code++);
        }
    }
    // The last pixel of the image closes it: the pending string, the end code and the remaining
    // bits are written here, with no separate call.
    if (w.pixels_left) return GIF_OK;
    const bool ok = (w.current < 0 || put_code(gif, w.current)) && put_code(gif, w.eof_code) && flush_coded(gif);
    return ok ? GIF_OK : GIF_ERROR;
}

// Coded data as it is (a sub-block: its length, then its bytes), or, given none, the block
// that ends it.
int EGifPutCodeNext(GifFileType* gif, const GifByteType* block) {
    // These pixels never pass through EGifPutLine, so the count is dropped to let the next image
    // begin. The clear code that EGifPutImageDesc queued is still only in shift and block; it is
    // not written, and the next descriptor discards it.
    writer(gif).pixels_left = 0;
    if (!block) return EGifPutExtensionTrailer(gif);
    return put(gif, block, block[0] + 1);
}

int EGifCloseFile(GifFileType* gif, int* error) {
    if (!gif) return GIF_ERROR;
    // Everything is freed even if this write fails, so gif is invalid after the call either way.
    // The error is copied out first, because it lives in the freed structure.
    const int ok = put(gif, ";", 1);
    if (error) *error = ok ? E_GIF_SUCCEEDED : gif->Error;
    GifFreeMapObject(gif->Image.ColorMap);
    GifFreeMapObject(gif->SColorMap);
    delete static_cast<Writer*>(gif->Private);
    std::free(gif);
    return ok;
}

ColorMapObject* GifMakeMapObject(int count, const GifColorType* colours) {
    // Finds the smallest power of two that holds count, then accepts only an exact fit from 2 to
    // 256: 256 gives 8 bits, while 3 stops at 2 bits (4 colours) and is refused.
    int bits = 1;
    while ((1 << bits) < count) bits++;
    if (count != 1 << bits || bits > 8) return nullptr;
    auto* map = static_cast<ColorMapObject*>(std::calloc(1, sizeof(ColorMapObject)));
    if (!map) return nullptr;
    map->Colors = static_cast<GifColorType*>(std::calloc(static_cast<size_t>(count), sizeof(GifColorType)));
    if (!map->Colors) {
        std::free(map);
        return nullptr;
    }
    map->ColorCount = count;
    map->BitsPerPixel = bits;
    // Without colours the map stays as calloc left it, all black.
    if (colours) std::memcpy(map->Colors, colours, static_cast<size_t>(count) * sizeof(GifColorType));
    return map;
}

void GifFreeMapObject(ColorMapObject* map) {
    if (!map) return;
    std::free(map->Colors);
    std::free(map);
}

// Names the errors this file sets; other values, E_GIF_SUCCEEDED among them, fall to the default.
// The strings are constants and must not be freed.
const char* GifErrorString(int error) {
    switch (error) {
        case E_GIF_ERR_WRITE_FAILED: return "Failed to write to given file";
        case E_GIF_ERR_HAS_IMAG_DSCR: return "Image descriptor is written already";
        case E_GIF_ERR_NO_COLOR_MAP: return "Neither global nor local color map";
        case E_GIF_ERR_DATA_TOO_BIG: return "Number of pixels bigger than width * height";
        case E_GIF_ERR_NOT_ENOUGH_MEM: return "Failed to allocate required memory";
        case D_GIF_ERR_NOT_READABLE: return "Given file was not opened for read";
        default: return "Unknown error";
    }
}

// The recorder writes GIFs and reads none.
GifFileType* DGifOpen(void*, InputFunc, int* error) {
    if (error) *error = D_GIF_ERR_NOT_READABLE;
    return nullptr;
}
int DGifSlurp(GifFileType*) { return GIF_ERROR; }
int DGifCloseFile(GifFileType* gif, int* error) {
    if (error) *error = D_GIF_ERR_NOT_READABLE;
    std::free(gif);
    return GIF_ERROR;
}

}  // extern "C"
