// test_meshfile.cpp — model files of every format: one mesh written as glTF (text and binary),
// STL (ASCII and binary) and PLY (ASCII and binary) loads as the model its OBJ file gives, and
// every file the readers refuse is refused in one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/meshfile.h"
#include "demo/meshfit.h"
#include "demo/objfile.h"
#include "platform/sanitizer.h"
#include "support/hostile.h"

namespace fs = std::filesystem;

namespace {

// A mesh as the writers below take it: points, their texture coordinates (one a point, v up
// the picture as OBJ gives it) and triangles.
struct Mesh {
    // Flat arrays: point i has its coordinates at xyz[3i] to xyz[3i + 2] and its texture
    // coordinates at uv[2i] and uv[2i + 1]. The PLY and glTF writers count the points from xyz
    // alone, so uv must hold a pair for each of them.
    std::vector<float> xyz, uv;
    // Three point numbers a triangle, counted from 0. None of the writers checks them against xyz,
    // and 16 bits can name no point past 65535.
    std::vector<uint16_t> triangles;
};

// A lopsided pyramid on a square base: five points, six triangles, none of them on a whole
// coordinate, so that the fit and the normals have something to round.
Mesh Pyramid() {
    // Points 0 to 3 are the base at y = 0 and point 4 is the apex; the first four triangles are
    // the sides, the last two the base. Other code here rests on these values: GltfJson writes the
    // mesh's bounds as constants, the tests count on six triangles, and the refusals search for
    // the text of the first face, "3 0 1 4".
    return {{-1.5f, 0, -1, 1.25f, 0, -1, 1.25f, 0, 1.5f, -1.5f, 0, 1.5f, 0.25f, 2.75f, 0.125f},
            {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f},
            {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 2, 1, 0, 3, 2}};
}

// Nine significant digits are enough for a float to be read back as the very same float, so the
// text formats carry the same coordinates as the binary ones and the models can be compared
// without a tolerance.
std::string Num(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(f));
    return b;
}

// The texture coordinates are one a point, so a corner's position and texture numbers are the
// same. OBJ counts from 1, hence the + 1: the triangle 0 1 4 becomes "f 1/1 2/2 5/5".
std::string Obj(const Mesh& m) {
    std::string s;
    for (size_t i = 0; i < m.xyz.size(); i += 3)
        s += "v " + Num(m.xyz[i]) + " " + Num(m.xyz[i + 1]) + " " + Num(m.xyz[i + 2]) + "\n";
    for (size_t i = 0; i < m.uv.size(); i += 2) s += "vt " + Num(m.uv[i]) + " " + Num(m.uv[i + 1]) + "\n";
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        s += "f";
        for (size_t k = 0; k < 3; ++k)
            s += " " + std::to_string(m.triangles[t + k] + 1) + "/" + std::to_string(m.triangles[t + k] + 1);
        s += "\n";
    }
    return s;
}

// Appends the value's bytes as they lie in memory, so the binary files are little-endian, as their
// formats want, only where the host is. The width comes from T, which is why callers cast to the
// exact type a field needs.
template <typename T>
void Put(std::string* s, T value) {
    s->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// STL has no shared points: six triangles are written as 18 corners for the pyramid's five points.
// To match the OBJ model the loader has to bring equal corners back to one point and number them
// alike.
std::string StlAscii(const Mesh& m) {
    std::string s = "solid pyramid\n";
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        // The normal is left zero on purpose of the comparison: the model's normals can then match
        // the OBJ's only if they are worked out from the corners.
        s += " facet normal 0 0 0\n  outer loop\n";
        for (size_t k = 0; k < 3; ++k) {
            const float* p = &m.xyz[m.triangles[t + k] * 3u];
            s += "   vertex " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]) + "\n";
        }
        s += "  endloop\n endfacet\n";
    }
    return s + "endsolid pyramid\n";
}

