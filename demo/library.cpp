// library.cpp — the C interface of platform/torulux.h: a run of a scene driven pass by pass by
// its caller, its frames read back, and single frames of a model drawn without a scene.
//
// The library runs the emulated machine itself, as the device's Runner (platform/device.h), in
// place of the program's session: the session is the program's own (it installs signal
// handlers, registers an exit hook and writes progress to the terminal), and none of that
// belongs in another program. The scene runs on a thread of its own; every wait for the
// retrace hands control to the caller's thread and waits for the next pass call, so exactly one
// of the two threads runs at a time and the engine's state is only ever touched by one (the
// mutex of the hand-off orders their accesses). A native coroutine would need the scene's
// stack switched under it (makecontext), which the sanitizers cannot follow; a thread needs
// nothing of the scenes.
//
// Nothing here reaches the engine's exits: the height page is read here, with a bound, and
// handed over (readfile is never called), and the shared blocks are allocated here with their
// failure returned. What remains are the scenes' own allocations of a few blocks of 64 KB and a
// model's arrays, which end the process when memory is exhausted, as they do in the program.
#include "platform/torulux.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "demo/bringup.h"
#include "demo/bsp.h"
#include "demo/bump.h"
#include "demo/frustrum.h"
#include "demo/meshfit.h"
#include "demo/model.h"
#include "demo/objfile.h"
#include "demo/shadow.h"
#include "engine/general/general.h"
#include "engine/math/math.h"
#include "engine/system/system.h"
#include "platform/device.h"
#include "platform/infile.h"
#include "platform/keyscript.h"
#include "platform/media.h"
#include "platform/session.h"
#include "platform/text.h"

namespace {

// Kept per thread, so a caller reads the message of its own last failure. A call that succeeds
// leaves the old text standing, which makes it meaningful only straight after a status other than
// TORULUX_OK.
thread_local std::string last_error;

// Hands back the status it was given, so that an error path can record its message and return in
// one statement.
torulux_status Fail(torulux_status status, const std::string& message) {
    last_error = message;
    return status;
}

// The scenes by number, as the program's scene table lists them.
struct SceneEntry {
    // body() calls init once and then control, which holds the scene's loop and returns when the
    // scene is over.
    void (*init)();
    void (*control)();
    // Makes body() load iff_palette before init. The frustum has false because neither its init
    // nor its control sets a palette; it draws with whatever initgraphics left.
    bool own_palette;
};
// Indexed directly by options->scene, which torulux_open has checked to be 0 to 3. The order of
// the rows is therefore part of the interface and has to follow the TORULUX_SCENE numbers.
constexpr SceneEntry scenes[4] = {
    {InitShadow, ControlShadow, true},
    {Init2dBumpMap, Control2dBumpMap, true},
    {InitBsp, ControlBsp, true},
    {InitFrustrum, ControlFrustrum, false},
};

// ---- What a run starts from ---------------------------------------------------------------
// The scenes keep some of their state from one run to the next (the light's turn, the BSP
// scene's split walls, the frustum's heading and colours), which the program never sees since it runs once.
// The values the process started with are kept at the first run and put back before each.
struct StartState {
    // Several members bear the name of the global they copy and hide it inside the member
    // functions, so there the engine's variable is written with a leading :: and the plain name is
    // the copy.
    VECTOR light_source_ang, light_source, frustum_ang;
    WVECTOR walls[64];
    BSP_ENTRY bsp_tree[256];
    uint8_t initial_list[256];
    uint8_t frustum_cols[sizeof frustrum_cols];
    uint8_t tail, num_splits;
    int32_t num_polys, head_node;

    // Each memcpy takes its length from the array in this struct, so the lengths declared above
    // have to follow the engine's arrays if those change; only frustum_cols gets its size from the
    // global itself.
    void take() {
        light_source_ang = ::light_source_ang, light_source = ::light_source, frustum_ang = ::ang;
        std::memcpy(walls, ::walls, sizeof walls);
        std::memcpy(bsp_tree, BspTree, sizeof bsp_tree);
        std::memcpy(initial_list, ::initial_list, sizeof initial_list);
        std::memcpy(frustum_cols, frustrum_cols, sizeof frustum_cols);
        tail = ::tail, num_splits = ::num_splits, num_polys = ::num_polys, head_node = ::head_node;
    }
    void restore() const {
        ::light_source_ang = light_source_ang, ::light_source = light_source, ::ang = frustum_ang;
        std::memcpy(::walls, walls, sizeof walls);
        std::memcpy(BspTree, bsp_tree, sizeof bsp_tree);
        std::memcpy(::initial_list, initial_list, sizeof initial_list);
        std::memcpy(frustrum_cols, frustum_cols, sizeof frustum_cols);
        ::tail = tail, ::num_splits = num_splits, ::num_polys = num_polys, ::head_node = head_node;
    }
};

// The first call takes the copy and then writes the same values back; later calls only write them
// back. It must therefore run before any scene does, or the copy would hold a used state. KMAP is
// cleared as well, so that a key left down by one run, Escape above all, does not act in the next.
void RestoreStartState() {
    static StartState start;
    static bool taken = false;
    if (!taken) start.take();
    taken = true;
    start.restore();
    for (auto& k : KMAP) k = 0;
}

// The shared blocks, as the program's bring-up lays them out (demo/bringup.h).
struct Blocks {
    // The addresses as calloc returned them. The engine's globals point to aligned places inside
    // these blocks and cannot be passed to free, so both are kept.
    uint8_t *frame = nullptr, *scratch = nullptr, *page = nullptr;

