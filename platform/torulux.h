/* torulux.h — the renderer and its scenes as a library: open a run of a scene, run it pass by
 * pass with keys held, read its frames; or draw one frame of a model without a scene. A C
 * interface, for C, C++ and any foreign-function interface.
 *
 * Conventions
 *   - Every call returns a torulux_status; on anything but TORULUX_OK torulux_error() gives one
 *     line saying what was wrong. Nothing prints, nothing ends the process, and no call writes
 *     outside the buffer it is given: a buffer is passed with its size, and one too small is
 *     refused before anything is written to it.
 *   - A frame is 320x200 palette indices, row 0 at the top, pixel (x, y) at y * 320 + x. Its
 *     palette is 256 entries of red, green and blue, 6 bits each as the VGA's DAC holds them
 *     (0..63), or widened to 8 bits as (v << 2) | (v >> 4), as the demo's PNG dumps write them.
 *   - The engine keeps its state in module-level variables, so a process has at most one open
 *     run: opening a second while one is open fails with TORULUX_ERROR_BUSY, and so does
 *     torulux_render. Runs one after another are fine: each starts from the scene's start.
 *     Calls on one run must not overlap; from one thread at a time, any thread.
 *
 * How a pass comes back to the caller: the scenes run their own frame loop (wait for the
 * retrace, show the frame, draw the next, read the keys). A run's scene runs on a thread of its
 * own, and each wait for the retrace hands control to the caller and waits for the next pass
 * call; the caller's call waits for that hand-off in turn. Exactly one of the two runs at any
 * time, so the engine's state is never touched by both.
 */
#ifndef TORULUX_H
#define TORULUX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface this header describes. The shared library's SONAME carries the major version,
 * which changes whenever a call or record changes incompatibly. */
#define TORULUX_VERSION_MAJOR 1
#define TORULUX_VERSION_MINOR 0
#define TORULUX_VERSION_PATCH 0
#define TORULUX_VERSION_STRING "1.0.0"
#define TORULUX_VERSION_NUMBER (TORULUX_VERSION_MAJOR * 10000 + TORULUX_VERSION_MINOR * 100 + TORULUX_VERSION_PATCH)

/* The library's own version at run time, as TORULUX_VERSION_NUMBER and _STRING. */
int torulux_version(void);
const char* torulux_version_string(void);

typedef enum torulux_status {
    TORULUX_OK = 0,
    TORULUX_ERROR_ARGUMENT = 1, /* a null pointer, a buffer too small, a value out of range */
    TORULUX_ERROR_BUSY = 2,     /* a run is open in this process already */
    TORULUX_ERROR_CLOSED = 3,   /* the run is closed, or was never opened */
    TORULUX_ERROR_ENDED = 4,    /* the scene has ended (Escape was pressed): no more passes */
    TORULUX_ERROR_FILE = 5,     /* a file cannot be read, or is too large */
    TORULUX_ERROR_MODEL = 6,    /* a model that cannot be shown: a bad OBJ file, bad arrays */
    TORULUX_ERROR_MEMORY = 7,   /* no memory, or no thread for the scene */
} torulux_status;

/* The line describing the last failure of a call on this thread ("" when none has failed). */
const char* torulux_error(void);
/* A fixed name for a status: "ok", "bad argument", ... */
const char* torulux_status_name(torulux_status status);

/* The scenes, as the demo's --scene names them. */
enum {
    TORULUX_SCENE_SHADOW = 0,  /* the lit-model scene, with its seven fill modes */
    TORULUX_SCENE_BUMP = 1,    /* the bump-map scene */
    TORULUX_SCENE_BSP = 2,     /* the BSP room */
    TORULUX_SCENE_FRUSTUM = 3, /* the view frustum */
};
/* The fill modes of the lit-model scene, 0..6. */
enum {
    TORULUX_FLAT = 0,
    TORULUX_GOURAUD = 1,
    TORULUX_HIGHLIGHT = 2,
    TORULUX_TEXTURE = 3,
    TORULUX_ENVIRONMENT = 4,
    TORULUX_BUMP = 5,
    TORULUX_BUMP_ENVIRONMENT = 6,
};
#define TORULUX_WIDTH 320
#define TORULUX_HEIGHT 200
#define TORULUX_FRAME_SIZE 64000 /* bytes of a frame's indices */
#define TORULUX_PALETTE_SIZE 768 /* bytes of a palette */
#define TORULUX_PAGE_SIZE 65536  /* bytes of the height page */