// An 80-byte header, a 32-bit triangle count, then 50 bytes a triangle: 12 floats and a 16-bit
// field. The pyramid comes to 84 + 6 * 50 = 384 bytes.
std::string StlBinary(const Mesh& m) {
    std::string s(80, ' ');
    // Eight characters replace eight, so the header stays 80 bytes long and the count stays at
    // byte 80. The text must not begin with "solid", the word that opens an ASCII STL.
    s.replace(0, 8, "PYRAMID ");
    Put(&s, uint32_t(m.triangles.size() / 3));
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) Put(&s, 0.0f);
        for (size_t k = 0; k < 3; ++k)
            for (size_t a = 0; a < 3; ++a) Put(&s, m.xyz[m.triangles[t + k] * 3u + a]);
        // Without these two bytes a record would be 48 bytes long and the triangles after the
        // first would be read from the wrong place.
        Put(&s, uint16_t(0));
    }
    return s;
}

// Both PLY writers share this header, so their bodies must follow its order and types: x, y, z, s,
// t as floats for each vertex, then for each face a one-byte count and 32-bit indices. The
// refusals test edits the two "element" lines by searching for their text.
std::string PlyHeader(const Mesh& m, const char* format) {
    return std::string("ply\nformat ") + format + " 1.0\nelement vertex " + std::to_string(m.xyz.size() / 3) +
           "\nproperty float x\nproperty float y\nproperty float z\nproperty float s\nproperty float t\n"
           "element face " +
           std::to_string(m.triangles.size() / 3) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

std::string PlyAscii(const Mesh& m) {
    std::string s = PlyHeader(m, "ascii");
    for (size_t i = 0; i < m.xyz.size() / 3; ++i)
        s += Num(m.xyz[i * 3]) + " " + Num(m.xyz[i * 3 + 1]) + " " + Num(m.xyz[i * 3 + 2]) + " " + Num(m.uv[i * 2]) +
             " " + Num(m.uv[i * 2 + 1]) + "\n";
    // The faces follow the vertices because the header declares them in that order. Each line
    // starts with its corner count.
    for (size_t t = 0; t < m.triangles.size(); t += 3)
        s += "3 " + std::to_string(m.triangles[t]) + " " + std::to_string(m.triangles[t + 1]) + " " +
             std::to_string(m.triangles[t + 2]) + "\n";
    return s;
}

// Values are packed with no padding: 20 bytes a vertex and 1 + 3 * 4 = 13 a face, so the pyramid's
// body is 5 * 20 + 6 * 13 = 178 bytes.
std::string PlyBinary(const Mesh& m) {
    std::string s = PlyHeader(m, "binary_little_endian");
    for (size_t i = 0; i < m.xyz.size() / 3; ++i) {
        for (size_t a = 0; a < 3; ++a) Put(&s, m.xyz[i * 3 + a]);
        Put(&s, m.uv[i * 2]), Put(&s, m.uv[i * 2 + 1]);
    }
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        // The casts here and on the indices give the widths of "uchar" and "int" in the header;
        // putting the 16-bit indices as they are would shift the rest of the file.
        Put(&s, uint8_t(3));
        for (size_t k = 0; k < 3; ++k) Put(&s, int32_t(m.triangles[t + k]));
    }
    return s;
}

// The glTF buffer: positions, texture coordinates (v down the picture, as glTF gives them) and
// the indices, each part's length a multiple of four.
std::string GltfBuffer(const Mesh& m) {
    std::string b;
    for (const float f : m.xyz) Put(&b, f);
    // The 1 - v turns OBJ's upward v into glTF's downward one. The loader has to turn it back for
    // the model's texture coordinates to equal the OBJ's.
    for (size_t i = 0; i < m.uv.size(); i += 2) Put(&b, m.uv[i]), Put(&b, 1 - m.uv[i + 1]);
    // The parts before this are whole floats, so only the indices can leave a remainder: a lone
    // triangle's 6 bytes would get 2 zero bytes after them. The pyramid's 60 + 40 + 36 = 136 bytes
    // need none.
    for (const uint16_t i : m.triangles) Put(&b, i);
    while (b.size() % 4) b.push_back('\0');
    return b;
}

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits. Missing bytes
// at the end count as zero and their digits become '=': the single byte 'A' (0x41) gives n =
// 0x410000, digits 16 and 16, and so "QQ==".
std::string Base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // Each char goes through uint8_t first: where char is signed, a byte above 127 would
        // otherwise widen to a negative number and set the bits of its neighbours.
        const uint32_t n = uint32_t(uint8_t(in[i])) << 16 |
                           (i + 1 < in.size() ? uint32_t(uint8_t(in[i + 1])) << 8 : 0) |
                           (i + 2 < in.size() ? uint32_t(uint8_t(in[i + 2])) : 0);
        out += abc[n >> 18 & 63];
        out += abc[n >> 12 & 63];
        out += i + 1 < in.size() ? abc[n >> 6 & 63] : '=';
        out += i + 2 < in.size() ? abc[n & 63] : '=';
    }
    return out;
}

