// meshfile.h — model files in every format the lit-model scene reads: Wavefront OBJ through its
// own reader (demo/objfile.h), and glTF 2.0 (text .gltf and binary .glb), STL (ASCII and binary)
// and PLY (ASCII and binary) through the Open Asset Import library, with OBJ's limits, checks,
// fitting and one-line refusals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/include/types.h"

enum class MeshFormat { obj, gltf, glb, stl, ply };

// The format a file's name gives by its extension, case ignored: .gltf, .glb, .stl, .ply, and
// OBJ for every other name (as every model file was read before the other formats).
MeshFormat MeshFormatOf(const char* path);

// Reads the model file at path into model as LoadObjModel does (demo/objfile.h), in the format
// its name gives. The file is read whole, as an OBJ is (a regular file, opened without
// blocking, of at most obj_max_bytes), and the library reads that copy alone: a .gltf that
// keeps its buffers in files of their own is refused (a .glb, or buffers as data: URIs, hold
// them in the file). A vertex is a place: corners at the same coordinates are one vertex, as
// an STL file, which gives every triangle its own corners, needs. Polygons are cut into
// triangles as fans from their first corner; points and lines are left out. False, with
// *error one line "PATH: why", for every file LoadObjModel refuses and for one the library
// cannot read (or that its reader cannot read within the bounds below), or that has more triangles, vertices in use or corners to a face than OBJ's
// limits (a binary STL's and a PLY's counts are checked before the library reads the file).
bool LoadModelFile(const char* path, int32_t radius, MODEL* model, std::string* error);

// The same for a file's bytes in memory, in the given format; name stands for the file. The
// library reads them in a child process held to 1 GiB more address space and 10 s (and the
// file is refused past them): its readers set out to hold what a file's own numbers ask for.
bool ParseModelFile(const uint8_t* bytes, size_t size, MeshFormat format, const char* name, int32_t radius,
                    MODEL* model, std::string* error);

// How long the child may read, in seconds (10; the fuzz target waits less).
extern unsigned model_reader_seconds;

// ParseModelFile with the library in this process, unbounded: for tests of the reading itself.
bool ParseModelFileHere(const uint8_t* bytes, size_t size, MeshFormat format, const char* name, int32_t radius,
                        MODEL* model, std::string* error);