    // Returns false before any engine pointer is changed if one of the three allocations fails;
    // the destructor then frees those that succeeded. The blocks start as zeros.
    bool allocate(const std::vector<uint8_t>& page_bytes) {
        frame = static_cast<uint8_t*>(std::calloc(1, shared_block_size));
        scratch = static_cast<uint8_t*>(std::calloc(1, shared_block_size));
        page = static_cast<uint8_t*>(std::calloc(1, page_block_size));
        if (!frame || !scratch || !page) return false;
        d_buffer = align_64k(frame);
        scratch_mem = align_64k(scratch);
        t_page = align_64k(page + page_margin);
        // ReadPage makes page_bytes TORULUX_PAGE_SIZE long whatever the caller supplied, so this
        // sets the whole page and not just its start.
        std::memcpy(t_page, page_bytes.data(), page_bytes.size());
        t_page_version++;  // a new page: tables built from the last one are stale
        return true;
    }
    // The engine's pointers are cleared only while d_buffer still lies in this object's block. An
    // object whose allocate failed, or was not called, thus leaves pointers alone that it did not
    // set, and one that did set them leaves none dangling after the free.
    ~Blocks() {
        if (frame && d_buffer == align_64k(frame)) d_buffer = scratch_mem = t_page = nullptr;
        std::free(frame);
        std::free(scratch);
        std::free(page);
    }
};

// ---- Arguments ----------------------------------------------------------------------------

torulux_status ReadPage(const torulux_page& page, std::vector<uint8_t>* bytes) {
    // Starting from a full page of zeros settles two cases at once: with neither a path nor bytes
    // the page is blank, and a shorter source, say 1000 bytes, is followed by zeros up to the end.
    bytes->assign(TORULUX_PAGE_SIZE, 0);
    if (page.path && page.bytes) return Fail(TORULUX_ERROR_ARGUMENT, "the page: a path or bytes, not both");
    if (page.bytes) {
        if (page.size > TORULUX_PAGE_SIZE)
            return Fail(TORULUX_ERROR_ARGUMENT,
                        "the page: " + std::to_string(page.size) + " bytes, more than the 65536 it holds");
        std::memcpy(bytes->data(), page.bytes, page.size);
        return TORULUX_OK;
    }
    if (!page.path) return TORULUX_OK;
    const std::string name = platform::printable(page.path);
    std::string reason;
    int64_t size = 0;
    const int fd = platform::open_regular(page.path, TORULUX_PAGE_SIZE, &reason, &size);
    if (fd < 0) return Fail(TORULUX_ERROR_FILE, "cannot read '" + name + "': " + reason);
    size_t got = 0;
    // A read may deliver less than was asked, so the loop goes on from got until size bytes are
    // in: after a first read of 4096 out of 65536, the next asks for 61440. An interrupted read is
    // repeated, and an end of file before size counts as an error, not as a short page.
    while (got < size_t(size)) {
        const ssize_t n = read(fd, bytes->data() + got, size_t(size) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The text is taken before close, which may overwrite errno.
            reason = n < 0 ? std::strerror(errno) : "it became shorter while it was read";
            close(fd);
            return Fail(TORULUX_ERROR_FILE, "cannot read '" + name + "': " + reason);
        }
        got += size_t(n);
    }
    close(fd);
    return TORULUX_OK;
}

// A model of the caller's arrays, fitted as an OBJ file's is.
torulux_status MeshModel(const torulux_mesh& mesh, MODEL* model) {
    auto bad = [](const std::string& what) { return Fail(TORULUX_ERROR_MODEL, "the mesh: " + what); };
    // The sizes and pointers are checked before anything is computed from them: the corner count
    // below multiplies num_faces by face_size, and the loop over it reads mesh.faces.
    if (mesh.face_size != 3 && mesh.face_size != 4)
        return bad("faces of 3 or 4 corners, not " + std::to_string(mesh.face_size));
    if (mesh.num_points < 1 || mesh.num_points > obj_max_vertices)
        return bad("1 to " + std::to_string(obj_max_vertices) + " points, not " + std::to_string(mesh.num_points));
    if (mesh.num_faces < 1 || mesh.num_faces > obj_max_triangles)
        return bad("1 to " + std::to_string(obj_max_triangles) + " faces, not " + std::to_string(mesh.num_faces));
    if (!mesh.points || !mesh.faces) return bad("no points or no faces (a null pointer)");
    const size_t corners = size_t(mesh.num_faces) * size_t(mesh.face_size);
    // Checks each index while it is still in the caller's type, before it is narrowed to int16_t
    // below. The face in the message is the corner's number divided by the corners per face: with
    // four to a face, corner 9 belongs to face 2, counted from 0.
    for (size_t i = 0; i < corners; ++i)
        if (mesh.faces[i] < 0 || mesh.faces[i] >= mesh.num_points)
            return bad("face " + std::to_string(i / size_t(mesh.face_size)) + " names point " +
                       std::to_string(mesh.faces[i]) + " of " + std::to_string(mesh.num_points));
    std::vector<VECTOR> fitted(size_t(mesh.num_points));
    // Three coordinates per point, filled by FitPoints next to the integer points, so that
    // PreciseNormals can work from values that have not lost their fractions.
    std::vector<double> unrounded(size_t(mesh.num_points) * 3);
    if (!FitPoints(mesh.points, mesh.num_points, shadow_model_radius, fitted.data(), unrounded.data()))
        return bad("no extent: its points coincide, or a coordinate is not a finite number");
    // Comes after the last check that can fail, so a rejected mesh leaves *model as it was and the
    // caller has nothing to free.
    AllocModel(model, mesh.num_points, mesh.num_faces, mesh.face_size, false);
    std::copy(fitted.begin(), fitted.end(), model->points);
    for (size_t i = 0; i < corners; ++i) model->poly_list[i] = int16_t(mesh.faces[i]);
    PreciseNormals(model, unrounded.data());
    return TORULUX_OK;
}

// A model of the arguments: *kind 0 none, 1 built-in (*builtin its number), 2 made into *model.
torulux_status ChooseModel(const torulux_model& m, int* kind, int* builtin, MODEL* model) {
    *kind = 0;
    // Each comparison adds 0 or 1, so the sum is the number of sources given. One is the normal
    // case, none leaves *kind at 0 and succeeds, and two or more are refused instead of one
    // silently winning.
    if ((m.name != nullptr) + (m.obj_path != nullptr) + (m.mesh != nullptr) > 1)
        return Fail(TORULUX_ERROR_ARGUMENT, "the model: a name, an OBJ path or a mesh, only one of them");
    if (m.name) {
        for (int i = 0; i < 5; ++i)
            if (std::strcmp(m.name, shadow_model_names[i]) == 0) {
                *kind = 1, *builtin = i;
                return TORULUX_OK;
            }
        return Fail(TORULUX_ERROR_ARGUMENT,
                    "no built-in model '" + platform::printable(m.name) + "' (torus, cube, face, qorm, duck)");
    }
    if (m.obj_path) {
        std::string error;
        if (!LoadObjModel(m.obj_path, shadow_model_radius, model, &error)) return Fail(TORULUX_ERROR_MODEL, error);
        *kind = 2;
        return TORULUX_OK;
    }
    if (m.mesh) {
        const torulux_status s = MeshModel(*m.mesh, model);
        // *kind becomes 2 only once the model exists; after a failure it is still 0.
        if (s == TORULUX_OK) *kind = 2;
        return s;
    }
    return TORULUX_OK;
}

// Splits at commas and appends one code per name. For "up,esc" the names start at 0 and 3, and at
// then becomes 7, past the length of 6, which ends the loop. An empty string gives no codes, which
// is a pass with no key down. Since at may equal the length, a trailing comma yields a last, empty
// name that is looked up like the others.
torulux_status KeyCodes(const char* names, std::vector<uint8_t>* codes) {
    if (!names) return Fail(TORULUX_ERROR_ARGUMENT, "no key names (a null pointer)");
    const std::string text = names;
    size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        // find returns npos when no comma is left; the minimum turns that into the end of the
        // text.
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string name = text.substr(at, end - at);
        const int code = platform::key_code(name);
        if (code <= 0)
            return Fail(TORULUX_ERROR_ARGUMENT, "no key '" + platform::printable(name) +
                                                    "' (esc up down left right ins del kpplus kpminus tab or 0xNN)");
        codes->push_back(uint8_t(code));
        at = end + 1;
    }
    return TORULUX_OK;
}

