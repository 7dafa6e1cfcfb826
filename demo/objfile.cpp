// objfile.cpp — OBJ files read through tinyobjloader, checked and turned into triangle models.
#include "demo/objfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiny_obj_loader.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <limits>
#include <map>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "demo/meshfit.h"
#include "engine/system/system.h"
#include "platform/infile.h"
#include "platform/text.h"

namespace {

bool Fail(std::string* error, const char* name, const std::string& why) {
    *error = platform::printable(name) + ": " + why;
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

bool Space(char c) { return c == ' ' || c == '\t'; }

// Calls line(begin, end) for the text of every line as the library reads it: lines end at \n
// or \r, a NUL ends a line's text, and the text starts after spaces and tabs. A UTF-8
// byte-order mark before the first line is not part of it.
template <typename Line>
void ForLines(std::string_view text, Line line) {
    size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && Space(text[i])) ++i;
        size_t end = i;
        while (end < n && text[end] != '\n' && text[end] != '\r' && text[end] != '\0') ++end;
        line(text.data() + i, text.data() + end);
        i = end;
        while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
        ++i;
    }
}

// The kinds of line the reader looks at; every other line (comments, lines and points,
// groups, materials, the library's own extensions) is left out of what the library sees.
enum class Kind { other, vertex, texcoord, normal, face };

Kind KindOf(const char* p, const char* end) {
    const size_t n = size_t(end - p);
    if (n >= 2 && p[0] == 'v' && Space(p[1])) return Kind::vertex;
    if (n >= 3 && p[0] == 'v' && p[1] == 't' && Space(p[2])) return Kind::texcoord;
    if (n >= 3 && p[0] == 'v' && p[1] == 'n' && Space(p[2])) return Kind::normal;
    if (n >= 2 && p[0] == 'f' && Space(p[1])) return Kind::face;
    return Kind::other;
}

// An index as the library reads one (a sign and digits; anything else reads as 0), but in
// 64 bits and held at their ends, so that a message can name the index as written.
int64_t IndexAt(const char* p, const char* end) {
    const bool minus = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        value = value > (std::numeric_limits<int64_t>::max() - 9) / 10 ? std::numeric_limits<int64_t>::max()
                                                                       : value * 10 + (*p - '0');
    return minus ? -value : value;
}

// One corner's fields: vertex, and texture coordinate and normal when given (0 when not).
struct Written {
    int64_t v = 0, vt = 0, vn = 0;
    bool has_vt = false, has_vn = false;
};

// Reads the corner at *p as the library does: "v", "v/vt", "v/vt/vn" or "v//vn", each field
// ending at a slash, a space or the end.
Written CornerAt(const char** p, const char* end) {
    auto field = [&] {
        const int64_t value = IndexAt(*p, end);
        while (*p < end && **p != '/' && !Space(**p)) ++*p;
        return value;
    };
    Written c;
    c.v = field();
    if (*p < end && **p == '/') {
        ++*p;
        if (*p < end && **p == '/') {
            ++*p;
            c.vn = field(), c.has_vn = true;
        } else {
            c.vt = field(), c.has_vt = true;
            if (*p < end && **p == '/') {
                ++*p;
                c.vn = field(), c.has_vn = true;
            }
        }
    }
    return c;
}

// A corner of a face that is kept: its vertex and texture coordinate counted from 0 in the
// file's order, the coordinate -1 when the corner has none.
struct Corner {
    int32_t v, vt;
};

// What the scan finds: the corners of the faces of three corners or more, face by face.
struct Faces {
    std::vector<Corner> corners;
    std::vector<int32_t> sizes;
};

// The number, from 1, that Scan gives the vertex or coordinate index (counted from 0) in the
// file: its place among those in use.
std::string Ordinal(const std::vector<int32_t>& used, int32_t index) {
    return std::to_string(std::lower_bound(used.begin(), used.end(), index) - used.begin() + 1);
}

// The distinct values of the corners' field, ascending.
std::vector<int32_t> Used(const std::vector<Corner>& corners, int32_t Corner::*field) {
    std::vector<int32_t> used;
    used.reserve(corners.size());
    for (const Corner& c : corners)
        if (c.*field >= 0) used.push_back(c.*field);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    return used;
}

