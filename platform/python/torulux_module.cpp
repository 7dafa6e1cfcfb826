// torulux_module.cpp — the Python module torulux: the C interface of torulux.h with frames as
// NumPy arrays, a Run usable with `with`, passes as an iterator, errors as torulux.Error.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/torulux.h"

namespace py = pybind11;

namespace {

using Bytes = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;
using Points = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Faces = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;

// The class torulux.Error, filled in when the module is initialised; Check makes its instances
// from it.
py::object error_type;

// Turns a failed status into a Python exception. The instance is built by hand so that status and
// status_name can be attached before it is raised; error_already_set then carries it through
// pybind11 to the Python caller.
void Check(torulux_status s) {
    if (s == TORULUX_OK) return;
    py::object e = error_type(std::string(torulux_error()));
    e.attr("status") = int(s);
    e.attr("status_name") = std::string(torulux_status_name(s));
    PyErr_SetObject(error_type.ptr(), e.ptr());
    throw py::error_already_set();
}

// An int goes through as it is, with no range check here. A name becomes its position in the list,
// so 'bsp' gives 2; the order of the names is therefore part of the interface.
int SceneNumber(const py::object& scene) {
    if (py::isinstance<py::int_>(scene)) return scene.cast<int>();
    const std::string name = scene.cast<std::string>();
    const char* names[] = {"shadow", "bump", "bsp", "frustum"};
    for (int i = 0; i < 4; ++i)
        if (name == names[i]) return i;
    throw py::value_error("no scene '" + name + "': shadow, bump, bsp or frustum");
}

int ShapeNumber(const std::string& shape) {
    if (shape == "4:3") return TORULUX_SHAPE_4_3;
    if (shape == "square") return TORULUX_SHAPE_SQUARE;
    throw py::value_error("no shape '" + shape + "': '4:3' or 'square'");
}

// What a model and a page argument hold while the call that reads them runs.
struct Inputs {
    // model and page hold bare pointers into the members below: the strings, the arrays and mesh.
    // An Inputs must stay in place, uncopied, until the library call that reads them has returned,
    // even when model and page themselves have been copied into an options struct.
    torulux_model model = {};
    torulux_page page = {};
    std::string name, path, page_path;
    Points points;
    Faces faces;
    torulux_mesh mesh = {};
    Bytes page_bytes;

