// test_gifcat.cpp — the gifcat tool that joins the scene recordings: frames, delays and colours
// kept, compressed data copied where it can be, and what it cannot read refused with no output.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/hostile.h"
#include "support/platform_images.h"

namespace fs = std::filesystem;

namespace {

// gifcat run in dir on the files named there, its status and what it said.
hostile::Run Gifcat(const fs::path& dir, const std::vector<std::string>& files) {
    // The tool's own path and each file name are quoted one by one, so the shell passes each as a
    // single argument. The first name in files is the output, the rest are the inputs in joining
    // order.
    std::string command = hostile::quote(BINARY_DIR "/gifcat");
    for (const std::string& f : files) command += " " + hostile::quote(f);
    return hostile::shell(dir, command);
}

// One frame to be written and later looked for in the joined file. The pixels are colour indices
// in plain top to bottom order, width * height of them, even when interlace is set; WriteGif does
// the reordering.
struct TestFrame {
    int left, top, width, height;
    bool interlace;
    std::vector<GifColorType> local;  // empty: the file's colours
    // The delay is in hundredths of a second and has 16 bits in the file, so 65535 is the largest.
    // Transparent is a colour index or NO_TRANSPARENT_COLOR, which makes index 0 a real choice.
    int delay, disposal, transparent;
    std::vector<uint8_t> pixels;
};
// Frames with an empty local table use global, so the global table must be filled whenever such a
// frame is present.
struct TestGif {
    int width, height;
    std::vector<GifColorType> global;
    int loops;  // -1: no loop extension
    std::vector<TestFrame> frames;
};

// An empty list gives null, which giflib takes as "no table here". GifMakeMapObject accepts only a
// power of two as the count, so the tables in these tests have 2, 4 or 8 entries. The caller frees
// the map.
ColorMapObject* MakeMap(const std::vector<GifColorType>& c) {
    return c.empty() ? nullptr : GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

// Writes the file through giflib's sequential calls, which put each part out as they are called,
// so the order here is the order in the file: screen, loop extension, then control block,
// descriptor and pixels of each frame.
void WriteGif(const fs::path& path, const TestGif& g) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    ASSERT_NE(gif, nullptr);
    // Selects GIF89a, the version that has extensions. It has to come before EGifPutScreenDesc,
    // which writes the version into the file's first bytes.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(g.global);
    EXPECT_NE(EGifPutScreenDesc(gif, g.width, g.height, 8, 0, global), GIF_ERROR);
    // giflib keeps its own copy of the table, so this one can go at once; freeing null is allowed.
    // The same holds for the local table below.
    GifFreeMapObject(global);
    if (g.loops >= 0) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // The loop count is stored low byte first after a sub-block id of 1: 3 loops give 1, 3, 0.
        const GifByteType loop[] = {1, static_cast<GifByteType>(g.loops & 255), static_cast<GifByteType>(g.loops >> 8)};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, sizeof app, app);
        EGifPutExtensionBlock(gif, sizeof loop, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (const TestFrame& f : g.frames) {
        // A graphics control block applies to the image that follows it, so it is written before
        // the descriptor.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delay;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        ColorMapObject* local = MakeMap(f.local);
        if (!local && gif->Image.ColorMap) {  // giflib would drop the last local table unfreed
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        EXPECT_NE(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local), GIF_ERROR);
        GifFreeMapObject(local);
        // EGifPutLine stores lines in the order they are handed over and does not interlace by
        // itself. The four passes therefore pick the rows here: a height of 5 gives 0, 4, 2, 1, 3.
        std::vector<int> rows;
        if (f.interlace) {
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++)
                for (int y = start[pass]; y < f.height; y += step[pass]) rows.push_back(y);
        } else {
            for (int y = 0; y < f.height; y++) rows.push_back(y);
        }
        // EGifPutLine takes a pointer to writable pixels, so it gets a copy and the expected frame
        // stays as it was.
        std::vector<uint8_t> px = f.pixels;
        for (int y : rows) EXPECT_NE(EGifPutLine(gif, px.data() + y * f.width, f.width), GIF_ERROR);
    }
    EXPECT_NE(EGifCloseFile(gif, &err), GIF_ERROR);
}