// Appends the line's kind and its first count fields, all the library reads of it.
void KeepFields(std::string* out, const char* kind, const char* p, const char* end, int count) {
    out->append(kind);
    out->push_back(' ');  // the kind is known by the space after it, fields or none
    for (int k = 0; k < count; ++k) {
        while (p < end && Space(*p)) ++p;
        const char* start = p;
        while (p < end && !Space(*p)) ++p;
        if (p == start) break;
        if (k > 0) out->push_back(' ');
        out->append(start, p);
    }
    out->push_back('\n');
}

// Reads the file's faces and writes what the library is to read of it into *lines: the
// vertices and texture coordinates that faces use, in the file's order, then the faces, named
// by those alone, and nothing else. Everything else in a file, however much of it there is,
// costs the library nothing. Each face is checked here, its indices read as OBJ numbers them
// (from 1, or back from the last given before the face when negative): a face that names a
// vertex, texture coordinate or normal the file lacks, has more corners than obj_max_corners,
// or brings the triangles past their limit is refused, as is a file of more vertices in use
// than obj_max_vertices. A face's corners end at a '#', which starts a comment.
bool Scan(std::string_view text, const char* name, std::string* lines, std::string* error) {
    Faces faces;
    int64_t vertices = 0, texcoords = 0, normals = 0, triangles = 0;
    int64_t greatest_v = 0, greatest_vt = 0;  // the greatest index a face names, from 1
    std::string why;
    std::vector<Corner> face;
    ForLines(text, [&](const char* p, const char* end) {
        if (!why.empty()) return;
        switch (KindOf(p, end)) {
            case Kind::other: return;
            case Kind::vertex: ++vertices; return;
            case Kind::texcoord: ++texcoords; return;
            case Kind::normal: ++normals; return;
            case Kind::face: break;
        }
        end = std::find(p, end, '#');
        p += 2;
        face.clear();
        // An index counted from 0, or why it names nothing.
        auto resolve = [&](int64_t written, int64_t before, int64_t* greatest, const char* what) -> int32_t {
            if (written > 0) {
                *greatest = std::max(*greatest, written);
                return int32_t(std::min<int64_t>(written - 1, std::numeric_limits<int32_t>::max()));
            }
            if (written < 0 && before + written >= 0) return int32_t(before + written);
            why = std::string("a face names ") + what + " " + std::to_string(written) + " of " + std::to_string(before);
            return -1;
        };
        for (;;) {
            while (p < end && Space(*p)) ++p;
            if (p == end) break;
            const Written w = CornerAt(&p, end);
            Corner c{resolve(w.v, vertices, &greatest_v, "vertex"), -1};
            if (w.has_vt) c.vt = resolve(w.vt, texcoords, &greatest_vt, "texture coordinate");
            if (w.has_vn && w.vn == 0) resolve(0, normals, &greatest_v, "normal");
            if (!why.empty()) return;
            if (face.size() == size_t(obj_max_corners)) {
                int64_t more = 1;
                for (; p < end; ++p)
                    if (!Space(*p) && Space(p[-1])) ++more;
                why = "has a face of " + std::to_string(obj_max_corners + more) + " corners; at most " +
                      std::to_string(obj_max_corners);
                return;
            }
            face.push_back(c);
        }
        if (face.size() < 3) return;  // no triangles: the library leaves it out
        triangles += int64_t(face.size()) - 2;
        if (triangles > obj_max_triangles) {
            why = "has more than " + std::to_string(obj_max_triangles) + " triangles";
            return;
        }
        faces.corners.insert(faces.corners.end(), face.begin(), face.end());
        faces.sizes.push_back(int32_t(face.size()));
    });
    if (!why.empty()) return Fail(error, name, why);
    if (greatest_v > vertices)
        return Fail(error, name,
                    "a face names vertex " + std::to_string(greatest_v) + " of " + std::to_string(vertices));
    if (greatest_vt > texcoords)
        return Fail(
            error, name,
            "a face names texture coordinate " + std::to_string(greatest_vt) + " of " + std::to_string(texcoords));
    if (faces.corners.empty()) return Fail(error, name, "holds no faces");
    const std::vector<int32_t> used_v = Used(faces.corners, &Corner::v), used_vt = Used(faces.corners, &Corner::vt);
    if (used_v.size() > size_t(obj_max_vertices))
        return Fail(error, name, "uses more than " + std::to_string(obj_max_vertices) + " vertices");

    // The vertices and coordinates in use, then the faces in the numbers of those alone.
    lines->clear();
    size_t next_v = 0, next_vt = 0;
    int32_t v = 0, vt = 0;
    ForLines(text, [&](const char* p, const char* end) {
        switch (KindOf(p, end)) {
            case Kind::vertex:
                if (next_v < used_v.size() && used_v[next_v] == v) KeepFields(lines, "v", p + 2, end, 3), ++next_v;
                ++v;
                return;
            case Kind::texcoord:
                if (next_vt < used_vt.size() && used_vt[next_vt] == vt)
                    KeepFields(lines, "vt", p + 3, end, 2), ++next_vt;
                ++vt;
                return;
            default: return;
        }
    });
    size_t k = 0;
    for (const int32_t size : faces.sizes) {
        lines->push_back('f');
        for (int32_t i = 0; i < size; ++i, ++k) {
            const Corner& c = faces.corners[k];
            lines->append(" " + Ordinal(used_v, c.v));
            if (c.vt >= 0) lines->append("/" + Ordinal(used_vt, c.vt));
        }
        lines->push_back('\n');
    }
    return true;
}