    // Arguments left as None keep their fields zero. A model name and a mesh may both be given,
    // and both are then handed on.
    Inputs(const std::optional<std::string>& model_name, const py::object& mesh_arg, const py::object& page_arg) {
        // The match is exact: 'duck' is a built-in model, while 'duck.obj' or 'Duck' is taken as a
        // path. The text is stored in a member first, since c_str() must point at storage that
        // lasts as long as this object.
        if (model_name) {
            // A built-in model's name, else the path of an OBJ file.
            const char* builtins[] = {"torus", "cube", "face", "qorm", "duck"};
            bool builtin = false;
            for (const char* b : builtins) builtin |= *model_name == b;
            (builtin ? name : path) = *model_name;
            (builtin ? model.name : model.obj_path) = (builtin ? name : path).c_str();
        }
        if (!mesh_arg.is_none()) {
            auto pair = mesh_arg.cast<py::tuple>();
            if (pair.size() != 2) throw py::value_error("mesh: a pair (points, faces)");
            // ensure accepts anything NumPy can convert, such as nested lists, and gives a
            // contiguous array of the wanted type. On failure it returns an empty handle instead
            // of throwing, which is why the checks below test for that before asking for
            // dimensions.
            points = Points::ensure(pair[0]);
            faces = Faces::ensure(pair[1]);
            if (!points || points.ndim() != 2 || points.shape(1) != 3)
                throw py::value_error("mesh: points are an N x 3 array");
            if (!faces || faces.ndim() != 2 || (faces.shape(1) != 3 && faces.shape(1) != 4))
                throw py::value_error("mesh: faces are an M x 3 or M x 4 array of point numbers");
            // The counts are narrowed to int32_t just below, so larger ones have to be stopped
            // here.
            if (points.shape(0) > INT32_MAX || faces.shape(0) > INT32_MAX) throw py::value_error("mesh: too large");
            // The second dimension of faces, 3 or 4, goes along as the number of corners in each
            // face. The data is not copied: the points and faces members keep it alive.
            mesh = {int32_t(points.shape(0)), points.data(), int32_t(faces.shape(0)), int32_t(faces.shape(1)),
                    faces.data()};
            model.mesh = &mesh;
        }
        if (page_arg.is_none()) return;
        // Python's bytes have no __fspath__, so they fall to the other branch and count as the
        // page's contents, not as a path.
        if (py::isinstance<py::str>(page_arg) || py::hasattr(page_arg, "__fspath__")) {
            page_path = py::str(py::module_::import("os").attr("fspath")(page_arg)).cast<std::string>();
            page.path = page_path.c_str();
        } else {
            // Bytes go through frombuffer so that each byte becomes one element; NumPy's ordinary
            // conversion would make a single string value of them. An array of any shape is taken
            // in row order, so 256 x 256 gives a size of 65536.
            page_bytes = Bytes::ensure(py::isinstance<py::bytes>(page_arg)
                                           ? py::module_::import("numpy").attr("frombuffer")(page_arg, "uint8")
                                           : page_arg);
            if (!page_bytes) throw py::value_error("page: a path, bytes or an array of bytes");
            page.bytes = page_bytes.data();
            page.size = size_t(page_bytes.size());
        }
    }
};

// Copies the frame into an array that Python owns, because the callers pass a buffer on their own
// stack. Rows come first in the shape.
py::array_t<uint8_t> Frame(const uint8_t* data) {
    py::array_t<uint8_t> a({TORULUX_HEIGHT, TORULUX_WIDTH});
    std::memcpy(a.mutable_data(), data, TORULUX_FRAME_SIZE);
    return a;
}

// The size query comes first: it supplies the width and height for the array and returns 0 for a
// scale it refuses. Shape '4:3' at scale 1 without alpha gives an array of 1200 x 1600 x 3, height
// before width, which is 5,760,000 bytes.
py::array_t<uint8_t> Rgb(const uint8_t* frame, const uint8_t* palette, const std::string& shape, int scale,
                         bool alpha) {
    const int channels = alpha ? 4 : 3;
    int w = 0, h = 0;
    const int s = ShapeNumber(shape);
    const size_t size = torulux_rgb_size(s, scale, channels, &w, &h);
    if (size == 0) throw py::value_error("scale " + std::to_string(scale) + ": 1 to 16");
    py::array_t<uint8_t> a({h, w, channels});
    Check(torulux_to_rgb(frame, palette, s, scale, channels, a.mutable_data(), size));
    return a;
}

// Owns one open run of the library through its handle. The constructor opens it, close() or the
// destructor ends it, and the methods between pass the handle on and turn a failed status into
// torulux.Error.
class Run {
  public:
    Run(const py::object& scene, std::optional<int> mode, const std::optional<std::string>& model,
        const py::object& mesh, const py::object& page, const std::optional<std::string>& keys) {
        // Has to outlive torulux_open, as the options hold pointers into it. If anything here
        // throws, the object was never constructed, its destructor does not run, and no handle has
        // been stored to close.
        Inputs in(model, mesh, page);
        torulux_options o;
        // The defaults go in first, so a field not set below, such as keys when the argument is
        // None, keeps its initial value.
        torulux_options_init(&o);
        o.scene = SceneNumber(scene);
        // No mode is passed on as -1.
        o.fill_mode = mode.value_or(-1);
        o.model = in.model;
        o.page = in.page;
        if (keys) o.keys = keys->c_str();
        Check(torulux_open(&o, &run_));
    }
    // The status is dropped because a destructor must not throw; call close() to learn of a
    // failure.
    ~Run() {
        if (run_) torulux_close(run_);
    }
    // A second call does nothing, so closing inside a `with` block is allowed. The handle is
    // cleared only after a close that succeeded; when Check throws, it stays for the destructor.
    void close() {
        if (run_) Check(torulux_close(run_));
        run_ = 0;
    }
    // The C interface takes the held keys as one comma-separated string: ['up', 'kpplus'] becomes
    // "up,kpplus", and an empty list an empty string.
    void step(const std::vector<std::string>& keys) {
        std::string names;
        for (const std::string& k : keys) names += (names.empty() ? "" : ",") + k;
        Check(torulux_pass_keys(run_, names.c_str()));
    }
    // The scene ending early is an ordinary result here, not an exception: the caller sees it as a
    // return value below count. Other failures still raise.
    int64_t run(int64_t count) {
        int64_t done = 0;
        const torulux_status s = torulux_passes(run_, count, &done);
        if (s != TORULUX_ERROR_ENDED) Check(s);
        return done;
    }
    py::array_t<uint8_t> frame() const {
        uint8_t f[TORULUX_FRAME_SIZE];
        Check(torulux_frame(run_, f, sizeof f));
        return Frame(f);
    }
    // Written straight into the new array, with no buffer between; bits goes to the library as
    // given.
    py::array_t<uint8_t> palette(int bits) const {
        py::array_t<uint8_t> a({256, 3});
        Check(torulux_palette(run_, bits, a.mutable_data(), TORULUX_PALETTE_SIZE));
        return a;
    }
    // The pixel conversion takes the 6-bit palette, so this asks for 6 bits whatever palette()
    // defaults to. Frame and palette are read with no pass between them and so belong together.
    py::array_t<uint8_t> rgb(const std::string& shape, int scale, bool alpha) const {
        uint8_t f[TORULUX_FRAME_SIZE], p[TORULUX_PALETTE_SIZE];
        Check(torulux_frame(run_, f, sizeof f));
        Check(torulux_palette(run_, 6, p, sizeof p));
        return Rgb(f, p, shape, scale, alpha);
    }
    // A copy taken at the time of the call; later passes do not change a State already handed out.
    torulux_state state() const {
        torulux_state s;
        Check(torulux_get_state(run_, &s));
        return s;
    }