// uri empty: the buffer is the .glb's own chunk.
std::string GltfJson(const Mesh& m, const std::string& uri) {
    // Byte lengths of the three parts as GltfBuffer lays them out: 12 a position, 8 a texture
    // coordinate, 2 an index. For the pyramid they are 60, 40 and 36, so the buffer views start at
    // 0, 60 and 100.
    const size_t points = m.xyz.size() / 3, pos = points * 12, uv = points * 8, idx = m.triangles.size() * 2;
    // Taken from the buffer itself so that it counts the padding too, which the view of the
    // indices leaves out.
    const std::string length = std::to_string(GltfBuffer(m).size());
    // The component types must agree with what GltfBuffer puts: 5126 is glTF's float and 5123 its
    // unsigned 16-bit integer. The min and max of the positions are the pyramid's own, not
    // computed from m, so a mesh of other bounds needs them changed.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2}]}],)"
           R"("buffers":[{)" +
           (uri.empty() ? "" : "\"uri\":\"" + uri + "\",") + "\"byteLength\":" + length +
           "}],"
           R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" +
           std::to_string(pos) + R"(},{"buffer":0,"byteOffset":)" + std::to_string(pos) + R"(,"byteLength":)" +
           std::to_string(uv) + R"(},{"buffer":0,"byteOffset":)" + std::to_string(pos + uv) + R"(,"byteLength":)" +
           std::to_string(idx) +
           "}],"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" +
           std::to_string(points) +
           R"(,"type":"VEC3","min":[-1.5,0,-1],"max":[1.25,2.75,1.5]},{"bufferView":1,"componentType":5126,"count":)" +
           std::to_string(points) + R"(,"type":"VEC2"},{"bufferView":2,"componentType":5123,"count":)" +
           std::to_string(m.triangles.size()) + R"(,"type":"SCALAR"}]})";
}

// The buffer travels inside the JSON as a data URI, so the file needs no other. The byteLength in
// the JSON is that of the decoded bytes, 136 for the pyramid, not of the 184 Base64 characters.
std::string Gltf(const Mesh& m) { return GltfJson(m, "data:application/octet-stream;base64," + Base64(GltfBuffer(m))); }

// A .glb of the JSON and the buffer (its length a multiple of four).
std::string GlbOf(std::string json, const std::string& bin) {
    while (json.size() % 4) json.push_back(' ');
    // The JSON is padded before any length is written, since both the file's length and the
    // chunk's must count the padding. Spaces are used because JSON allows them after its last
    // brace.
    std::string s = "glTF";
    Put(&s, uint32_t(2));
    // The whole file: a 12-byte header, then two chunks, each with 8 bytes of length and type
    // before its data.
    Put(&s, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    Put(&s, uint32_t(json.size()));
    s += "JSON" + json;
    Put(&s, uint32_t(bin.size()));
    // The length 4 is given because a plain C string would end at the zero byte; the chunk type
    // would be three bytes and the buffer one byte out of place.
    s += std::string("BIN\0", 4) + bin;
    return s;
}

// GlbOf pads only the JSON, so it relies on GltfBuffer to hand over a length that is a multiple of
// four.
std::string Glb(const Mesh& m) { return GlbOf(GltfJson(m, ""), GltfBuffer(m)); }

// Parses the bytes on construction and frees the model on destruction. The order of the members
// matters: ok is set by a call that fills model and error, so both must be declared, and so
// initialized, before it. A copy would hand the same pointers to FreeModel twice.
struct Loaded {
    // Zeroed first, so that after a refusal the null points checked by the refusals test mean that
    // no model was left behind.
    MODEL model{};
    std::string error;
    bool ok;
    Loaded(const std::string& bytes, MeshFormat format, const char* name)
        : ok(ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format, name, 644, &model,
                            &error)) {}
    // Runs after a refused parse too, and when an ASSERT leaves the test early.
    ~Loaded() { FreeModel(&model); }
};

}  // namespace