// The model of the text Scan wrote: the library reads and cuts its faces into triangles.
bool Build(const std::string& lines, const char* name, int32_t radius, MODEL* model, std::string* error) {
    // Read where they lie, not copied into a string stream first.
    struct InPlace : std::streambuf {
        explicit InPlace(const std::string& s) {
            char* p = const_cast<char*>(s.data());
            setg(p, p, p + s.size());
        }
    } buffer(lines);
    std::istream in(&buffer);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings, why;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &why, &in, nullptr, true, false))
        return Fail(error, name, FirstLine(why));
    const int64_t vertices = int64_t(attrib.vertices.size() / 3), texcoords = int64_t(attrib.texcoords.size() / 2);

    // Every corner of every triangle, as Scan numbered them.
    std::vector<tinyobj::index_t> corners;
    for (const tinyobj::shape_t& shape : shapes) {
        for (unsigned char n : shape.mesh.num_face_vertices)
            if (n != 3) return Fail(error, name, "has a face the loader could not cut into triangles");
        corners.insert(corners.end(), shape.mesh.indices.begin(), shape.mesh.indices.end());
    }
    if (corners.empty()) return Fail(error, name, "holds no faces");
    bool all_uv = true;
    for (const tinyobj::index_t& c : corners) {
        if (c.vertex_index < 0 || c.vertex_index >= vertices || c.texcoord_index < -1 || c.texcoord_index >= texcoords)
            return Fail(error, name, "has a face the loader could not read");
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
    std::vector<int32_t> triangles(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) triangles[i] = number[size_t(corners[i].vertex_index)];
    std::vector<double> uv;
    if (all_uv)
        for (const tinyobj::index_t& c : corners) {
            const float* t = &attrib.texcoords[size_t(c.texcoord_index) * 2];
            uv.insert(uv.end(), {double(t[0]), double(t[1])});
        }
    return TriangleModel(xyz, triangles, uv, name, radius, model, error);
}

}  // namespace