// GifColorType has no comparison of its own; flat bytes can be compared with == and printed by the
// test when they differ.
std::vector<uint8_t> Rgb(const std::vector<GifColorType>& c) {
    std::vector<uint8_t> rgb;
    for (const GifColorType& x : c) rgb.insert(rgb.end(), {x.Red, x.Green, x.Blue});
    return rgb;
}

// A pattern that steps by 5, which shares no factor with 2, 4, 8 or 256, so each colour comes up
// before any repeats. Ramp(3, 2, 8, 4) gives 4, 1, 6, 3, 0, 5.
std::vector<uint8_t> Ramp(int w, int h, int colours, int seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w * h));
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>((i * 5 + seed) % colours);
    return px;
}

TEST(Gifcat, KeepsEveryFrameItsDelayAndItsColours) {
    const std::vector<GifColorType> a = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // As long as a but different in entries 0 and 3, so comparing only the sizes of the tables
    // would not tell them apart.
    const std::vector<GifColorType> b = {{9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}};
    const std::vector<GifColorType> c = {{0, 0, 0}, {10, 20, 30}, {40, 50, 60}, {70, 80, 90},
                                         {1, 1, 1}, {2, 2, 2},    {3, 3, 3},    {4, 4, 4}};
    // The three frames cover the three cases for colours: the file's own table, a local table that
    // differs, and a local table equal to the global one, which the joined file is expected to do
    // without.
    const TestGif first = {6,
                           4,
                           a,
                           0,
                           {{0, 0, 6, 4, false, {}, 7, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(6, 4, 4, 0)},
                            {3, 1, 2, 2, false, b, 13, DISPOSE_BACKGROUND, 1, Ramp(2, 2, 4, 1)},
                            {0, 0, 6, 4, true, a, 2, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(6, 4, 4, 2)}}};
    // Here the colour cases turn round: frames that relied on this file's table c now need it as a
    // local one, while the frame with local table a matches the output's table and needs none. The
    // loop count of 3 differs from the first file's 0, so the check below can tell whose was kept.
    const TestGif second = {5,
                            5,
                            c,
                            3,
                            {{0, 0, 5, 5, true, {}, 250, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(5, 5, 8, 3)},
                             {4, 4, 1, 1, false, a, 65535, DISPOSE_PREVIOUS, 0, {2}},
                             {1, 0, 3, 2, false, {}, 0, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(3, 2, 8, 4)}}};
    hostile::TempDir tmp("gifcat");
    const fs::path& dir = tmp.path;
    WriteGif(dir / "first.gif", first);
    WriteGif(dir / "second.gif", second);
    ASSERT_EQ(Gifcat(dir, {"out.gif", "first.gif", "second.gif"}).status, 0);

    GifReader out((dir / "out.gif").string());
    ASSERT_NE(out.gif, nullptr);
    EXPECT_EQ(out.gif->SWidth, 6);
    EXPECT_EQ(out.gif->SHeight, 5);  // room for the taller second file
    ASSERT_NE(out.gif->SColorMap, nullptr);
    std::vector<uint8_t> global;
    for (int i = 0; i < out.gif->SColorMap->ColorCount; i++)
        global.insert(global.end(), {out.gif->SColorMap->Colors[i].Red, out.gif->SColorMap->Colors[i].Green,
                                     out.gif->SColorMap->Colors[i].Blue});
    EXPECT_EQ(global, Rgb(a));

    // Each output frame is paired with the input frame and the colours it was shown with. The
    // pointers refer into first and second, which must stay unchanged while the list is in use.
    std::vector<std::pair<const TestFrame*, const std::vector<GifColorType>*>> expected;
    for (const TestFrame& f : first.frames) expected.push_back({&f, f.local.empty() ? &first.global : &f.local});
    for (const TestFrame& f : second.frames) expected.push_back({&f, f.local.empty() ? &second.global : &f.local});
    ASSERT_EQ(out.gif->ImageCount, static_cast<int>(expected.size()));
    int loop_extensions = 0;
    for (int i = 0; i < out.gif->ImageCount; i++) {
        const TestFrame& f = *expected[i].first;
        const SavedImage& im = out.gif->SavedImages[i];
        EXPECT_EQ(im.ImageDesc.Left, f.left) << i;
        EXPECT_EQ(im.ImageDesc.Top, f.top) << i;
        EXPECT_EQ(im.ImageDesc.Width, f.width) << i;
        EXPECT_EQ(im.ImageDesc.Height, f.height) << i;
        EXPECT_EQ(im.ImageDesc.Interlace, f.interlace) << i;
        // f.pixels is in plain row order, so for the interlaced frames this also checks that the
        // rows were stored in the right passes.
        EXPECT_EQ(std::vector<uint8_t>(im.RasterBits, im.RasterBits + f.width * f.height), f.pixels) << i;
        EXPECT_EQ(ImageColours(out.gif, i), Rgb(*expected[i].second)) << i;
        // A local table only where the colours differ from the file's.
        EXPECT_EQ(im.ImageDesc.ColorMap != nullptr, Rgb(*expected[i].second) != Rgb(a)) << i;
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(out.gif, i, &gcb), GIF_OK) << i;
        EXPECT_EQ(gcb.DelayTime, f.delay) << i;
        EXPECT_EQ(gcb.DisposalMode, f.disposal) << i;
        EXPECT_EQ(gcb.TransparentColor, f.transparent) << i;
        // giflib attaches extensions to the image after them and keeps each further sub-block as a
        // separate entry marked CONTINUE_EXT_FUNC_CODE. That is why the loop count is looked for
        // at k + 1, and why it must belong to image 0.
        for (int k = 0; k < im.ExtensionBlockCount; k++) {
            const ExtensionBlock& e = im.ExtensionBlocks[k];
            if (e.Function != APPLICATION_EXT_FUNC_CODE) continue;
            loop_extensions++;
            EXPECT_EQ(i, 0);
            ASSERT_EQ(e.ByteCount, 11);
            EXPECT_EQ(std::memcmp(e.Bytes, "NETSCAPE2.0", 11), 0);
            ASSERT_LT(k + 1, im.ExtensionBlockCount);
            const ExtensionBlock& loop = im.ExtensionBlocks[k + 1];
            EXPECT_EQ(loop.Function, CONTINUE_EXT_FUNC_CODE);
            ASSERT_EQ(loop.ByteCount, 3);
            EXPECT_EQ(loop.Bytes[0], 1);
            EXPECT_EQ(loop.Bytes[1] | loop.Bytes[2] << 8, first.loops) << "the first file's loop count";
        }
    }
    // Both inputs carry a loop extension, so a second one here would mean that the second file's
    // was copied as well.
    EXPECT_EQ(loop_extensions, 1);
}