// The OBJ model is the yardstick: the other formats are compared with it, not with fixed numbers.
// This shows that the readers agree, while a fault they all share would pass.
TEST(MeshFile, EveryFormatLoadsTheModelItsObjGives) {
    const Mesh m = Pyramid();
    const Loaded obj(Obj(m), MeshFormat::obj, "model.obj");
    // ASSERT rather than EXPECT, here and on the counts and pointers below, because the later
    // lines read through the model's arrays and would go out of bounds or through null.
    ASSERT_TRUE(obj.ok) << obj.error;
    ASSERT_EQ(obj.model.num_polys, 6);
    ASSERT_NE(obj.model.uv_list, nullptr);
    const struct {
        const char* name;
        MeshFormat format;
        std::string bytes;
        bool uv;  // STL holds no texture coordinates
    } cases[] = {
        {"model.gltf", MeshFormat::gltf, Gltf(m), true},    {"model.glb", MeshFormat::glb, Glb(m), true},
        {"ascii.stl", MeshFormat::stl, StlAscii(m), false}, {"binary.stl", MeshFormat::stl, StlBinary(m), false},
        {"ascii.ply", MeshFormat::ply, PlyAscii(m), true},  {"binary.ply", MeshFormat::ply, PlyBinary(m), true},
    };
    for (const auto& c : cases) {
        // Loaded afresh and freed on each turn, also when the turn ends by continue.
        const Loaded got(c.bytes, c.format, c.name);
        ASSERT_TRUE(got.ok) << c.name << ": " << got.error;
        ASSERT_EQ(got.model.poly_size, 3) << c.name;
        // Both counts must agree before the loops below, which index this model by the OBJ model's
        // counts.
        ASSERT_EQ(got.model.num_points, obj.model.num_points) << c.name;
        ASSERT_EQ(got.model.num_polys, obj.model.num_polys) << c.name;
        for (int32_t i = 0; i < obj.model.num_points; ++i) {
            // Compared exactly: any difference in how a format's numbers are read, fitted or
            // rounded shows up here.
            EXPECT_EQ(got.model.points[i].vx, obj.model.points[i].vx) << c.name << " point " << i;
            EXPECT_EQ(got.model.points[i].vy, obj.model.points[i].vy) << c.name << " point " << i;
            EXPECT_EQ(got.model.points[i].vz, obj.model.points[i].vz) << c.name << " point " << i;
        }
        for (int32_t f = 0; f < obj.model.num_polys; ++f) {
            // For STL this also shows that the zero normals in the file were not taken over.
            EXPECT_EQ(got.model.normals[f].vx, obj.model.normals[f].vx) << c.name << " face " << f;
            EXPECT_EQ(got.model.normals[f].vy, obj.model.normals[f].vy) << c.name << " face " << f;
            EXPECT_EQ(got.model.normals[f].vz, obj.model.normals[f].vz) << c.name << " face " << f;
        }
        // 18 is six triangles of three corners. The numbers themselves must match, so the points
        // must come in the same order and not only at the same places.
        EXPECT_EQ(std::vector<int16_t>(got.model.poly_list, got.model.poly_list + 18),
                  std::vector<int16_t>(obj.model.poly_list, obj.model.poly_list + 18))
            << c.name;
        if (!c.uv) {
            EXPECT_EQ(got.model.uv_list, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(got.model.uv_list, nullptr) << c.name;
        // 36 is six triangles, three corners each, two bytes a corner. A v left unturned in the
        // glTF files would fail here.
        EXPECT_EQ(std::vector<uint8_t>(got.model.uv_list, got.model.uv_list + 36),
                  std::vector<uint8_t>(obj.model.uv_list, obj.model.uv_list + 36))
            << c.name;
    }
}

// The case of the extension does not matter, and a name without one is taken as OBJ.
TEST(MeshFile, FormatsFollowTheExtension) {
    EXPECT_EQ(MeshFormatOf("a/b.GLTF"), MeshFormat::gltf);
    EXPECT_EQ(MeshFormatOf("b.glb"), MeshFormat::glb);
    EXPECT_EQ(MeshFormatOf("b.Stl"), MeshFormat::stl);
    EXPECT_EQ(MeshFormatOf("b.ply"), MeshFormat::ply);
    EXPECT_EQ(MeshFormatOf("b.obj"), MeshFormat::obj);
    EXPECT_EQ(MeshFormatOf("model"), MeshFormat::obj);
    // The dot belongs to the directory, not to the file's name, so it must not count as an
    // extension.
    EXPECT_EQ(MeshFormatOf("dir.stl/model"), MeshFormat::obj);
}

// Most inputs start from the good pyramid and change one thing, so that the refusal can be tied to
// that change.
TEST(MeshFile, RefusalsAreOneLineNamingTheFile) {
    const Mesh m = Pyramid();
    // Many triangles, each of its own three points: more than OBJ's vertices in use.
    Mesh spread;
    // One vertex too many, by the limit of 32768 that the message names: 32768 / 3 + 1 = 10923
    // triangles, with 32769 points.
    for (int32_t t = 0; t < obj_max_vertices / 3 + 1; ++t) {
        for (int k = 0; k < 3; ++k) {
            // x is the triangle and y the corner, so no two points coincide and joining equal
            // points cannot bring the number under the limit.
            spread.xyz.insert(spread.xyz.end(), {float(t), float(k), float(t % 7)});
            spread.uv.insert(spread.uv.end(), {0, 0});
        }
    }
    // Each point is used exactly once. The highest index is 32768, which still fits 16 bits.
    for (int32_t i = 0; i < int32_t(spread.xyz.size() / 3); ++i) spread.triangles.push_back(uint16_t(i));
    Mesh flat = m;
    // All five points fall on (1, 1, 1), which leaves no size to scale the model by.
    for (float& f : flat.xyz) f = 1;
    std::string big_stl = StlBinary(m);
    // Grown with zero bytes to the full length its new count calls for, 84 + 50 * 262145 =
    // 13107334 bytes, so the file is refused for its count and not for being cut short.
    big_stl.resize(84 + 50 * size_t(obj_max_triangles + 1));
    const uint32_t count = uint32_t(obj_max_triangles + 1);
    std::memcpy(&big_stl[80], &count, 4);
    std::string many_faces = PlyAscii(m), many_points = PlyAscii(m), wide_face = PlyAscii(m), bad_index = PlyAscii(m);
    // One face over the limit of 262144, in the header only; the body still holds six. The 14 is
    // the length of the text searched for, as is the 16 on the next line.
    many_faces.replace(many_faces.find("element face 6"), 14, "element face 262145");
    // The count is past the range of a signed 32-bit integer. The limit in the message, 786432, is
    // three corners for each of 262144 triangles.
    many_points.replace(many_points.find("element vertex 5"), 16, "element vertex 4000000000");
    std::string face = "300";
    // The indices run 0 to 4 over and over, each a point that exists, so only the number of
    // corners is wrong.
    for (int i = 0; i < 300; ++i) face += " " + std::to_string(i % 5);
    // The newlines in the search tie it to a whole line; + 1 steps over the first, and the 7
    // characters of "3 0 1 4" are replaced, leaving the last newline in place.
    wide_face.replace(wide_face.find("\n3 0 1 4\n") + 1, 7, face);
    // The points are numbered 0 to 4, so 9 names none.
    bad_index.replace(bad_index.find("\n3 0 1 4\n") + 1, 7, "3 0 1 9");
    const struct {
        const char* what;
        MeshFormat format;
        // A std::string and not a C string, because the binary files hold zero bytes; the literal
        // that contains them is given its length for the same reason.
        std::string bytes;
        const char* says;  // empty: the library's own words, in one line
    } cases[] = {
        {"a buffer in a file of its own", MeshFormat::gltf, GltfJson(m, "pyramid.bin"),
         "names a file of its own, 'pyramid.bin'"},
        {"a binary STL's count past the limit", MeshFormat::stl, big_stl, "has more than 262144 triangles"},
        {"a PLY's faces past the limit", MeshFormat::ply, many_faces, "has more than 262144 triangles"},
        {"a PLY's vertices past any use", MeshFormat::ply, many_points, "has more than 786432 vertices"},
        {"a face of 300 corners", MeshFormat::ply, wide_face, "has a face of 300 corners; at most 256"},
        {"more vertices in use than the limit", MeshFormat::ply, PlyBinary(spread), "uses more than 32768 vertices"},
        {"points in one place", MeshFormat::stl, StlAscii(flat), "has no extent"},
        {"an index past the points", MeshFormat::ply, bad_index, ""},
        {"no faces", MeshFormat::ply, "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n", ""},
        {"text that is no glTF", MeshFormat::gltf, "{\"asset\":", "not a glTF file"},
        {"a .glb of the wrong magic", MeshFormat::glb, "glTX" + Glb(m).substr(4), "not a binary glTF file"},
        {"a .glb cut short", MeshFormat::glb, Glb(m).substr(0, 40), ""},
        {"an empty file", MeshFormat::stl, "", ""},
        // Its header unended and a face's list cut short: the library's reader of binary PLY
        // reads far outside the file and faults, in the process the file is read in.
        {"a binary PLY the library faults on", MeshFormat::ply,
         std::string("ply\nformat binary_little_endian 1.0\nelement vertex 5\nproperty float x\nproperty float "
                     "y\nproperty float z\nproperty float s\nproperty float t\nelement\033 face 6\nproperty list uchar "
                     "in\000\000\002\000\000\000\004\000\000\000\003\002\000\000\000\003\000\000\000\004\000\000\000"
                     "\003\003\000\000\000\000\000\000\000\004\000\000\000\003\000\000\000\000\002\000\000\000\001\000"
                     "\000\000\003\000\000\000\000\003\000\000\000\002\000\000\000",
                     238),
         "its reader failed on it"},
    };
    for (const auto& c : cases) {
        // The name holds a real escape byte. The message must spell it as the four characters
        // \x1b, so that a file's name cannot send control codes to a terminal.
        const Loaded got(c.bytes, c.format, "in\x1b.dat");
        EXPECT_FALSE(got.ok) << c.what;
        // rfind from position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(got.error.rfind("in\\x1b.dat: ", 0), 0u) << c.what << ": " << got.error;
        // An empty text is found in any string, so for those cases this check passes and the
        // others carry the weight.
        EXPECT_NE(got.error.find(c.says), std::string::npos) << c.what << ": " << got.error;
        EXPECT_EQ(got.error.find('\n'), std::string::npos) << c.what << ": " << got.error;
        // There must be a reason after the name, which matters for the cases that name no words of
        // their own.
        EXPECT_GT(got.error.size(), std::string("in\\x1b.dat: ").size()) << c.what;
        EXPECT_EQ(got.model.points, nullptr) << c.what;
    }
}

// A .glb of 24 MiB of indices that 200 primitives all name: the library would hold the indices
// 200 times over, some 30 GB. Its reader is held to its bound and the file refused, in a second
// or so; this process is none the larger.
TEST(MeshFile, AFileThatAsksForMoreMemoryThanTheBoundIsRefused) {
#ifdef PLATFORM_ASAN
    GTEST_SKIP() << "the sanitizer's allocator reserves address space of its own";
#else
    // 24 MiB of 4-byte indices, rounded down to whole triangles: 6291456 indices, or 2097152
    // triangles.
    const size_t indices = (size_t(24) << 20) / 4 / 3 * 3;
    std::string bin;
    for (const float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) Put(&bin, f);
    // The first 36 bytes are the three points. The rest is filled with zeros, so each index is 0
    // and names a real point: the file is refused for its size in memory, not for a bad index.
    // Both parts are multiples of four, which GlbOf needs of its buffer.
    bin.resize(36 + indices * 4);
    std::string primitives;
    // Each primitive names the same two accessors, so 200 of them add little to the file but
    // repeat the whole index list for the reader.
    for (int i = 0; i < 200; ++i)
        primitives += std::string(i ? "," : "") + R"({"attributes":{"POSITION":0},"indices":1})";
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[)" +
        primitives + R"(]}],"buffers":[{"byteLength":)" + std::to_string(bin.size()) +
        R"(}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,)"
        R"("byteLength":)" +
        std::to_string(indices * 4) +
        R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
        R"("min":[0,0,0],"max":[1,1,0]},{"bufferView":1,"componentType":5125,"count":)" +
        std::to_string(indices) + R"(,"type":"SCALAR"}]})";
    const Loaded got(GlbOf(json, bin), MeshFormat::glb, "shared.glb");
    EXPECT_FALSE(got.ok);
    // The whole message is compared, so a refusal for another reason, such as a mistake in this
    // JSON, does not pass.
    EXPECT_EQ(got.error, "shared.glb: too large to read into memory");
#endif
}

// A PLY header that the library's reader of ASCII PLY never gets to the end of: its reader is
// ended at its time bound and the file refused.
TEST(MeshFile, AFileTheReaderNeverFinishesIsRefused) {
    // The odd bytes are written in octal because such an escape ends after three digits; a
    // hexadecimal one would swallow the letter a that follows the run.
    const std::string ply(
        "ply\n"
        "format ascii 1.0\n"
        "element vertex 5\n"
        "property float x\n"
        "property float y\n"
        "property flo\361\361\361\361\361\361\361\361\361\361\361\361\361\361\361\361\361at z\n"
        "property float s\n"
        "property fly\n"
        "format ascii 1.0\n"
        "element vertex 5\n"
        "property float x\n"
        "property float y\n"
        "property float z\n"
        "property float s\245\n"
        "property float t\n"
        "element faterragenperty list uchar int vertex_ioat t\n"
        "element face 3\n"
        "property list uchar int vertex_indices.end_header\n"
        "-1.5 0 -1 0 0\n"
        "1.25 0 -1 1 0\n"
        "1.25 0 1.5 1 1\n"
        "-1.5 0 1.5\"0 1\n"
        "0.25 2.75 0.125 0.5 0.5\n"
        "3 0 1 4\n"
        "3 1 2 4\n"
        "3 2 3 4\n"
        "3 3 0 4\n"
        "3 0 2 1\n"
        "3 0 3 2\n",
        504);
    // Waits until the reader's time is up, so this test takes some ten seconds when it passes.
    const Loaded got(ply, MeshFormat::ply, "slow.ply");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "slow.ply: took its reader more than 10 s");
}

// The one test here that goes through LoadModelFile and real paths; the others hand their bytes
// straight to the parser.
TEST(MeshFile, FilesAreReadOnlyWhenRegularAndWithinTheBound) {
    hostile::TempDir dir("meshfile");
    hostile::put(dir / "pyramid.glb", Glb(Pyramid()));
    fs::create_directories(dir / "folder.stl");
    // Nothing opens the other end, so a plain open for reading would wait for good.
    ASSERT_EQ(mkfifo((dir / "fifo.ply").c_str(), 0600), 0);
    hostile::put(dir / "big.stl", "solid x\n");
    // One byte over the bound, the smallest size that must be refused. The added bytes read as
    // zeros.
    fs::resize_file(dir / "big.stl", obj_max_bytes + 1);
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {(dir / "missing.gltf").string(), ": cannot read it: No such file or directory"},
        {(dir / "folder.stl").string(), ": cannot read it: Is a directory"},
        {(dir / "fifo.ply").string(), ": it is a FIFO, not a regular file"},
        {(dir / "big.stl").string(), ": larger than 32 MiB"},
    };
    for (const auto& c : cases) {
        // In a child that an alarm ends, should the open or the read wait.
        const hostile::Run run = hostile::child(
            [&] {
                MODEL m{};
                std::string error;
                // A file that loads ends the child with 3, so the status 0 expected below means
                // that it was refused and that nothing waited.
                if (LoadModelFile(c.path.c_str(), 644, &m, &error)) std::exit(3);
                // The child's memory is its own, so the message can reach the test only through
                // its standard error.
                std::fprintf(stderr, "%s\n", error.c_str());
            },
            5);
        EXPECT_EQ(run.status, 0) << c.path;
        EXPECT_EQ(run.err.rfind(c.path + c.says, 0), 0u) << run.err;
    }
    MODEL m{};
    std::string error;
    // The counterpart of the refusals: an ordinary file in the same directory loads, so the
    // directory itself is not what the others failed on.
    EXPECT_TRUE(LoadModelFile((dir / "pyramid.glb").c_str(), 644, &m, &error)) << error;
    EXPECT_EQ(m.num_polys, 6);
    FreeModel(&m);
}