// ---- A run --------------------------------------------------------------------------------

struct Run final : platform::Runner {
    uint32_t id = 0;
    int scene = 0;
    std::vector<platform::KeyEvent> script;
    // The first event not yet delivered; deliver_script only moves it forward, so no event is sent
    // twice.
    size_t next_event = 0;
    // passes counts retraces after the caller has handed over, while tick is the clock of the key
    // script and also advances in input_wait. Without input waits, tick is passes - 1 from the
    // first pass on.
    int64_t tick = 0, passes = 0;
    bool held[128] = {};  // the caller's keys down now
    bool want[128] = {};  // the caller's keys for the coming pass
    // closing is set by torulux_close while the scene is waiting, escape_sent keeps the closing
    // Escape to a single one, and ended tells the caller's side that the thread will not take
    // another turn.
    bool closing = false, escape_sent = false, ended = false;
    // Copies made when the scene shows a frame, so the caller can read them between passes and
    // after the scene has cleared the screen and shut down. They are zeros until the first frame
    // is shown.
    uint8_t frame[TORULUX_FRAME_SIZE] = {};
    uint8_t palette[TORULUX_PALETTE_SIZE] = {};
    Blocks blocks;
    // The hand-off: scene_turn says whose turn it is.
    std::mutex mutex;
    std::condition_variable turn;
    // Starts as true, so that the new thread passes its first wait at once and torulux_open waits
    // until the scene reaches a retrace.
    bool scene_turn = true;
    std::thread thread;

