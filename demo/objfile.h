// objfile.h — Wavefront OBJ files as models: read and triangulated by the tinyobjloader
// library, checked, and fitted to the renderer's whole coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/types.h"

// The most a file may hold. Faces name their corners by 16-bit signed vertex indices.
constexpr size_t obj_max_bytes = size_t(32) << 20;
constexpr int32_t obj_max_vertices = 32768;
constexpr int32_t obj_max_triangles = 262144;
constexpr int32_t obj_max_corners = 256;  // of one face, before it is cut into triangles

// Reads the OBJ file at path into model, a triangle mesh whose arrays it owns (FreeModel,
// demo/meshfit.h): the vertices that faces use, turned from the file's y-up axes into the
// camera's y-down ones, centred and scaled so the farthest lies radius from the centre; its
// normals, from the coordinates before they were rounded; and the texture coordinates of every
// corner when the file gives them all. Only vertices, texture coordinates and faces are read
// (a face's corners end at a '#'); the library sees only those that faces use, so that memory
// stays near the file's size whatever else it holds. False, with *error one line naming the
// file and what is wrong, for a path that is not a regular file, a file that cannot be read,
// is larger than obj_max_bytes, has no faces, names vertices, texture coordinates or normals it
// lacks (by the index as written) or uses more than the limits above (the faces' corners and
// triangles counted before the library reads the file).
bool LoadObjModel(const char* path, int32_t radius, MODEL* model, std::string* error);

// The same for the file's text in memory; name stands for the file in the messages.
bool ParseObjModel(const char* text, size_t size, const char* name, int32_t radius, MODEL* model, std::string* error);

// The model of a triangle mesh as a reader gives it (the other formats' reader too,
// demo/meshfile.h): xyz the points on the camera's axes (y down, z away), corners three point
// numbers a triangle, uv empty or two coordinates a corner as the file gives them (v up the
// picture). Fitted to radius, with normals from the coordinates before they are rounded. False,
// with *error "NAME: why", when the points have no extent or are not finite.
bool TriangleModel(const std::vector<double>& xyz, const std::vector<int32_t>& corners, const std::vector<double>& uv,
                   const char* name, int32_t radius, MODEL* model, std::string* error);

// The picture an OBJ file's material gives its faces: the map_Kd of the material its first
// usemtl names (else of the first material) in the first mtllib file it names, the names
// resolved from the folder of the file that gives them. Both files are read as the OBJ is:
// regular files of at most obj_max_bytes. Empty when the file names no material library or
// the material no picture; empty with *warning one line when the library cannot be read.
std::string ObjTexturePath(const char* path, std::string* warning);