/* A mesh from the caller's arrays: num_points points of x, y, z (screen axes: y points down,
 * z away from the viewer) and num_faces faces of face_size (3 or 4) indices into them. It is
 * centred and scaled as the demo fits an OBJ file; its texture is laid over its box. At most
 * 32768 points and 262144 faces. The library copies what it needs: the arrays may go after
 * the call. */
typedef struct torulux_mesh {
    int32_t num_points;
    const double* points; /* 3 * num_points */
    int32_t num_faces;
    int32_t face_size;
    const int32_t* faces; /* face_size * num_faces */
} torulux_mesh;

/* Where a model comes from: at most one of the three; none, the scene's own torus alone. */
typedef struct torulux_model {
    const char* name;         /* a built-in model: "torus", "cube", "face", "qorm", "duck" */
    const char* obj_path;     /* a Wavefront OBJ file, read as the demo's --model reads it */
    const torulux_mesh* mesh; /* the caller's arrays */
} torulux_model;

/* Where the height page (the texture of modes 3 to 6 and the bump-map scene's picture) comes
 * from: a file (read whole; at most 65536 bytes) or bytes (at most 65536, copied); a shorter
 * page is zero beyond its end; neither, a page of zeros. */
typedef struct torulux_page {
    const char* path;
    const uint8_t* bytes;
    size_t size;
} torulux_page;

typedef struct torulux_options {
    int scene;           /* TORULUX_SCENE_*; default the lit-model scene */
    int fill_mode;       /* the lit-model scene's first fill mode, 0..6; -1 (default): 0 */
    torulux_model model; /* the lit-model scene only; Tab then steps through the models */
    torulux_page page;
    const char* keys; /* a key script as the demo's --keys takes it (not "@FILE"), or NULL */
} torulux_options;
/* Fills *options with the defaults: the lit-model scene in mode 0, the torus, a zero page. */
void torulux_options_init(torulux_options* options);

/* A run's handle. 0 is never a run; a handle stays invalid once closed. */
typedef uint32_t torulux_run;

/* Opens a run: the scene's start-up, up to the wait for its first retrace. */
torulux_status torulux_open(const torulux_options* options, torulux_run* run);
/* Ends the scene as Escape would and closes the run (also after the scene has ended). */
torulux_status torulux_close(torulux_run run);

/* One pass of the scene's frame loop: its retrace, the frame it shows, the drawing of the next.
 * The keys named are down for the pass: pressed at its retrace (if not down already), released
 * at the next pass's retrace unless that pass names them too. A wait for a key's release inside
 * the pass (the lit-model scene's + and -, Tab) sees them released at its first poll, a tick
 * later, as a key script's KEY@T is; a later pass that names them presses them anew. The run's
 * key script, if it has one, is played as well, on the same clock as the demo plays it (one
 * tick per retrace and per poll). Codes are scan code set 1 make codes, 1..127 (0x48 up, 0x01
 * Escape); names are those of key scripts, comma separated ("up,kpplus", "0x4e"), or "" for
 * none. A pass in which Escape is pressed runs to its end and the scene then ends: the pass
 * returns TORULUX_OK and every later one TORULUX_ERROR_ENDED. */
torulux_status torulux_pass(torulux_run run, const uint8_t* codes, size_t count);
torulux_status torulux_pass_keys(torulux_run run, const char* names);
/* count passes with none of the caller's keys held; *done (if not NULL) is set to how many ran.
 * TORULUX_ERROR_ENDED when the scene ended before all had run (those before the end did). */