    void retrace(const platform::Screen&) override;
    void input_wait(const platform::Screen&) override;
    void frame_shown(const platform::Screen& screen) override {
        std::memcpy(frame, screen.memory, sizeof frame);
        std::memcpy(palette, screen.dac, sizeof palette);
    }
    bool profile_readout() override { return false; }

    void body();
    void to_caller();  // on the scene's thread: the caller's turn, until the next pass
    void to_scene();   // on the caller's: the scene's turn, until it hands back or ends
    void deliver_script();
    void release_held();
};

Run* open_run = nullptr;
uint32_t last_id = 0;

// The flag is changed and tested under the mutex, so a notification sent before the other side
// begins to wait is not lost, and a spurious wake-up goes back to waiting.
void Run::to_caller() {
    std::unique_lock<std::mutex> lock(mutex);
    scene_turn = false;
    turn.notify_all();
    turn.wait(lock, [this] { return scene_turn; });
}

// Must not be called once ended is set: body() has then returned, nothing would set scene_turn
// back to false, and the wait would last forever. Pass and torulux_close both test ended first.
void Run::to_scene() {
    std::unique_lock<std::mutex> lock(mutex);
    scene_turn = true;
    turn.notify_all();
    turn.wait(lock, [this] { return !scene_turn; });
}

// Sends what is due at or before the present tick, which relies on the script being in tick order.
// With events at ticks 0, 3 and 3, tick 0 sends the first and tick 3 the other two.
void Run::deliver_script() {
    while (next_event < script.size() && script[next_event].tick <= tick)
        platform::keyboard_byte(script[next_event++].byte);
}

// Bit 7 marks the release of a key: the press byte 0x4B is followed by 0xCB. Clearing held keeps a
// later call from releasing the same key again.
void Run::release_held() {
    for (int code = 0; code < 128; ++code)
        if (held[code]) {
            held[code] = false;
            platform::keyboard_byte(uint8_t(code | 0x80));
        }
}

// The hand-over comes first, so the keys read below are those of the pass that has just been asked
// for. While closing, there is no hand-over: the scene runs on through its remaining retraces
// until body() ends and gives back the turn itself.
void Run::retrace(const platform::Screen&) {
    if (!closing) to_caller();
    // The first pass is tick 0, so script events for tick 0 arrive in it; the second pass is tick
    // 1.
    tick = passes == 0 ? 0 : tick + 1;
    passes++;
    if (closing) {
        release_held();
    } else {
        // Only differences between held and want are sent, so a key kept down over several passes
        // gives one press and no repeats. Releases go before presses, so when one key replaces
        // another the scene does not see both down.
        for (int code = 0; code < 128; ++code)
            if (held[code] && !want[code]) {
                held[code] = false;
                platform::keyboard_byte(uint8_t(code | 0x80));
            }
        for (int code = 0; code < 128; ++code)
            if (want[code] && !held[code]) {
                held[code] = true;
                platform::keyboard_byte(uint8_t(code));
            }
    }
    deliver_script();
    // Sent after the script's bytes for this tick, so an event due now cannot follow the Escape.
    if (closing && !escape_sent) {
        escape_sent = true;
        platform::keyboard_byte(0x01);
    }
}

// Advances the script's clock without giving the caller a turn, so script events can reach a scene
// that waits for input instead of the retrace. The caller's keys are let go here; one that is
// still wanted at the next retrace is pressed anew.
void Run::input_wait(const platform::Screen&) {
    tick++;
    release_held();
    deliver_script();
}

void Run::body() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        turn.wait(lock, [this] { return scene_turn; });
    }
    const SceneEntry& s = scenes[scene];
    initgraphics();
    clrbuffer();
    initkbint();
    if (s.own_palette) Set_Palette(iff_palette);  // black until the scene loads its own
    s.init();
    s.control();
    clrbuffer();
    removekbint();
    inittext();
    // ended and scene_turn change under one lock, so the caller that wakes from this turn already
    // sees that the scene is over. The shutdown above is finished by then.
    std::unique_lock<std::mutex> lock(mutex);
    ended = true;
    scene_turn = false;
    turn.notify_all();
}