bool TriangleModel(const std::vector<double>& xyz, const std::vector<int32_t>& corners, const std::vector<double>& uv,
                   const char* name, int32_t radius, MODEL* model, std::string* error) {
    const int32_t points = int32_t(xyz.size() / 3), faces = int32_t(corners.size() / 3);
    std::vector<VECTOR> fitted(static_cast<size_t>(points));
    std::vector<double> unrounded(xyz.size());
    if (!FitPoints(xyz.data(), points, radius, fitted.data(), unrounded.data()))
        return Fail(error, name, "has no extent: its vertices coincide, or a coordinate is not a finite number");

    const bool with_uv = !uv.empty();
    AllocModel(model, points, faces, 3, with_uv);
    std::copy(fitted.begin(), fitted.end(), model->points);
    for (size_t i = 0; i < corners.size(); ++i) model->poly_list[i] = int16_t(corners[i]);
    if (with_uv) {
        for (size_t f = 0; f < size_t(faces); ++f) {
            double u[3], v[3];
            for (size_t k = 0; k < 3; ++k) {
                u[k] = uv[(f * 3 + k) * 2];
                v[k] = 1.0 - uv[(f * 3 + k) * 2 + 1];  // the file's v runs up the picture, the page's rows down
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

bool ParseObjModel(const char* text, size_t size, const char* name, int32_t radius, MODEL* model, std::string* error) {
    if (size > obj_max_bytes) return Fail(error, name, "larger than " + std::to_string(obj_max_bytes >> 20) + " MiB");
    std::string lines;
    return Scan(std::string_view(text, size), name, &lines, error) && Build(lines, name, radius, model, error);
}

bool LoadObjModel(const char* path, int32_t radius, MODEL* model, std::string* error) {
    // Opened without blocking, so that a FIFO cannot hold the program inside open(), and read
    // only when a regular file, whose length the limit can be held to.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail(error, path, std::string("cannot open it: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) return Fail(error, path, std::string("cannot read it: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Fail(error, path, std::string("it is ") + platform::kind_of_file(st.st_mode) + ", not a regular file");
    const std::string too_large = "larger than " + std::to_string(obj_max_bytes >> 20) + " MiB";
    if (uint64_t(st.st_size) > obj_max_bytes) return Fail(error, path, too_large);
    // Read to the end, or one byte past the limit, should the file have grown.
    std::string text(size_t(st.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(error, path, std::string("cannot read it: ") + std::strerror(errno));
        if (n == 0) break;
        got += size_t(n);
        if (got > obj_max_bytes) return Fail(error, path, too_large);
        if (got == text.size()) text.resize(std::min(text.size() * 2, obj_max_bytes + 1));
    }
    text.resize(got);
    std::string lines;
    if (!Scan(text, path, &lines, error)) return false;
    std::string().swap(text);  // the library's copy of the lines need not lie beside the file's
    return Build(lines, path, radius, model, error);
}

std::string ObjTexturePath(const char* path, std::string* warning) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!platform::read_regular(path, int64_t(obj_max_bytes), &bytes, &reason)) return "";
    // The first word after the keyword, as the library reads the names.
    std::string library, used;
    ForLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
             [&](const char* p, const char* end) {
                 auto word_after = [&](std::string_view key, std::string* word) {
                     const std::string_view line(p, size_t(end - p));
                     if (!word->empty() || line.substr(0, key.size()) != key || line.size() <= key.size() ||
                         !Space(line[key.size()]))
                         return;
                     size_t a = key.size();
                     while (a < line.size() && Space(line[a])) ++a;
                     size_t b = a;
                     while (b < line.size() && !Space(line[b])) ++b;
                     *word = std::string(line.substr(a, b - a));
                 };
                 word_after("mtllib", &library);
                 word_after("usemtl", &used);
             });
    if (library.empty()) return "";
    const std::string obj = path;
    const std::string folder = obj.find('/') == std::string::npos ? "" : obj.substr(0, obj.find_last_of('/') + 1);
    const std::string mtl = library[0] == '/' ? library : folder + library;
    if (!platform::read_regular(mtl, int64_t(obj_max_bytes), &bytes, &reason)) {
        *warning = platform::printable(path) + ": its material library '" + platform::printable(mtl) +
                   "' cannot be read: " + reason;
        return "";
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, int> names;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    tinyobj::LoadMtl(&names, &materials, &in, &warn, &err);
    if (materials.empty()) return "";
    const auto named = names.find(used);
    const tinyobj::material_t& m =
        materials[named != names.end() && size_t(named->second) < materials.size() ? size_t(named->second) : 0];
    if (m.diffuse_texname.empty()) return "";
    const std::string mtl_folder = mtl.find('/') == std::string::npos ? "" : mtl.substr(0, mtl.find_last_of('/') + 1);
    return m.diffuse_texname[0] == '/' ? m.diffuse_texname : mtl_folder + m.diffuse_texname;
}
