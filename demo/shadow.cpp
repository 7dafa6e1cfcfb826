// shadow.cpp — the lit-model scene: a turning torus lit by a light the user turns, seven fill
// modes on keypad + and -, and a cross that marks the light; with a model chosen (--model),
// any built-in model or an OBJ file's, Tab stepping through them.
#include "demo/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo/bringup.h"
#include "demo/bump.h"
#include "demo/meshfit.h"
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

const char* const fill_mode_names[kFillModes] = {"flat",        "Gouraud", "highlight",       "texture",
                                                 "environment", "bump",    "bump environment"};

static uint8_t* PolyListMem = nullptr;
static uint8_t* TorusPointsMem = nullptr;
static uint8_t* conv_pointsmem = nullptr;
static uint8_t* conv_normalsmem = nullptr;
static uint8_t* conv_orignormalsmem = nullptr;
static uint8_t* point_normals_mem = nullptr;

// A scene block (64 KB unless a chosen model needs more) and its first 32 KB boundary; the
// scene cannot run without it.
static uint8_t* AllocBlock(uint8_t** mem, const char* what, size_t size = 65536) {
    *mem = static_cast<uint8_t*>(std::malloc(size));
    if (*mem == nullptr) {
        std::fprintf(stderr, "lit-model scene: cannot allocate %zu bytes for %s\n", size, what);
        std::exit(1);
    }
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(*mem) + 32767) & ~uintptr_t(32767));
}

// ---- Chosen models ------------------------------------------------------------------------
// Without SelectShadowModel the scene shows the torus alone, as it always has. With it, the
// scene shows the chosen model and Tab steps through the five built-in ones and the file's.

const char* const shadow_model_names[5] = {"torus", "cube", "face", "qorm", "duck"};

// The torus's farthest vertex lies 161 from its centre and the torus stands 600 away. Every
// other model is scaled to four times that radius and stands four times as far: the same size
// on the screen, with finer whole coordinates to turn.
static constexpr int32_t shown_radius = 644;
const int32_t shadow_model_radius = shown_radius;
static const VECTOR shown_pos = {0, 0, 2400};

static bool model_chosen = false;
static std::string file_name;    // the file's name without its folders
static int32_t first_shown = 0;  // the chosen one: a built-in's number, or 5 for the file's
static MODEL file_model;         // the OBJ file's, when one was chosen
static MODEL builtin_shown[5];   // fitted copies of cube, face, qorm and duck (entry 0 unused)
static MODEL* shown[6];          // what Tab steps through: the torus, the copies, the file's
static int32_t shown_count = 0, shown_now = 0;

bool IsBuiltinModel(const std::string& name) {
    for (int32_t i = 0; i < 5; ++i)
        if (name == shadow_model_names[i]) return true;
    return false;
}

bool SelectShadowModel(const std::string& name) {
    for (int32_t i = 0; i < 5; ++i)
        if (name == shadow_model_names[i]) {
            FreeModel(&file_model);
            model_chosen = true;
            first_shown = i;
            return true;
        }
    return false;
}

void SelectShadowFile(const MODEL& model, const std::string& name) {
    FreeModel(&file_model);
    file_model = model;
    model_chosen = true;
    first_shown = 5;
    file_name = name.substr(name.find_last_of('/') + 1);
}

void ClearShadowModel() {
    FreeModel(&file_model);
    model_chosen = false;
    first_shown = 0;
}

const char* ShownModelName() {
    if (!model_chosen) return nullptr;
    // Before the scene starts, and between its runs, the chosen one.
    const int32_t n = shown_count > 0 ? shown_now : first_shown;
    return n == 5 ? file_name.c_str() : shadow_model_names[n];
}

static MODEL* drawn_model = nullptr;  // what the last pass drew, while the scene runs

bool DrawnModelCover(int32_t* faces, double* cover) {
    if (drawn_model == nullptr) return false;
    *faces = drawn_model->num_polys;
    *cover = DrawnCover(drawn_model);
    return true;
}

std::string SlowModelReason(const std::string& name, int32_t faces, double cover) {
    if (!(cover >= slow_cover)) return "";
    return "'" + name + "': " + std::to_string(faces) + " faces, drawn over the screen about " +
           std::to_string(std::lround(cover)) + " times a pass";
}

static void BuildShownModels() {
    FitModel(&builtin_shown[1], cube, shown_radius);
    FitModel(&builtin_shown[2], face, shown_radius);
    FitModel(&builtin_shown[3], qorm, shown_radius);
    FitModel(&builtin_shown[4], duck, shown_radius);
    shown[0] = &Torus;
    for (int32_t i = 1; i < 5; ++i) shown[i] = &builtin_shown[i];
    shown_count = 5;
    if (first_shown == 5) {
        PrepareModel(&file_model);
        shown[shown_count++] = &file_model;
    }
    shown_now = first_shown;
}

static void FreeShownModels() {
    for (MODEL& m : builtin_shown) FreeModel(&m);
    ReleaseModel(&file_model);
    shown_count = 0;
}