// Each image's code size and compressed data as the file stores them.
std::vector<std::pair<int, std::vector<uint8_t>>> StoredImages(const fs::path& path) {
    // Walks the records without decompressing anything. A read error ends the loop just as the end
    // of the file does, giving a shorter list, so callers check the number of images.
    std::vector<std::pair<int, std::vector<uint8_t>>> images;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    EXPECT_NE(gif, nullptr) << path;
    if (!gif) return images;
    for (GifRecordType type; DGifGetRecordType(gif, &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE;) {
        GifByteType* block = nullptr;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            // An extension has to be read to its last sub-block before the next record type can be
            // asked for.
            DGifGetExtension(gif, &code, &block);
            while (block) DGifGetExtensionNext(gif, &block);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            DGifGetImageDesc(gif);
            auto& image = images.emplace_back();
            DGifGetCode(gif, &image.first, &block);
            while (block) {
                // block[0] is the sub-block's length and is copied along with the data, so two
                // images are equal only if their data is also split into sub-blocks in the same
                // way.
                image.second.insert(image.second.end(), block, block + 1 + block[0]);
                DGifGetCodeNext(gif, &block);
            }
        }
    }
    DGifCloseFile(gif, &err);
    return images;
}

// A GIF as another encoder may write it: images coded with 8-bit codes whatever their colour
// table (giflib codes a 2-colour image with 2 bits), and all literals: after a clear code, 9
// bits each while fewer than 256 have been sent (giflib would code repeats as strings). The
// file's table has 2 colours, or 256 when wide_table is set.
std::vector<uint8_t> WideCodedGif(const std::vector<std::vector<uint8_t>>& frames, int w, int h, bool interlace,
                                  bool wide_table = false) {
    // The sizes are written as one byte with a zero high byte, so w and h must be below 256. In
    // the flags, the top bit announces a colour table and the low three bits n give 2^(n+1)
    // entries: 0x80 means 2, 0x87 means 256.
    std::vector<uint8_t> f = {
        'G', 'I', 'F', '8', '9', 'a', uint8_t(w), 0, uint8_t(h), 0, uint8_t(wide_table ? 0x87 : 0x80), 0, 0};
    for (int i = 0; i < (wide_table ? 256 : 2); i++) f.insert(f.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
    for (const auto& pixels : frames) {
        // The pixels go out in the order given. With interlace set they must already be in stored
        // order, as only the flag changes here. The final 8 is the code size.
        f.insert(f.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, uint8_t(interlace ? 0x40 : 0), 8});
        std::vector<uint8_t> bytes;
        uint32_t acc = 0;
        int n = 0;
        // Packs codes lowest bit first, with fewer than 8 bits left over between calls. From
        // empty, put(256) emits 0x00 and keeps a single 1 bit; put(7) then makes 15, emits 0x0F
        // and keeps two zero bits.
        auto put = [&](int code) {
            acc |= uint32_t(code) << n;
            for (n += 9; n >= 8; n -= 8, acc >>= 8) bytes.push_back(uint8_t(acc));
        };
        // With 8-bit codes, 256 is the clear code and 257 ends the image.
        put(256);
        for (uint8_t p : pixels) put(p);
        put(257);
        if (n > 0) bytes.push_back(uint8_t(acc));
        // A sub-block holds at most 255 bytes because its length is one byte; a zero length ends
        // the image's data. A frame of 120 pixels is 122 codes of 9 bits, 138 bytes, and fits in
        // one.
        for (size_t at = 0; at < bytes.size(); at += 255) {
            size_t len = std::min<size_t>(255, bytes.size() - at);
            f.push_back(uint8_t(len));
            f.insert(f.end(), bytes.begin() + at, bytes.begin() + at + len);
        }
        f.push_back(0);
    }
    f.push_back(';');
    return f;
}