// Ids count upwards from run to run, so an id kept from a closed run does not match the one opened
// after it. On null the message is already set, and the callers just return TORULUX_ERROR_CLOSED.
Run* Find(torulux_run id) {
    if (!open_run || id == 0 || open_run->id != id) {
        Fail(TORULUX_ERROR_CLOSED, "no open run " + std::to_string(id) + " (closed, or never opened)");
        return nullptr;
    }
    return open_run;
}

// All codes are checked before want is touched, so a refused call changes nothing and does not
// advance the scene. The limit of 127 keeps the index inside want and bit 7 free for the release
// mark. want is rebuilt from nothing each time: a key missing from this pass is released, and a
// repeated code makes no difference.
torulux_status Pass(Run* r, const std::vector<uint8_t>& codes) {
    if (r->ended) return Fail(TORULUX_ERROR_ENDED, "the scene has ended (Escape was pressed)");
    for (uint8_t c : codes)
        if (c == 0 || c > 127)
            return Fail(TORULUX_ERROR_ARGUMENT, "key code " + std::to_string(c) + ": scan codes are 1 to 127");
    std::fill(std::begin(r->want), std::end(r->want), false);
    for (uint8_t c : codes) r->want[c] = true;
    r->to_scene();
    return TORULUX_OK;
}

// Widens a frame through its palette into the picture's shape.
void ToRgb(const uint8_t* frame, const uint8_t* palette, int shape, int scale, int channels, uint8_t* out) {
    // The 4:3 shape makes each pixel 5 wide and 6 high, which turns 320 by 200 into 1600 by 1200
    // without uneven pixels; scale multiplies both.
    const int across = (shape == TORULUX_SHAPE_4_3 ? 5 : 1) * scale,
              down = (shape == TORULUX_SHAPE_4_3 ? 6 : 1) * scale;
    const size_t row_bytes = size_t(TORULUX_WIDTH) * size_t(across) * size_t(channels);
    for (int y = 0; y < TORULUX_HEIGHT; ++y) {
        uint8_t* row = out + size_t(y) * size_t(down) * row_bytes;
        uint8_t* p = row;
        for (int x = 0; x < TORULUX_WIDTH; ++x) {
            const uint8_t* c = palette + frame[y * TORULUX_WIDTH + x] * 3;
            const uint8_t px[4] = {platform::dac_to_8bit(c[0]), platform::dac_to_8bit(c[1]),
                                   platform::dac_to_8bit(c[2]), 255};
            // px holds four bytes with an opaque alpha last, so copying three or four of them
            // gives RGB or RGBA with the same code.
            for (int i = 0; i < across; ++i, p += channels) std::memcpy(p, px, size_t(channels));
        }
        // Only the first line of each pixel row is computed; the lines below it are copies.
        for (int i = 1; i < down; ++i) std::memcpy(row + size_t(i) * row_bytes, row, row_bytes);
    }
}

torulux_status CheckBuffer(const void* out, size_t size, size_t need, const char* what) {
    if (!out) return Fail(TORULUX_ERROR_ARGUMENT, std::string("no buffer for ") + what + " (a null pointer)");
    if (size < need)
        return Fail(TORULUX_ERROR_ARGUMENT, std::string("the buffer for ") + what + " holds " + std::to_string(size) +
                                                " bytes, less than the " + std::to_string(need) + " it needs");
    return TORULUX_OK;
}

}  // namespace

