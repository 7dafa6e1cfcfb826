// shadow.cpp — the lit-model scene: a turning torus lit by a light the user turns, seven fill
// modes on keypad + and -, and a cross that marks the light.
#include "demo/shadow.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "demo/bump.h"
#include "demo/model.h"
#include "engine/general/general.h"
#include "engine/math/math.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"

VECTOR cubeang = {0, 0, 0};
VECTOR cubepos = {0, 0, 0};
VECTOR light_source_pos = {0, 0, 4095};
VECTOR light_source_ang = {0, 0, 0};
VECTOR* conv_orignormals = nullptr;
uint8_t start_fillmode = 0;

const char* const fill_mode_names[7] = {"flat",        "Gouraud", "highlight",       "texture",
                                        "environment", "bump",    "bump environment"};

static uint8_t* PolyListMem = nullptr;
static uint8_t* TorusPointsMem = nullptr;
static uint8_t* conv_pointsmem = nullptr;
static uint8_t* conv_normalsmem = nullptr;
static uint8_t* conv_orignormalsmem = nullptr;
static uint8_t* point_normals_mem = nullptr;

// A 64 KB scene block and its first 32 KB boundary; the scene cannot run without it.
static uint8_t* AllocBlock(uint8_t** mem, const char* what) {
    *mem = static_cast<uint8_t*>(std::malloc(65536));
    if (*mem == nullptr) {
        std::fprintf(stderr, "lit-model scene: cannot allocate 65536 bytes for %s\n", what);
        std::exit(1);
    }
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(*mem) + 32767) & ~uintptr_t(32767));
}

void InitShadow() {
    TorusPolyList = reinterpret_cast<int16_t*>(AllocBlock(&PolyListMem, "the torus face list"));
    TorusPoints = reinterpret_cast<VECTOR*>(AllocBlock(&TorusPointsMem, "the torus vertices"));
    conv_points = reinterpret_cast<VECTOR*>(AllocBlock(&conv_pointsmem, "the projected vertices"));
    conv_normals = reinterpret_cast<VECTOR*>(AllocBlock(&conv_normalsmem, "the rotated normals"));
    conv_orignormals = reinterpret_cast<VECTOR*>(AllocBlock(&conv_orignormalsmem, "the face normals"));
    point_normals = reinterpret_cast<VECTOR*>(AllocBlock(&point_normals_mem, "the vertex normals"));

    Torus.poly_list = TorusPolyList;
    Torus.normals = conv_orignormals;
    face.normals = conv_orignormals;
    qorm.normals = conv_orignormals;
    duck.normals = conv_orignormals;
    cube.normals = conv_orignormals;
    Torus.points = TorusPoints;

    CreateTorus();
    Precalculate_normals(&Torus);

    cubeang = {320, 130, 240};
    cubepos = {0, 0, 600};

    BuildShadowPal();
    BuildBumpOverlay();
}

static void FreeBlock(uint8_t** mem) {
    std::free(*mem);
    *mem = nullptr;
}

void ControlShadow() {
    fillmode = start_fillmode;
    while (KMAP[KEY_ESC] == 0) {
        vsync();
        dbuffer();
        clrbuffer();

        DrawModel(&Torus, &cubeang, &cubepos);
        RotatePoint(&light_source_pos, &light_source, &light_source_ang);

        cubeang.vx = (cubeang.vx - 17) & 4095;
        cubeang.vy = (cubeang.vy + 22) & 4095;
        cubeang.vz = (cubeang.vz + 19) & 4095;

        // The cross shows where the light is when it stands on the viewer's side; the
        // texture modes do not depend on the light, so they go without it.
        if (light_source.vz < 0 && fillmode != 2 && fillmode != 3 && fillmode != 4) DrawLightSource();

        if (KMAP[KEY_UP]) light_source_ang.vx = (light_source_ang.vx - 32) & 4095;
        if (KMAP[KEY_DOWN]) light_source_ang.vx = (light_source_ang.vx + 32) & 4095;
        if (KMAP[KEY_LEFT]) light_source_ang.vy = (light_source_ang.vy - 32) & 4095;
        if (KMAP[KEY_RIGHT]) light_source_ang.vy = (light_source_ang.vy + 32) & 4095;
        if (KMAP[KEY_INS]) light_source_ang.vz = (light_source_ang.vz - 32) & 4095;
        if (KMAP[KEY_DEL]) light_source_ang.vz = (light_source_ang.vz + 32) & 4095;

        // One step per press: wait for the release before the next pass.
        if (KMAP[KEY_KPPLUS]) {
            fillmode = uint8_t((fillmode + 1) % 7);
            while (KMAP[KEY_KPPLUS]) kbwait();
        }
        if (KMAP[KEY_KPMINUS]) {
            fillmode = fillmode == 0 ? 6 : uint8_t(fillmode - 1);
            while (KMAP[KEY_KPMINUS]) kbwait();
        }
    }

    FreeBlock(&PolyListMem);
    FreeBlock(&TorusPointsMem);
    FreeBlock(&conv_pointsmem);
    FreeBlock(&conv_normalsmem);
    FreeBlock(&conv_orignormalsmem);
    FreeBlock(&point_normals_mem);
}

static bool OnScreen(int32_t x, int32_t y) { return x > 0 && x < 320 && y > 0 && y < 200; }

void DrawLightSource() {
    const int32_t x = light_source.vx / 8, y = light_source.vy / 8, z = light_source.vz / 8 + 1800;
    const int32_t x1 = (x - 32) * 384 / z + 160, y1 = y * 384 / z + 100;
    const int32_t x2 = (x + 32) * 384 / z + 160, y2 = y * 384 / z + 100;
    const int32_t x3 = x * 384 / z + 160, y3 = (y - 32) * 384 / z + 100;
    const int32_t x4 = x * 384 / z + 160, y4 = (y + 32) * 384 / z + 100;
    // Whole or not at all.
    if (!OnScreen(x1, y1) || !OnScreen(x2, y2) || !OnScreen(x3, y3) || !OnScreen(x4, y4)) return;
    DrawLine(x1, y1, x2, y2, 243);
    DrawLine(x3, y3, x4, y4, 243);
}

void BuildShadowPal() {
    uint8_t pal[768];
    for (int32_t i = 0; i < 256; ++i) {
        pal[i * 3 + 0] = uint8_t(i / 4);
        pal[i * 3 + 1] = uint8_t(i > 192 ? i - 192 : 0);
        pal[i * 3 + 2] = 0;
    }
    Set_Palette(pal);
}
