// fuzz_obj.cpp — libFuzzer entry for the OBJ loading path, from the bytes of a file to a frame:
// a refusal is one line, and a model that loads has its corners on its vertices, its vertices
// within the radius, and draws in any mode without a write outside the frame or a table.
#define TINYOBJLOADER_IMPLEMENTATION  // the library built into the target, so libFuzzer sees it
#include <tiny_obj_loader.h>

#include <cstdlib>
#include <string>

#include "demo/objfile.h"
#include "fuzz/drawn_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MODEL model{};
    std::string error;
    if (!ParseObjModel(reinterpret_cast<const char*>(data), size, "fuzz.obj", fuzzing::radius, &model, &error)) {
        if (error.rfind("fuzz.obj: ", 0) != 0 || error.find('\n') != std::string::npos) std::abort();
        if (model.points != nullptr) std::abort();
        return 0;
    }
    fuzzing::CheckAndDraw(model, data, size);
    return 0;
}