torulux_status torulux_passes(torulux_run run, int64_t count, int64_t* done);

typedef struct torulux_state {
    int64_t passes; /* passes run so far; the frame on show was presented in pass passes - 1 */
    int64_t tick;   /* the retrace the machine is at (one per retrace and per poll) */
    int scene;
    int fill_mode;    /* the lit-model scene's, -1 in the others */
    int ended;        /* 1 once the scene has ended */
    int32_t light[3]; /* the lit-model scene's light vector; the bump-map scene's spot (x, y, 0) */
} torulux_state;
torulux_status torulux_get_state(torulux_run run, torulux_state* state);

/* The frame presented in the last pass (all 0 before the first pass), and the palette it was
 * presented in. size is the room in out: at least TORULUX_FRAME_SIZE, TORULUX_PALETTE_SIZE. */
torulux_status torulux_frame(torulux_run run, uint8_t* out, size_t size);
torulux_status torulux_palette(torulux_run run, int bits, uint8_t* out, size_t size); /* bits 6 or 8 */

/* The frame as pixels in the picture's shape, rows top first, each pixel channels bytes
 * (3: red, green, blue; 4: and alpha 255), components widened to 8 bits:
 *   TORULUX_SHAPE_SQUARE  320*scale x 200*scale, each frame pixel a scale x scale block;
 *   TORULUX_SHAPE_4_3     1600*scale x 1200*scale, each frame pixel a 5*scale wide, 6*scale
 *                         tall block: the 4:3 picture of a VGA monitor, whose mode 13h pixels
 *                         are 1.2 times taller than wide.
 * scale 1..16. torulux_rgb_size gives the width, height and bytes (0 for a bad shape, scale
 * or channel count). */
enum { TORULUX_SHAPE_SQUARE = 0, TORULUX_SHAPE_4_3 = 1 };
size_t torulux_rgb_size(int shape, int scale, int channels, int* width, int* height);
torulux_status torulux_rgb(torulux_run run, int shape, int scale, int channels, uint8_t* out, size_t size);
/* The same for any frame and 6-bit palette of the caller's (a torulux_render result, say). */
torulux_status torulux_to_rgb(const uint8_t* frame, const uint8_t* palette, int shape, int scale, int channels,
                              uint8_t* out, size_t size);

/* One frame of a model drawn as the lit-model scene draws it, without running the scene. The
 * torus is the scene's own (radius 161; the scene stands it at 0, 0, 600); every other model is
 * fitted to radius 644, as the scene fits them (it stands them at 0, 0, 2400). Angles are
 * 4096 to a turn. */
#define TORULUX_TORUS_DISTANCE 600
#define TORULUX_MODEL_DISTANCE 2400
typedef struct torulux_view {
    torulux_model model;    /* none: the torus */
    int fill_mode;          /* 0..6 */
    int32_t angle[3];       /* the model's turn about x, y and z */
    int32_t position[3];    /* its centre in camera space */
    int32_t light_angle[3]; /* the light's turn, as the arrow keys and Insert/Delete turn it */
    int light_cross;        /* 1: the cross that marks the light, where the scene draws it (modes
                              0, 1, 5 and 6, the light on the viewer's side, all of it on screen) */
    torulux_page page;
} torulux_view;
/* The defaults: the torus in mode 0 as the scene's third frame shows it (turned once from where
 * the scene starts it, the light not turned, its cross drawn). */
void torulux_view_init(torulux_view* view);
/* Draws the view into frame (TORULUX_FRAME_SIZE bytes) and, if palette is not NULL, gives the
 * scene's palette (6-bit, TORULUX_PALETTE_SIZE bytes). TORULUX_ERROR_BUSY while a run is open. */
torulux_status torulux_render(const torulux_view* view, uint8_t* frame, size_t frame_size, uint8_t* palette,
                              size_t palette_size);

#ifdef __cplusplus
}
#endif

#endif