  private:
    // 0 means no open run.
    torulux_run run_ = 0;
};

// Passes as an iterator: each step runs one pass with the keys that keys_for gives it and
// yields the frame it presented; it stops at count passes, or when the scene ends.
class Passes {
  public:
    // Holds a plain reference to the run, so the Run must outlive this object; the keep_alive on
    // the passes binding sees to that on the Python side.
    Passes(Run& run, int64_t count, py::object keys) : run_(run), count_(count), keys_(std::move(keys)) {}
    py::array_t<uint8_t> next() {
        // A negative count sets no limit, and 0 yields nothing. Both tests come before the step,
        // so an iterator that has finished runs no further pass.
        if (count_ >= 0 && done_ >= count_) throw py::stop_iteration();
        if (run_.state().ended) throw py::stop_iteration();
        std::vector<std::string> keys;
        // A callable gets the number of passes this iterator has run, starting at 0, which differs
        // from the run's own count if it was stepped before. None means no keys.
        if (!keys_.is_none())
            keys = (PyCallable_Check(keys_.ptr()) ? keys_(done_) : keys_).cast<std::vector<std::string>>();
        run_.step(keys);
        // Counted only after the step succeeded, so if keys or step raises, the next call uses the
        // same pass number again.
        done_++;
        return run_.frame();
    }

  private:
    Run& run_;
    int64_t count_, done_ = 0;
    py::object keys_;
};

}  // namespace

