// fuzz_mesh.cpp — libFuzzer entry for the glTF, STL and PLY loading path: the first byte picks
// the format (text or binary glTF, STL, PLY), the rest is the file. A refusal is one line naming
// the file, and a model that loads is checked and drawn as an OBJ model is (drawn_model.h). The
// reader library runs in its bounded child process, as in the program: its own crashes, hangs
// and leaks on broken files are that process's and end as refusals; what is fuzzed is our side.
#include <cstdlib>
#include <string>

#include "demo/meshfile.h"
#include "fuzz/drawn_model.h"

// Should the library leak in this process after all, only leaks from inside it are let pass.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    model_reader_seconds = 2;  // well inside libFuzzer's own time limit
    const MeshFormat formats[4] = {MeshFormat::gltf, MeshFormat::glb, MeshFormat::stl, MeshFormat::ply};
    const MeshFormat format = formats[data[0] % 4];
    MODEL model{};
    std::string error;
    if (!ParseModelFile(data + 1, size - 1, format, "fuzz.mesh", fuzzing::radius, &model, &error)) {
        if (error.rfind("fuzz.mesh: ", 0) != 0 || error.find('\n') != std::string::npos) std::abort();
        if (model.points != nullptr) std::abort();
        return 0;
    }
    fuzzing::CheckAndDraw(model, data, size);
    return 0;
}
