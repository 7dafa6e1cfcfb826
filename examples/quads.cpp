// quads.cpp — the engine's fills called directly: a flat, a Gouraud and a textured quad drawn
// into a frame buffer of the program's own, written as a binary PGM of palette indices.
// Links the static library (the engine's C++ functions are not in the shared one).
// Usage: quads OUT.pgm
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/poly/poly.h"
#include "engine/system/system.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quads OUT.pgm\n");
        return 2;
    }
    // The fills draw into d_buffer and read texels from t_page, both 64 KB blocks on 64 KB
    // boundaries (engine/include/types.h); the textured fill reads the page's rows around it too.
    std::vector<uint8_t> frame_block(2 * 65536), page_block(2 * 65536 + 1024);
    auto aligned = [](uint8_t* p) {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 65535) & ~uintptr_t(65535));
    };
    d_buffer = aligned(frame_block.data());
    t_page = aligned(page_block.data() + 512);
    for (int i = 0; i < 65536; i++) t_page[i] = uint8_t((i >> 8) ^ i);  // a pattern of stripes
    t_page_version++;

    PolyF4(20, 20, 100, 30, 90, 90, 15, 80, 40);                     // flat, colour 40
    PolyG4(120, 20, 200, 20, 200, 100, 120, 100, 16, 80, 160, 240);  // Gouraud, a level per corner
    const UVINFO uv = {0, 0, 255, 0, 255, 255, 0, 255};
    PolyFT4(220, 30, 300, 15, 310, 110, 230, 95, &uv);  // the page's texels

    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "P5\n320 200\n255\n");
    const bool written = std::fwrite(d_buffer, 1, 64000, f) == 64000;
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "quads: cannot write '%s'\n", argv[1]);
        return 1;
    }
    int drawn = 0;
    for (int i = 0; i < 64000; i++) drawn += d_buffer[i] != 0;
    std::printf("%s: %d pixels drawn\n", argv[1], drawn);
    return drawn > 0 ? 0 : 1;
}