TEST(Gifcat, CopiesEachFramesCompressedDataAsItStands) {
    // giflib-made files, and one whose codes are not as giflib would make them.
    const std::vector<GifColorType> a = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const std::vector<GifColorType> b = {{9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3},
                                         {4, 4, 4}, {5, 5, 5},   {6, 6, 6},   {7, 7, 7}};
    const TestGif first = {40,
                           30,
                           a,
                           0,
                           {{0, 0, 40, 30, false, {}, 7, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(40, 30, 4, 0)},
                            {5, 3, 20, 17, true, b, 3, DISPOSE_DO_NOT, 2, Ramp(20, 17, 8, 1)}}};
    const TestGif second = {32,
                            32,
                            b,
                            -1,
                            {{0, 0, 32, 32, false, {}, 5, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(32, 32, 8, 3)},
                             {1, 1, 9, 9, true, a, 9, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(9, 9, 4, 4)}}};
    hostile::TempDir tmp("gifcat-copy");
    const fs::path& dir = tmp.path;
    WriteGif(dir / "first.gif", first);
    WriteGif(dir / "second.gif", second);
    // The 256-entry table makes 8 the code size giflib would use too, so these frames can be
    // copied. The run of 120 equal pixels would shrink if coded again, which the byte comparison
    // would show.
    const auto literal = WideCodedGif({Ramp(12, 10, 256, 5), std::vector<uint8_t>(120, 7)}, 12, 10, false, true);
    // The unnamed stream is destroyed at the end of the statement, so the file is complete before
    // gifcat is started.
    std::ofstream(dir / "literal.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(literal.data()), literal.size());
    ASSERT_EQ(Gifcat(dir, {"out.gif", "first.gif", "second.gif", "literal.gif"}).status, 0);
    auto in = StoredImages(dir / "first.gif");
    for (auto& image : StoredImages(dir / "second.gif")) in.push_back(image);
    for (auto& image : StoredImages(dir / "literal.gif")) in.push_back(image);
    const auto out = StoredImages(dir / "out.gif");
    ASSERT_EQ(out.size(), 6u);
    ASSERT_EQ(in.size(), 6u);
    for (size_t i = 0; i < in.size(); i++) {
        // Code size and data belong together: the same bytes read with another code size would
        // decode differently.
        EXPECT_EQ(out[i].first, in[i].first) << "image " << i;
        EXPECT_TRUE(out[i].second == in[i].second) << "image " << i << " was coded again";
    }
}

TEST(Gifcat, CodesAgainOnlyFramesWhoseCodeSizeGiflibWouldNotWrite) {
    hostile::TempDir tmp("gifcat-wide");
    const fs::path& dir = tmp.path;
    const int w = 6, h = 5;
    std::vector<std::vector<uint8_t>> stored = {std::vector<uint8_t>(w * h), std::vector<uint8_t>(w * h)};
    // The first frame is alike in every row and cannot show a wrong row order. The second
    // alternates by stored row, 0, 1, 0, 1, 0, which interlacing spreads over the image as 0, 1,
    // 0, 0, 1 from the top.
    for (int i = 0; i < w * h; i++) stored[0][i] = uint8_t(i % 3 == 0), stored[1][i] = uint8_t(i / w % 2);
    const auto bytes = WideCodedGif(stored, w, h, true);
    std::ofstream(dir / "wide.gif", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const TestGif after = {6,
                           5,
                           {{0, 0, 0}, {255, 255, 255}},
                           -1,
                           {{0, 0, 6, 5, false, {}, 4, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, Ramp(6, 5, 2, 1)}}};
    WriteGif(dir / "after.gif", after);
    ASSERT_EQ(Gifcat(dir, {"out.gif", "wide.gif", "after.gif"}).status, 0);
    const auto out = StoredImages(dir / "out.gif");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, 2);  // coded again, as giflib codes two colours
    EXPECT_EQ(out[1].first, 2);
    EXPECT_TRUE(out[2].second == StoredImages(dir / "after.gif")[0].second) << "the giflib file's frame is copied";
    // The bytes differ by design, so the frames are compared as decoded pixels, with both files
    // read in the same way.
    GifReader in((dir / "wide.gif").string()), joined((dir / "out.gif").string());
    ASSERT_NE(in.gif, nullptr);
    ASSERT_NE(joined.gif, nullptr);
    ASSERT_EQ(in.gif->ImageCount, 2);
    ASSERT_EQ(joined.gif->ImageCount, 3);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(joined.gif->SavedImages[i].ImageDesc.Interlace) << i;
        const GifByteType* got = joined.gif->SavedImages[i].RasterBits;
        const GifByteType* want = in.gif->SavedImages[i].RasterBits;
        EXPECT_EQ(std::vector<uint8_t>(got, got + w * h), std::vector<uint8_t>(want, want + w * h)) << "image " << i;
    }

    // A frame whose data does not decode is refused, and nothing is written.
    auto damaged = bytes;
    // Offset 30 comes after 13 header bytes, 6 of colour table and 11 of descriptor and code size.
    // It is the length of the first sub-block: 32 codes of 9 bits make 36, which turns into 219,
    // more than the 87 bytes left in the file.
    damaged[30] ^= 0xFF;  // inside the first image's codes
    std::ofstream(dir / "damaged.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), damaged.size());
    const hostile::Run refused = Gifcat(dir, {"bad.gif", "damaged.gif"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("damaged.gif"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "bad.gif"));
}

TEST(Gifcat, RefusesWhatItCannotReadAndLeavesNoOutput) {
    hostile::TempDir tmp("refuse");
    const fs::path& dir = tmp.path;
    std::ofstream(dir / "junk.gif") << "not a picture";
    // An output name with no inputs is a usage error with its own status, 2; an input that is
    // missing or unreadable gives 1.
    EXPECT_EQ(Gifcat(dir, {"out.gif"}).status, 2);
    EXPECT_EQ(Gifcat(dir, {"out.gif", "missing.gif"}).status, 1);
    const hostile::Run junk = Gifcat(dir, {"out.gif", "junk.gif"});
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.err.find("junk.gif"), std::string::npos) << junk.err;
    // All three runs named the same output, so one check at the end covers them all.
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
}

}  // namespace