extern "C" {

int torulux_version(void) { return TORULUX_VERSION_NUMBER; }
const char* torulux_version_string(void) { return TORULUX_VERSION_STRING; }
// The pointer belongs to this thread's message and may become invalid at the thread's next
// failure, so a caller that wants to keep the text has to copy it.
const char* torulux_error(void) { return last_error.c_str(); }

const char* torulux_status_name(torulux_status status) {
    switch (status) {
        case TORULUX_OK: return "ok";
        case TORULUX_ERROR_ARGUMENT: return "bad argument";
        case TORULUX_ERROR_BUSY: return "a run is open";
        case TORULUX_ERROR_CLOSED: return "no such run";
        case TORULUX_ERROR_ENDED: return "the scene has ended";
        case TORULUX_ERROR_FILE: return "file error";
        case TORULUX_ERROR_MODEL: return "bad model";
        case TORULUX_ERROR_MEMORY: return "out of memory";
    }
    return "unknown status";
}

void torulux_options_init(torulux_options* options) {
    if (!options) return;
    *options = {};
    options->scene = TORULUX_SCENE_SHADOW;
    // Stands for no choice: torulux_open starts the lit-model scene in mode 0 for it, while the
    // other scenes refuse any value from 0 up.
    options->fill_mode = -1;
}

torulux_status torulux_open(const torulux_options* options, torulux_run* run) {
    if (!options || !run) return Fail(TORULUX_ERROR_ARGUMENT, "no options or no place for the run (a null pointer)");
    *run = 0;
    if (open_run)
        return Fail(TORULUX_ERROR_BUSY, "run " + std::to_string(open_run->id) +
                                            " is open: the engine holds one run per process; close it first");
    if (options->scene < 0 || options->scene > 3)
        return Fail(TORULUX_ERROR_ARGUMENT, "scene " + std::to_string(options->scene) + ": the scenes are 0 to 3");
    if (options->fill_mode < -1 || options->fill_mode > 6)
        return Fail(TORULUX_ERROR_ARGUMENT,
                    "fill mode " + std::to_string(options->fill_mode) + ": the modes are 0 to 6");
    const torulux_model& m = options->model;
    if (options->scene != TORULUX_SCENE_SHADOW && (options->fill_mode >= 0 || m.name || m.obj_path || m.mesh))
        return Fail(TORULUX_ERROR_ARGUMENT, "a fill mode and a model are the lit-model scene's (scene 0) alone");
    // Owned here until the thread is running, so each early return below also frees the run and
    // its blocks.
    auto r = std::make_unique<Run>();
    std::string error;
    if (options->keys && !platform::parse_key_script(options->keys, &r->script, &error))
        return Fail(TORULUX_ERROR_ARGUMENT, "the key script: " + error);
    std::vector<uint8_t> page;
    if (torulux_status s = ReadPage(options->page, &page)) return s;
    int kind = 0, builtin = 0;
    MODEL model = {0, 0, nullptr, nullptr, nullptr};
    if (torulux_status s = ChooseModel(m, &kind, &builtin, &model)) return s;
    if (!r->blocks.allocate(page)) {
        // The scene does not own the model yet, so a model made from a file or a mesh has to be
        // freed here.
        FreeModel(&model);
        return Fail(TORULUX_ERROR_MEMORY, "no memory for the frame buffer and the page");
    }

    // The arguments are checked and the files read by now, and no scene thread exists yet, so the
    // engine's globals can be set from this thread.
    RestoreStartState();
    start_fillmode = uint8_t(std::max(options->fill_mode, 0));
    ClearShadowModel();
    if (kind == 1) SelectShadowModel(shadow_model_names[builtin]);
    if (kind == 2) SelectShadowFile(model, m.obj_path ? m.obj_path : "mesh");  // the scene owns it from here
    InitHexFont();
    r->scene = options->scene;
    // 0 means no run, so it is skipped when the counter wraps: after 4294967295 the first
    // increment gives 0 and the second gives 1.
    r->id = ++last_id == 0 ? ++last_id : last_id;
    // Set before the thread starts, because the scene's first retrace already needs the runner; it
    // is taken back if the thread cannot be made.
    platform::set_runner(r.get());
    try {
        r->thread = std::thread(&Run::body, r.get());
    } catch (const std::system_error& e) {
        platform::set_runner(nullptr);
        ClearShadowModel();
        return Fail(TORULUX_ERROR_MEMORY, std::string("no thread for the scene: ") + e.what());
    }
    open_run = r.release();
    // The scene starts up and comes back at its first retrace.
    std::unique_lock<std::mutex> lock(open_run->mutex);
    open_run->turn.wait(lock, [] { return !open_run->scene_turn; });
    *run = open_run->id;
    return TORULUX_OK;
}

torulux_status torulux_close(torulux_run run) {
    Run* r = Find(run);
    if (!r) return TORULUX_ERROR_CLOSED;
    if (!r->ended) {
        // Written while the scene waits in to_caller; the mutex taken by to_scene makes it visible
        // to the scene's thread. A scene that has already ended skips this and is only joined.
        r->closing = true;
        r->to_scene();  // Escape at its retrace: the scene ends and shuts down
    }
    // The thread uses the run, its blocks and the model until its last statement, so the join
    // comes before all of the clearing and before the delete.
    r->thread.join();
    platform::set_runner(nullptr);
    ClearShadowModel();
    open_run = nullptr;
    delete r;
    return TORULUX_OK;
}

torulux_status torulux_pass(torulux_run run, const uint8_t* codes, size_t count) {
    Run* r = Find(run);
    if (!r) return TORULUX_ERROR_CLOSED;
    if (count && !codes) return Fail(TORULUX_ERROR_ARGUMENT, "no key codes (a null pointer) for a count of keys");
    // With a count of 0 this is an empty list even for a null pointer: a pass with no key down.
    return Pass(r, std::vector<uint8_t>(codes, codes + count));
}

torulux_status torulux_pass_keys(torulux_run run, const char* names) {
    Run* r = Find(run);
    if (!r) return TORULUX_ERROR_CLOSED;
    std::vector<uint8_t> codes;
    if (torulux_status s = KeyCodes(names, &codes)) return s;
    return Pass(r, codes);
}

// Each pass has no caller's keys, so one held before is released in the first of them. If the
// scene ends during the fourth of ten passes, that pass still succeeds, the fifth returns
// TORULUX_ERROR_ENDED and *done is 4.
torulux_status torulux_passes(torulux_run run, int64_t count, int64_t* done) {
    if (done) *done = 0;
    Run* r = Find(run);
    if (!r) return TORULUX_ERROR_CLOSED;
    if (count < 0) return Fail(TORULUX_ERROR_ARGUMENT, "a count of " + std::to_string(count) + " passes");
    for (int64_t i = 0; i < count; ++i) {
        if (torulux_status s = Pass(r, {})) return s;
        if (done) ++*done;
    }
    return TORULUX_OK;
}

torulux_status torulux_get_state(torulux_run run, torulux_state* state) {
    Run* r = Find(run);
    if (!r) return TORULUX_ERROR_CLOSED;
    if (!state) return Fail(TORULUX_ERROR_ARGUMENT, "no place for the state (a null pointer)");
    *state = {};
    state->passes = r->passes;
    state->tick = r->tick;
    state->scene = r->scene;
    // Reads the engine's own variables, here and for the light below, which works because the
    // scene's thread is either waiting for its turn or finished whenever the caller's thread is
    // here.
    state->fill_mode = r->scene == TORULUX_SCENE_SHADOW ? fillmode : -1;
    state->ended = r->ended;
    if (r->scene == TORULUX_SCENE_SHADOW) {
        state->light[0] = light_source.vx, state->light[1] = light_source.vy, state->light[2] = light_source.vz;
    } else if (r->scene == TORULUX_SCENE_BUMP) {
        state->light[0] = bx, state->light[1] = by;
    }
    return TORULUX_OK;
}

torulux_status torulux_frame(torulux_run run, uint8_t* out, size_t size) {
    Run* r = Find(run);
    if (!r) return TORULUX_ERROR_CLOSED;
    if (torulux_status s = CheckBuffer(out, size, TORULUX_FRAME_SIZE, "the frame")) return s;
    std::memcpy(out, r->frame, TORULUX_FRAME_SIZE);
    return TORULUX_OK;
}

torulux_status torulux_palette(torulux_run run, int bits, uint8_t* out, size_t size) {
    Run* r = Find(run);
    if (!r) return TORULUX_ERROR_CLOSED;
    if (bits != 6 && bits != 8)
        return Fail(TORULUX_ERROR_ARGUMENT, "palette bits " + std::to_string(bits) + ": 6 or 8");
    if (torulux_status s = CheckBuffer(out, size, TORULUX_PALETTE_SIZE, "the palette")) return s;
    // With 6 bits the values go out as the DAC held them; with 8 they are widened in the same way
    // as in ToRgb, so the colours agree with its pixels.
    for (int i = 0; i < TORULUX_PALETTE_SIZE; ++i)
        out[i] = bits == 6 ? r->palette[i] : platform::dac_to_8bit(r->palette[i]);
    return TORULUX_OK;
}

// Returns 0 for a combination that is not supported, with width and height 0 too, and
// torulux_to_rgb uses that as its check. Shape 4:3 at scale 2 with 3 channels gives 3200 by 2400
// and 23040000 bytes.
size_t torulux_rgb_size(int shape, int scale, int channels, int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if ((shape != TORULUX_SHAPE_SQUARE && shape != TORULUX_SHAPE_4_3) || scale < 1 || scale > 16 ||
        (channels != 3 && channels != 4))
        return 0;
    const int w = TORULUX_WIDTH * scale * (shape == TORULUX_SHAPE_4_3 ? 5 : 1);
    const int h = TORULUX_HEIGHT * scale * (shape == TORULUX_SHAPE_4_3 ? 6 : 1);
    if (width) *width = w;
    if (height) *height = h;
    return size_t(w) * size_t(h) * size_t(channels);
}

torulux_status torulux_to_rgb(const uint8_t* frame, const uint8_t* palette, int shape, int scale, int channels,
                              uint8_t* out, size_t size) {
    if (!frame || !palette) return Fail(TORULUX_ERROR_ARGUMENT, "no frame or no palette (a null pointer)");
    const size_t need = torulux_rgb_size(shape, scale, channels, nullptr, nullptr);
    if (need == 0)
        return Fail(TORULUX_ERROR_ARGUMENT, "shape " + std::to_string(shape) + ", scale " + std::to_string(scale) +
                                                ", " + std::to_string(channels) +
                                                " channels: the shapes are 0 and 1, scales 1 to 16, channels 3 or 4");
    if (torulux_status s = CheckBuffer(out, size, need, "the pixels")) return s;
    ToRgb(frame, palette, shape, scale, channels, out);
    return TORULUX_OK;
}

torulux_status torulux_rgb(torulux_run run, int shape, int scale, int channels, uint8_t* out, size_t size) {
    Run* r = Find(run);
    if (!r) return TORULUX_ERROR_CLOSED;
    return torulux_to_rgb(r->frame, r->palette, shape, scale, channels, out, size);
}

void torulux_view_init(torulux_view* view) {
    if (!view) return;
    *view = {};
    // The torus as the scene's third frame shows it: turned once from where the scene starts it,
    // the light not turned.
    const int32_t angle[3] = {320 - 17, 130 + 22, 240 + 19}, position[3] = {0, 0, TORULUX_TORUS_DISTANCE};
    // The sums come to 303, 152 and 259, in units of 4096 to a full turn, as torulux_render masks
    // them.
    std::copy(angle, angle + 3, view->angle);
    std::copy(position, position + 3, view->position);
    view->light_cross = 1;
}

torulux_status torulux_render(const torulux_view* view, uint8_t* frame, size_t frame_size, uint8_t* palette,
                              size_t palette_size) {
    if (!view) return Fail(TORULUX_ERROR_ARGUMENT, "no view (a null pointer)");
    // Drawing uses the same buffers, tables and model state as a run, so it would overwrite those
    // of a scene waiting between two passes.
    if (open_run)
        return Fail(TORULUX_ERROR_BUSY, "run " + std::to_string(open_run->id) +
                                            " is open: the engine draws for one user at a time; close it first");
    if (view->fill_mode < 0 || view->fill_mode > 6)
        return Fail(TORULUX_ERROR_ARGUMENT, "fill mode " + std::to_string(view->fill_mode) + ": the modes are 0 to 6");
    if (torulux_status s = CheckBuffer(frame, frame_size, TORULUX_FRAME_SIZE, "the frame")) return s;
    if (palette)
        if (torulux_status s = CheckBuffer(palette, palette_size, TORULUX_PALETTE_SIZE, "the palette")) return s;
    std::vector<uint8_t> page;
    if (torulux_status s = ReadPage(view->page, &page)) return s;
    int kind = 0, builtin = 0;
    MODEL model = {0, 0, nullptr, nullptr, nullptr};
    if (torulux_status s = ChooseModel(view->model, &kind, &builtin, &model)) return s;
    Blocks blocks;
    if (!blocks.allocate(page)) {
        FreeModel(&model);
        return Fail(TORULUX_ERROR_MEMORY, "no memory for the frame buffer and the page");
    }
    // The scene's own start-up builds the torus, its palette and the tables the fills use.
    RestoreStartState();
    ClearShadowModel();
    InitShadow();
    MODEL* shown = &Torus;
    // The torus, number 0, is drawn straight from what InitShadow built. The other built-in models
    // are fitted into the local model, which leaves the originals as they are.
    if (kind == 1 && builtin > 0) {
        const MODEL* builtins[5] = {&Torus, &cube, &face, &qorm, &duck};
        FitModel(&model, *builtins[builtin], shadow_model_radius);
    }
    if (kind == 2) PrepareModel(&model);
    if (kind == 2 || (kind == 1 && builtin > 0)) shown = &model;
    // Room for the model's projected vertices and rotated normals beyond the scene's own.
    const size_t room = size_t(std::max({shown->num_points, shown->num_polys, 1}));
    std::vector<VECTOR> points(room), normals(room), vertex_normals(room);
    // The scene's own arrays, put back before ControlShadow runs: the replacements belong to local
    // vectors and must be neither freed by the scene nor left in the globals after the return.
    VECTOR* const kept[3] = {conv_points, conv_normals, point_normals};
    conv_points = points.data(), conv_normals = normals.data(), point_normals = vertex_normals.data();
    fillmode = uint8_t(view->fill_mode);
    // The mask brings any angle into 0 to 4095, negative ones included: -1 becomes 4095 and 4100
    // becomes 4.
    const VECTOR light_ang = {view->light_angle[0] & 4095, view->light_angle[1] & 4095, view->light_angle[2] & 4095};
    // Turned from the fixed light_source_pos and not from the light's present place, so the view's
    // angle is absolute.
    RotatePoint(&light_source_pos, &light_source, &light_ang);
    const VECTOR ang = {view->angle[0] & 4095, view->angle[1] & 4095, view->angle[2] & 4095};
    const VECTOR pos = {view->position[0], view->position[1], view->position[2]};
    clrbuffer();
    DrawModel(shown, &ang, &pos);
    if (view->light_cross && LightCrossShown()) DrawLightSource();
    // Taken from the drawing buffer itself, since nothing here shows the frame; it has to happen
    // before ControlShadow and before blocks gives the memory back.
    std::memcpy(frame, d_buffer, TORULUX_FRAME_SIZE);
    if (palette) std::memcpy(palette, platform::dac(), TORULUX_PALETTE_SIZE);
    conv_points = kept[0], conv_normals = kept[1], point_normals = kept[2];
    FreeModel(&model);
    // The scene's loop, ended before its first pass, frees what its start-up made.
    KMAP[KEY_ESC] = 1;
    ControlShadow();
    KMAP[KEY_ESC] = 0;
    // Undoes what the start-up and the drawing changed in the saved variables, the light's place
    // among them, so a later run begins as if nothing had been rendered.
    RestoreStartState();
    return TORULUX_OK;
}

}  // extern "C"
