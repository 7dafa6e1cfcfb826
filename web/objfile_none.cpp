// objfile_none.cpp — OBJ files in the web page, which reads none: a chosen file is refused with
// one line, as the native program refuses a file it cannot read.
#include "demo/objfile.h"

bool ParseObjModel(const char*, size_t, const char* name, int32_t, MODEL*, std::string* error) {
    *error = std::string(name) + ": the web page reads no OBJ files";
    return false;
}

bool LoadObjModel(const char* path, int32_t radius, MODEL* model, std::string* error) {
    return ParseObjModel(nullptr, 0, path, radius, model, error);
}
