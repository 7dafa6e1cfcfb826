// bench_iff.cpp — byte rates of the IFF decoder on a 320x200 8-plane ILBM and a PBM made here with
// ByteRun1 bodies, beside SDL2_image decoding the same files from memory.
#include <SDL.h>
#include <dlfcn.h>

#include "bench/bench_support.h"
#include "engine/general/general.h"
#include "engine/general/general_internal.h"

#ifdef HAVE_SDL2_IMAGE
#include <SDL_image.h>
#endif

namespace {

// 320 is a multiple of 8, so a row of one bit plane is exactly 40 bytes, an even count that needs
// no row padding.
constexpr int kWidth = 320, kHeight = 200;

// A picture with what real ones have: banded gradients, filled shapes with patterns, and a dithered
// strip, so that runs and literals both occur.
std::vector<uint8_t> make_picture() {
    std::vector<uint8_t> p(kWidth * kHeight);
    bench::Rng rng;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t c = static_cast<uint8_t>(16 + y / 4);
            const int dx = x - 110, dy = y - 100;
            // The shade changes only every 6 pixels along a row, which gives ByteRun1 short runs
            // inside the disc.
            if (dx * dx + dy * dy < 70 * 70) c = static_cast<uint8_t>(96 + ((x / 6 + y / 6) & 15));
            if (x > 230) c = static_cast<uint8_t>(200 + (rng.next() & 7));
            // Each of these 200 pixels differs from its neighbour, so in the PBM they become two
            // literals, of 128 and 72 bytes, before the flat stretch from x = 200.
            if (y > 170 && x < 200) c = static_cast<uint8_t>(x & 255);
            p[y * kWidth + x] = c;
        }
    return p;
}

// ByteRun1: runs of three or more equal bytes repeat, everything else goes in literals of up to 128.
void byterun1(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    // For example, 7 7 7 9 5 becomes 254 7, then 1 9 5.
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            // A run of 3 is stored as -2 (254) and one of 128 as -127 (129). With literal headers
            // at 0 to 127, the value 128, a no-op in ByteRun1, is never written.
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        while (i + lit < n && lit < 128) {
            // Stops the literal where a run of three begins. This cannot happen at lit = 0,
            // because the run test above would have taken those bytes, so lit is at least 1 and
            // the header lit - 1 never wraps.
            if (i + lit + 2 < n && in[i + lit] == in[i + lit + 1] && in[i + lit] == in[i + lit + 2]) break;
            ++lit;
        }
        out.push_back(static_cast<uint8_t>(lit - 1));
        out.insert(out.end(), in + i, in + i + lit);
        i += lit;
    }
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Most significant byte first, as IFF requires: 64000 goes out as 0, 0, 250, 0. The counter
    // must be signed for the loop to end below zero.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    out.insert(out.end(), id, id + 4);
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // Chunks start on even offsets. The pad byte is left out of the chunk's own size but does
    // count towards the enclosing FORM.
    if (data.size() & 1) out.push_back(0);
}

std::vector<uint8_t> make_file(const std::vector<uint8_t>& picture, bool planar) {
    // Big-endian header fields: 320 is stored as 1, 64. The 8 is the plane count and the later 1
    // selects ByteRun1, so both must agree with the body built below.
    std::vector<uint8_t> bmhd = {
        kWidth >> 8, kWidth & 255, kHeight >> 8, kHeight & 255, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 10, 12,
        kWidth >> 8, kWidth & 255, kHeight >> 8, kHeight & 255};
    std::vector<uint8_t> cmap(768);
    // Any palette will do, since the checks compare pixel indices and not colours.
    for (int i = 0; i < 768; ++i) cmap[i] = static_cast<uint8_t>((i * 37) ^ (i / 3));
    std::vector<uint8_t> body;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = &picture[y * kWidth];
        if (!planar) {
            byterun1(row, kWidth, body);
            continue;
        }
        // Plane 0 holds the lowest bit of each pixel. Every plane row is packed on its own, so no
        // run crosses a row or plane boundary.
        for (int plane = 0; plane < 8; ++plane) {
            uint8_t bits[kWidth / 8] = {};
            // The leftmost pixel takes the high bit: x = 10 sets 0x20 in byte 1.
            for (int x = 0; x < kWidth; ++x)
                if (row[x] >> plane & 1) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            byterun1(bits, sizeof bits, body);
        }
    }
    std::vector<uint8_t> forms;
    chunk(forms, "BMHD", bmhd);
    chunk(forms, "CMAP", cmap);
    chunk(forms, "BODY", body);
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M'};
    // The FORM size covers the four type letters and all chunks, but not the 8 bytes of FORM
    // header.
    put32(file, static_cast<uint32_t>(forms.size() + 4));
    const char* type = planar ? "ILBM" : "PBM ";
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), forms.begin(), forms.end());
    return file;
}