// The work blocks hold one VECTOR per vertex or face of the biggest model Tab can reach.
static size_t WorkBlockSize() {
    int32_t most = std::max({face.num_polys, qorm.num_polys, duck.num_polys, qorm.num_points});
    if (first_shown == 5) most = std::max({most, file_model.num_points, file_model.num_polys});
    return std::max<size_t>(65536, 32768 + sizeof(VECTOR) * size_t(most));
}

// The texture page of SetShadowTexture, in a block with the shared page's margins round it.
static uint8_t* own_texture_mem = nullptr;
static uint8_t* own_texture = nullptr;

void SetShadowTexture(const uint8_t* page) {
    std::free(own_texture_mem);
    own_texture_mem = own_texture = nullptr;
    if (page == nullptr) return;
    own_texture_mem = static_cast<uint8_t*>(std::calloc(1, page_block_size));
    if (own_texture_mem == nullptr) {
        std::fprintf(stderr, "lit-model scene: cannot allocate %zu bytes for the texture page\n", page_block_size);
        std::exit(1);
    }
    own_texture = align_64k(own_texture_mem + page_margin);
    std::memcpy(own_texture, page, 65536);
}

// With a texture page of its own, the page the fill mode reads: the texture in the texture and
// environment modes, the loaded page otherwise.
static void ChoosePage(uint8_t* loaded) {
    const bool textured = fillmode == kTexture || fillmode == kEnvironment;
    uint8_t* const want = own_texture != nullptr && textured ? own_texture : loaded;
    if (t_page == want) return;
    t_page = want;
    t_page_version++;
}

void InitShadow() {
    TorusPolyList = reinterpret_cast<int16_t*>(AllocBlock(&PolyListMem, "the torus face list"));
    TorusPoints = reinterpret_cast<VECTOR*>(AllocBlock(&TorusPointsMem, "the torus vertices"));
    const size_t work = model_chosen ? WorkBlockSize() : 65536;
    conv_points = reinterpret_cast<VECTOR*>(AllocBlock(&conv_pointsmem, "the projected vertices", work));
    conv_normals = reinterpret_cast<VECTOR*>(AllocBlock(&conv_normalsmem, "the rotated normals", work));
    conv_orignormals = reinterpret_cast<VECTOR*>(AllocBlock(&conv_orignormalsmem, "the face normals"));
    point_normals = reinterpret_cast<VECTOR*>(AllocBlock(&point_normals_mem, "the vertex normals", work));

    Torus.poly_list = TorusPolyList;
    Torus.normals = conv_orignormals;
    face.normals = conv_orignormals;
    qorm.normals = conv_orignormals;
    duck.normals = conv_orignormals;
    cube.normals = conv_orignormals;
    Torus.points = TorusPoints;

    CreateTorus();
    Precalculate_normals(&Torus);
    if (model_chosen) BuildShownModels();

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
    uint8_t* const loaded_page = t_page;
    while (KMAP[KEY_ESC] == 0) {
        vsync();
        dbuffer();
        clrbuffer();

        ChoosePage(loaded_page);

        drawn_model = model_chosen ? shown[shown_now] : &Torus;
        DrawModel(drawn_model, &cubeang, drawn_model == &Torus ? &cubepos : &shown_pos);
        RotatePoint(&light_source_pos, &light_source, &light_source_ang);

        cubeang.vx = (cubeang.vx - 17) & 4095;
        cubeang.vy = (cubeang.vy + 22) & 4095;
        cubeang.vz = (cubeang.vz + 19) & 4095;

        if (LightCrossShown()) DrawLightSource();

        if (KMAP[KEY_UP]) light_source_ang.vx = (light_source_ang.vx - 32) & 4095;
        if (KMAP[KEY_DOWN]) light_source_ang.vx = (light_source_ang.vx + 32) & 4095;
        if (KMAP[KEY_LEFT]) light_source_ang.vy = (light_source_ang.vy - 32) & 4095;
        if (KMAP[KEY_RIGHT]) light_source_ang.vy = (light_source_ang.vy + 32) & 4095;
        if (KMAP[KEY_INS]) light_source_ang.vz = (light_source_ang.vz - 32) & 4095;
        if (KMAP[KEY_DEL]) light_source_ang.vz = (light_source_ang.vz + 32) & 4095;

        // One step per press: wait for the release before the next pass.
        if (KMAP[KEY_KPPLUS]) {
            fillmode = uint8_t((fillmode + 1) % kFillModes);
            while (KMAP[KEY_KPPLUS]) kbwait();
        }
        if (KMAP[KEY_KPMINUS]) {
            fillmode = fillmode == 0 ? uint8_t(kFillModes - 1) : uint8_t(fillmode - 1);
            while (KMAP[KEY_KPMINUS]) kbwait();
        }
        if (model_chosen && KMAP[KEY_TAB]) {
            shown_now = (shown_now + 1) % shown_count;
            while (KMAP[KEY_TAB]) kbwait();
        }
    }
    drawn_model = nullptr;
    if (t_page != loaded_page) {
        t_page = loaded_page;
        t_page_version++;
    }
    if (model_chosen) FreeShownModels();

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
