// objfile.cpp — OBJ files read through tinyobjloader, checked and turned into triangle models.
#include "demo/objfile.h"

#include <tiny_obj_loader.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

#include "demo/meshfit.h"

namespace {

bool Fail(std::string* error, const char* name, const std::string& why) {
    *error = std::string(name) + ": " + why;
    return false;
}

// The first line of the library's message, without its trailing punctuation and space.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '.' || line.back() == '\r')) line.pop_back();
    return line.empty() ? "not a Wavefront OBJ file" : line;
}

// A texture coordinate of 0..1 as a page byte; a face's coordinates are first moved by whole
// pages so that their least lies in 0..1, since the fills do not wrap round the page.
uint8_t PageByte(double t, double shift) {
    const double c = std::clamp(t - shift, 0.0, 1.0);
    return uint8_t(std::lround(c * 255));
}

// Readies the file's text for the library and checks its faces first. Lines of the library's
// own extensions (skin weights "vw", subdivision tags "t") become comments: the renderer needs
// neither, and the library turns a weight's joint into an int unchecked and lets one short tag
// line ask for thousands of values. A face of more corners than obj_max_corners, or more
// triangles than the limit, is refused here, before the library spends time and memory on
// them. Lines end at \n or \r, and start after spaces and tabs, as the library reads them.
bool ScanLines(std::string& text, const char* name, std::string* error) {
    int64_t triangles = 0;
    size_t i = 0;
    const size_t n = text.size();
    auto space = [&](size_t k) { return k < n && (text[k] == ' ' || text[k] == '\t'); };
    auto line_end = [&](size_t k) { return k >= n || text[k] == '\n' || text[k] == '\r'; };
    while (i < n) {
        while (space(i)) ++i;
        if (i + 2 < n && text[i] == 'v' && text[i + 1] == 'w' && space(i + 2)) text[i] = '#';
        if (i + 1 < n && text[i] == 't' && space(i + 1)) text[i] = '#';
        if (i + 1 < n && text[i] == 'f' && space(i + 1)) {
            int64_t corners = 0;
            for (size_t k = i + 1; !line_end(k); ++k)
                if (!space(k) && space(k - 1)) ++corners;
            if (corners > obj_max_corners)
                return Fail(error, name,
                            "has a face of " + std::to_string(corners) + " corners; at most " +
                                std::to_string(obj_max_corners));
            triangles += std::max<int64_t>(corners - 2, 0);
            if (triangles > obj_max_triangles)
                return Fail(error, name, "has more than " + std::to_string(obj_max_triangles) + " triangles");
        }
        while (!line_end(i)) ++i;
        ++i;
    }
    return true;
}

}  // namespace

bool ParseObjModel(const char* text, size_t size, const char* name, int32_t radius, MODEL* model,
                   std::string* error) {
    if (size > obj_max_bytes) return Fail(error, name, "larger than " + std::to_string(obj_max_bytes >> 20) + " MiB");
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    std::string lines(text, size);
    if (!ScanLines(lines, name, error)) return false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromString(lines, "", config)) return Fail(error, name, FirstLine(reader.Error()));
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const int64_t vertices = int64_t(attrib.vertices.size() / 3), texcoords = int64_t(attrib.texcoords.size() / 2);

    // Every corner of every triangle, checked against what the file holds.
    std::vector<tinyobj::index_t> corners;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        for (unsigned char n : shape.mesh.num_face_vertices)
            if (n != 3) return Fail(error, name, "has a face the loader could not cut into triangles");
        if (corners.size() + shape.mesh.indices.size() > size_t(obj_max_triangles) * 3)
            return Fail(error, name, "has more than " + std::to_string(obj_max_triangles) + " triangles");
        corners.insert(corners.end(), shape.mesh.indices.begin(), shape.mesh.indices.end());
    }
    if (corners.empty()) return Fail(error, name, "holds no faces");
    bool all_uv = true;
    for (const tinyobj::index_t& c : corners) {
        if (c.vertex_index < 0 || c.vertex_index >= vertices)
            return Fail(error, name,
                        "a face names vertex " + std::to_string(int64_t(c.vertex_index) + 1) + " of " +
                            std::to_string(vertices));
        if (c.texcoord_index < -1 || c.texcoord_index >= texcoords)
            return Fail(error, name,
                        "a face names texture coordinate " + std::to_string(int64_t(c.texcoord_index) + 1) + " of " +
                            std::to_string(texcoords));
        all_uv &= c.texcoord_index >= 0;
    }

    // The vertices the faces use, numbered in order of first use.
    std::vector<int32_t> number(static_cast<size_t>(vertices), -1);
    std::vector<double> xyz;
    for (const tinyobj::index_t& c : corners) {
        int32_t& n = number[size_t(c.vertex_index)];
        if (n >= 0) continue;
        if (int64_t(xyz.size() / 3) == obj_max_vertices)
            return Fail(error, name, "uses more than " + std::to_string(obj_max_vertices) + " vertices");
        n = int32_t(xyz.size() / 3);
        const float* v = &attrib.vertices[size_t(c.vertex_index) * 3];
        // The file's y runs up and z toward the viewer; the camera's y runs down and z away.
        xyz.insert(xyz.end(), {double(v[0]), -double(v[1]), -double(v[2])});
    }
    const int32_t points = int32_t(xyz.size() / 3), faces = int32_t(corners.size() / 3);
    std::vector<VECTOR> fitted(static_cast<size_t>(points));
    std::vector<double> unrounded(xyz.size());
    if (!FitPoints(xyz.data(), points, radius, fitted.data(), unrounded.data()))
        return Fail(error, name, "has no extent: its vertices coincide, or a coordinate is not a finite number");

    AllocModel(model, points, faces, 3, all_uv);
    std::copy(fitted.begin(), fitted.end(), model->points);
    for (size_t i = 0; i < corners.size(); ++i) model->poly_list[i] = int16_t(number[size_t(corners[i].vertex_index)]);
    if (all_uv) {
        for (size_t f = 0; f < size_t(faces); ++f) {
            double u[3], v[3];
            for (size_t k = 0; k < 3; ++k) {
                const float* t = &attrib.texcoords[size_t(corners[f * 3 + k].texcoord_index) * 2];
                u[k] = t[0];
                v[k] = 1.0 - double(t[1]);  // the file's v runs up the picture, the page's rows down
            }
            const double su = std::floor(std::min({u[0], u[1], u[2]})), sv = std::floor(std::min({v[0], v[1], v[2]}));
            for (size_t k = 0; k < 3; ++k) {
                model->uv_list[(f * 3 + k) * 2] = std::isfinite(su) ? PageByte(u[k], su) : 0;
                model->uv_list[(f * 3 + k) * 2 + 1] = std::isfinite(sv) ? PageByte(v[k], sv) : 0;
            }
        }
    }
    PreciseNormals(model, unrounded.data());
    return true;
}

bool LoadObjModel(const char* path, int32_t radius, MODEL* model, std::string* error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) return Fail(error, path, std::string("cannot open it: ") + std::strerror(errno));
    // Read to the end, or one byte past the limit.
    std::string text;
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        text.append(block, got);
        if (text.size() > obj_max_bytes)
            return Fail(error, path, "larger than " + std::to_string(obj_max_bytes >> 20) + " MiB");
    }
    if (std::ferror(file.get())) return Fail(error, path, std::string("cannot read it: ") + std::strerror(errno));
    return ParseObjModel(text.data(), text.size(), path, radius, model, error);
}