PYBIND11_MODULE(torulux, m) {
    m.doc() =
        "The torulux renderer and its scenes: runs of a scene pass by pass, frames as NumPy arrays.\n\n"
        "A frame is 200 x 320 palette indices (uint8); a palette 256 x 3 (red, green, blue), 6-bit as the\n"
        "VGA's DAC holds it or widened to 8 bits; pixels H x W x 3 (or 4) in the picture's shape: '4:3'\n"
        "(each frame pixel 5 x 6 at scale 1, 1600 x 1200) or 'square' (320N x 200N). The engine keeps\n"
        "module-level state: one Run open per process.";
    // Created before anything can call Check. It derives from RuntimeError, so Python code that
    // catches RuntimeError catches it too.
    error_type = py::reinterpret_borrow<py::object>(
        PyErr_NewExceptionWithDoc("torulux.Error", "A call of the library failed; .status and .status_name say how.",
                                  PyExc_RuntimeError, nullptr));
    m.attr("Error") = error_type;
    m.attr("__version__") = torulux_version_string();
    // The order matches SceneNumber's list, so a name's position here is the number Run accepts;
    // the models below repeat the list in Inputs. A change to either has to be made in both
    // places.
    m.attr("scenes") = py::make_tuple("shadow", "bump", "bsp", "frustum");
    m.attr("models") = py::make_tuple("torus", "cube", "face", "qorm", "duck");
    m.attr("fill_modes") =
        py::make_tuple("flat", "Gouraud", "highlight", "texture", "environment", "bump", "bump environment");
    m.attr("TORUS_DISTANCE") = TORULUX_TORUS_DISTANCE;
    m.attr("MODEL_DISTANCE") = TORULUX_MODEL_DISTANCE;

    // Fields are read-only from Python. The C flag ended becomes a bool and the three light
    // components a tuple.
    py::class_<torulux_state>(m, "State", "Where a run is: passes, tick, scene, fill_mode, ended, light.")
        .def_readonly("passes", &torulux_state::passes, "passes run so far")
        .def_readonly("tick", &torulux_state::tick, "the retrace the machine is at")
        .def_readonly("scene", &torulux_state::scene)
        .def_readonly("fill_mode", &torulux_state::fill_mode, "the lit-model scene's fill mode, -1 in the others")
        .def_property_readonly("ended", [](const torulux_state& s) { return s.ended != 0; })
        .def_property_readonly(
            "light", [](const torulux_state& s) { return py::make_tuple(s.light[0], s.light[1], s.light[2]); },
            "the lit-model scene's light vector, or the bump-map scene's spot (x, y, 0)");

    // `__exit__` returns None, so an exception raised inside a `with` block goes on after the run
    // is closed. In passes, keep_alive<0, 1> ties the Run to the returned iterator, so `for f in
    // Run().passes()` keeps its run for the whole loop.
    py::class_<Run>(m, "Run",
                    "A run of a scene, from its start-up to its first retrace; each pass then runs one pass of its\n"
                    "frame loop. Usable with `with`, which closes it.")
        .def(py::init<py::object, std::optional<int>, std::optional<std::string>, py::object, py::object,
                      std::optional<std::string>>(),
             py::arg("scene") = "shadow", py::arg("mode") = py::none(), py::arg("model") = py::none(),
             py::arg("mesh") = py::none(), py::arg("page") = py::none(), py::arg("keys") = py::none(),
             "Run(scene='shadow', mode=None, model=None, mesh=None, page=None, keys=None)\n\n"
             "scene: 'shadow', 'bump', 'bsp', 'frustum' (or 0..3). mode: the lit-model scene's first fill mode,\n"
             "0..6. model: a built-in model's name or an OBJ file's path. mesh: (points N x 3, faces M x 3 or\n"
             "M x 4). page: the height page, a path, bytes or a uint8 array (at most 65536; none: zeros).\n"
             "keys: a key script as the demo's --keys takes it.")
        .def("close", &Run::close, "Ends the scene as Escape would and closes the run.")
        .def(
            "__enter__", [](Run& r) -> Run& { return r; }, py::return_value_policy::reference)
        .def("__exit__", [](Run& r, py::args) { r.close(); })
        .def("step", &Run::step, py::arg("keys") = std::vector<std::string>{},
             "Runs one pass with the keys named held (names of key scripts: 'up', 'kpplus', '0x4e').")
        .def("run", &Run::run, py::arg("count"), "Runs count passes; returns how many ran before the scene ended.")
        .def(
            "passes", [](Run& r, int64_t count, py::object keys) { return Passes(r, count, std::move(keys)); },
            py::arg("count") = -1, py::arg("keys") = py::none(), py::keep_alive<0, 1>(),
            "An iterator of passes: each runs one and yields its frame (200 x 320). keys: a list of key\n"
            "names for every pass, or a function of the pass number giving one. count -1: until the end.")
        .def("frame", &Run::frame, "The frame presented in the last pass: 200 x 320 palette indices.")
        .def("palette", &Run::palette, py::arg("bits") = 8, "Its palette, 256 x 3, 6 or 8 bits.")
        .def("rgb", &Run::rgb, py::arg("shape") = "4:3", py::arg("scale") = 1, py::arg("alpha") = false,
             "The frame as H x W x 3 (4 with alpha) pixels in the picture's shape: '4:3' or 'square'.")
        .def_property_readonly("state", &Run::state, "The run's State.");

    // The iterator returns itself, so a second loop over the same object goes on from where the
    // first stopped instead of starting again.
    py::class_<Passes>(m, "Passes")
        .def(
            "__iter__", [](Passes& p) -> Passes& { return p; }, py::return_value_policy::reference)
        .def("__next__", &Passes::next);

    m.def(
        "render",
        [](const std::optional<std::string>& model, const py::object& mesh, int mode, std::array<int32_t, 3> angle,
           std::optional<std::array<int32_t, 3>> position, std::array<int32_t, 3> light_angle, bool light_cross,
           const py::object& page) {
            // Lives to the end of the lambda, as the view holds pointers into it while
            // torulux_render runs.
            Inputs in(model, mesh, page);
            torulux_view v;
            torulux_view_init(&v);
            v.model = in.model;
            v.page = in.page;
            v.fill_mode = mode;
            std::copy(angle.begin(), angle.end(), v.angle);
            // True only when no mesh and no OBJ path is given and the name is absent or 'torus'.
            // So render() stands the model at z 600, while render('cube') or a mesh gets 2400.
            const bool torus = !in.model.mesh && !in.model.obj_path && (!in.model.name || in.name == "torus");
            if (!position) position = {0, 0, torus ? TORULUX_TORUS_DISTANCE : TORULUX_MODEL_DISTANCE};
            std::copy(position->begin(), position->end(), v.position);
            std::copy(light_angle.begin(), light_angle.end(), v.light_angle);
            v.light_cross = light_cross;
            uint8_t f[TORULUX_FRAME_SIZE];
            py::array_t<uint8_t> pal({256, 3});
            // The frame goes to a stack buffer that Frame copies, the palette directly into its
            // array.
            Check(torulux_render(&v, f, sizeof f, pal.mutable_data(), TORULUX_PALETTE_SIZE));
            return py::make_tuple(Frame(f), pal);
        },
        py::arg("model") = py::none(), py::arg("mesh") = py::none(), py::arg("mode") = 0,
        py::arg("angle") = std::array<int32_t, 3>{303, 152, 259}, py::arg("position") = py::none(),
        py::arg("light_angle") = std::array<int32_t, 3>{0, 0, 0}, py::arg("light_cross") = true,
        py::arg("page") = py::none(),
        "render(model=None, mesh=None, mode=0, angle=(303, 152, 259), position=None, light_angle=(0, 0, 0),\n"
        "       light_cross=True, page=None) -> (frame, palette)\n\n"
        "One frame of a model as the lit-model scene draws it, without a scene: frame 200 x 320, palette\n"
        "256 x 3 (6-bit). Angles are 4096 to a turn; position None stands the model where the scene does\n"
        "(the torus at z 600, other models at z 2400).");
    m.def(
        "to_rgb",
        [](Bytes frame, Bytes palette, const std::string& shape, int scale, bool alpha) {
            // Only the number of elements is checked, so a flat array of 64000 indices passes as
            // well as 200 x 320. The size cannot tell a 6-bit palette from an 8-bit one: pass the
            // result of palette(6), since palette() alone gives 8 bits.
            if (frame.size() != TORULUX_FRAME_SIZE || palette.size() != TORULUX_PALETTE_SIZE)
                throw py::value_error("a frame of 200 x 320 and a palette of 256 x 3");
            return Rgb(frame.data(), palette.data(), shape, scale, alpha);
        },
        py::arg("frame"), py::arg("palette"), py::arg("shape") = "4:3", py::arg("scale") = 1, py::arg("alpha") = false,
        "A frame and its 6-bit palette as pixels in the picture's shape, as Run.rgb gives them.");
}
