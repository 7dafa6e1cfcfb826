// bringup.h — the program's one bring-up: the scenes by name, the shared blocks and how they
// are laid out, and the routine that runs a scene from system start to shutdown. The driver,
// the tests, the attract recording and the benchmarks all run scenes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/session.h"

// A scene: its entry-point pair, and whether it loads a palette of its own (the frustum scene
// shows in whatever the mode set loaded, so the driver leaves the DAC alone for it).
struct SCENE {
    const char* name;
    void (*init)();
    void (*control)();
    bool own_palette;
    // The lit-model scene: it draws a model in the fill modes, and the fill mode, the model and
    // the texture of a run are its own.
    bool lit_model;
};
extern const SCENE scene_table[4];              // shadow (the default), bump, bsp, frustum
const SCENE* FindScene(std::string_view name);  // nullptr: no scene of that name

// Memory policy. The shared blocks are 128 KB with a 64 KB aligned pointer in them; the
// texture page's block has room for page_margin bytes either side, since the bump-lit and
// bump-map fills read a few rows around the page. Blocks are zeroed; the page file fills all
// 65536 bytes of the page, since one of any other length is refused.
constexpr size_t shared_block_size = 131072;
constexpr size_t page_margin = 512;
constexpr size_t page_block_size = shared_block_size + 2 * page_margin;
// The first 64 KB boundary at or above p.
inline uint8_t* align_64k(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 65535) & ~uintptr_t(65535));
}

extern uint8_t* d_buffer_mem;  // the blocks behind d_buffer and t_page
extern uint8_t* t_page_mem;

// initgraphics, clrbuffer, initkbint; then the frame loop may start.
void Init_System();
// The frame loop is over: clrbuffer, removekbint, inittext.
void Deinit_System();

// Runs one scene as the program does: starts the session under config, allocates the shared
// blocks, Init_System, loads t_page (page_file, which must hold exactly 65536 bytes, or the
// 65536 bytes of page when it is given), loads the empty iff_palette if the scene has its own,
// the scene's Init and Control, Deinit_System, frees the blocks and stops the session. False, with *error set, when
// the session cannot start (one line) or an output could not be completed when it stopped (a
// line for each); a page file that cannot be read ends the program.
bool RunScene(const SCENE& scene, const platform::Config& config, std::string* error, const uint8_t* page = nullptr,
              const char* page_file = "height.raw");

// The scenes' state back where a fresh program has it, for a scene run once more in the same
// process (the viewer seeking back): what their Init leaves as the last run left it.
void RestartScenes();