struct Pictures {
    std::vector<uint8_t> picture, ilbm, pbm;
};

const Pictures& pictures() {
    // Built once, on the first call, and kept until exit, so the pointers main takes to the files
    // stay valid while the benchmarks run.
    static const Pictures p = [] {
        Pictures r;
        r.picture = make_picture();
        r.ilbm = make_file(r.picture, true);
        r.pbm = make_file(r.picture, false);
        return r;
    }();
    return p;
}

using Decoder = uint16_t (*)(const std::vector<uint8_t>& file, uint8_t* dest);

void BM_decode(benchmark::State& state, const std::vector<uint8_t>& file, Decoder decode) {
    std::vector<uint8_t> dest(kWidth * kHeight);
    // Checked once before timing, so a decoder that fails or gives wrong pixels reports an error
    // instead of a speed.
    if (decode(file, dest.data()) != 0xFFFF || dest != pictures().picture)
        return state.SkipWithError("the decoded picture differs from the one encoded");
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode(file, dest.data()));
        benchmark::ClobberMemory();
    }
    // Counts decoded pixels, not file bytes, so rates compare directly between ILBM and PBM
    // despite their different packed sizes.
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

// SDL2_image is linked when the build provides it; otherwise its loader is looked up at run time.
using LoadLbm = SDL_Surface* (*)(SDL_RWops*);

LoadLbm sdl_image_loader() {
#ifdef HAVE_SDL2_IMAGE
    return &IMG_LoadLBM_RW;
#else
    // The library stays open because the returned pointer leads into it. A missing library or
    // symbol both give nullptr.
    void* lib = dlopen("libSDL2_image-2.0.so.0", RTLD_NOW);
    return lib ? reinterpret_cast<LoadLbm>(dlsym(lib, "IMG_LoadLBM_RW")) : nullptr;
#endif
}

void BM_sdl_image(benchmark::State& state, const std::vector<uint8_t>& file) {
    const LoadLbm load = sdl_image_loader();
    if (load == nullptr) return state.SkipWithError("SDL2_image is not installed");
    const auto decode = [&] { return load(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()))); };
    SDL_Surface* s = decode();
    bool same = s != nullptr && s->format->BitsPerPixel == 8;
    // Compared row by row because a surface's pitch may exceed its width. A failed load leaves
    // same false, so s is not dereferenced.
    for (int y = 0; same && y < kHeight; ++y)
        same =
            std::memcmp(static_cast<uint8_t*>(s->pixels) + y * s->pitch, &pictures().picture[y * kWidth], kWidth) == 0;
    SDL_FreeSurface(s);
    if (!same) return state.SkipWithError("SDL2_image decodes a different picture");
    // The time includes creating and freeing a surface, whereas BM_decode reuses one destination
    // buffer.
    for (auto _ : state) SDL_FreeSurface(decode());
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

}  // namespace

int main(int argc, char** argv) {
    bench::setup_blocks();
    // Lambdas without captures convert to plain Decoder pointers, giving the three signatures one
    // shape. The order must match names below.
    const Decoder decoders[] = {
        [](const std::vector<uint8_t>& f, uint8_t* d) { return DEC_IFF(f.data(), d); },
        [](const std::vector<uint8_t>& f, uint8_t* d) { return DEC_IFF(f.data(), f.size(), d, kWidth * kHeight); },
        [](const std::vector<uint8_t>& f, uint8_t* d) {
            return DEC_IFF_PLAIN(f.data(), f.size(), d, kWidth * kHeight);
        },
    };
    const char* names[] = {"DEC_IFF", "DEC_IFF_bounded", "DEC_IFF_PLAIN"};
    const std::pair<const char*, const std::vector<uint8_t>*> files[] = {{"ILBM", &pictures().ilbm},
                                                                         {"PBM", &pictures().pbm}};
    // The benchmarks run only in run_main, after this loop has ended, so each lambda copies its
    // file pointer and decoder.
    for (const auto& [kind, file] : files) {
        for (int i = 0; i < 3; ++i)
            bench::add(std::string("iff/") + names[i] + "/" + kind,
                       [file = file, d = decoders[i]](benchmark::State& st) { BM_decode(st, *file, d); });
        bench::add(std::string("iff/SDL2_image/") + kind,
                   [file = file](benchmark::State& st) { BM_sdl_image(st, *file); });
    }
    return bench::run_main(argc, argv);
}
