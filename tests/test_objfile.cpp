// test_objfile.cpp — OBJ files as models: what the loader makes of a file (triangles, the vertices
// faces use, the camera's axes, the fit to a radius, texture coordinates) and every file it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "demo/meshfit.h"
#include "demo/model.h"
#include "demo/objfile.h"
#include "support/hostile.h"

namespace fs = std::filesystem;

namespace {

// Parses text as a file named "model.obj" would be.
struct Parsed {
    MODEL model{};
    std::string error;
    bool ok;
    Parsed(const std::string& text, int32_t radius = 644)
        : ok(ParseObjModel(text.data(), text.size(), "model.obj", radius, &model, &error)) {}
    ~Parsed() { FreeModel(&model); }
    const VECTOR& point(int32_t corner) const { return model.points[model.poly_list[corner]]; }
};

const char* const square =
    "# a unit square in the file's x-y plane, facing +z (toward the file's viewer)\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "f 1/1 2/2 3/3 4/4\n";

}  // namespace

TEST(ObjFile, QuadsBecomeTwoTrianglesOnTheCameraAxes) {
    Parsed p(square, 1000);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.model.poly_size, 3);
    EXPECT_EQ(p.model.num_polys, 2);
    EXPECT_EQ(p.model.num_points, 4);
    // Centred on the square's middle, the corners 1000 from it; the file's y up is the camera's
    // y down. Vertex 1 of the file, (0, 0), lies left and below: (-707, 707).
    const VECTOR& first = p.point(0);
    EXPECT_EQ(first.vx, -707);
    EXPECT_EQ(first.vy, 707);
    EXPECT_EQ(first.vz, 0);
    // The file's +z faces its viewer; the camera looks along +z, so the face turns toward it.
    for (int32_t f = 0; f < 2; ++f) {
        EXPECT_EQ(p.model.normals[f].vx, 0);
        EXPECT_EQ(p.model.normals[f].vy, 0);
        EXPECT_EQ(p.model.normals[f].vz, -4095);
    }
    // Texture coordinates: u across the page, v up the picture as rows down the page.
    ASSERT_NE(p.model.uv_list, nullptr);
    EXPECT_EQ(p.model.uv_list[0], 0);    // vertex 1: u 0
    EXPECT_EQ(p.model.uv_list[1], 255);  // v 0: the bottom row
}

// A face too small for whole coordinates (its corners round to one point) still has its normal,
// taken from the file's coordinates.
TEST(ObjFile, SmallFacesKeepTheirNormals) {
    Parsed p("v -1 -1 0\nv 1 -1 0\nv 0 1 0\nv 0 0 0\nv 0.0001 0 0\nv 0 0.0001 0\nf 1 2 3\nf 4 5 6\n");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.point(3).vx, p.point(4).vx);  // the small face's corners on one whole point
    EXPECT_EQ(p.point(3).vy, p.point(5).vy);
    for (int32_t f = 0; f < 2; ++f) {
        EXPECT_EQ(p.model.normals[f].vx, 0) << f;
        EXPECT_EQ(p.model.normals[f].vy, 0) << f;
        EXPECT_EQ(p.model.normals[f].vz, -4095) << f;
    }
}

TEST(ObjFile, PolygonsAreCutIntoTrianglesOfTheirCorners) {
    // A pentagon and a hexagon: three and four triangles on their own corners.
    Parsed p(
        "v 1 0 0\nv 0.31 0.95 0\nv -0.81 0.59 0\nv -0.81 -0.59 0\nv 0.31 -0.95 0\n"
        "v 3 0 0\nv 3.5 0.87 0\nv 4.5 0.87 0\nv 5 0 0\nv 4.5 -0.87 0\nv 3.5 -0.87 0\n"
        "f 1 2 3 4 5\nf 6 7 8 9 10 11\n");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.model.num_polys, 7);
    for (int32_t f = 0; f < 3; ++f)
        for (int32_t k = 0; k < 3; ++k) EXPECT_LT(p.model.poly_list[f * 3 + k], 5);
    for (int32_t f = 3; f < 7; ++f)
        for (int32_t k = 0; k < 3; ++k) EXPECT_GE(p.model.poly_list[f * 3 + k], 5);
}

TEST(ObjFile, OnlyTheVerticesFacesUseAreKeptInOrderOfUse) {
    Parsed p("v 9 9 9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 100 100 100\nf 4 3 2\n", 10);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.model.num_points, 3);
    EXPECT_EQ(p.model.poly_list[0], 0);
    EXPECT_EQ(p.model.poly_list[1], 1);
    EXPECT_EQ(p.model.poly_list[2], 2);
    // The unused vertices take no part in the fit: the triangle fills the radius.
    double far = 0;
    for (int32_t v = 0; v < 3; ++v) far = std::max(far, std::hypot(p.model.points[v].vx, p.model.points[v].vy));
    EXPECT_NEAR(far, 10, 0.5);
    EXPECT_EQ(p.model.uv_list, nullptr);  // no texture coordinates in the file
}

TEST(ObjFile, TextureCoordinatesOnlyWhenEveryCornerHasOne) {
    Parsed some("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0.5 0.5\nf 1/1 2/1 3/1\nf 2 4 3\n");
    ASSERT_TRUE(some.ok) << some.error;
    EXPECT_EQ(some.model.uv_list, nullptr);

    // Coordinates past 0..1 are moved by whole pages so that each face's least lies in 0..1,
    // then held to the page: the face from u 2.25 to 2.75 spans columns 64 to 191.
    Parsed tiled("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 2.25 -0.75\nvt 2.75 -0.75\nvt 2.25 -0.25\nf 1/1 2/2 3/3\n");
    ASSERT_TRUE(tiled.ok) << tiled.error;
    ASSERT_NE(tiled.model.uv_list, nullptr);
    EXPECT_EQ(tiled.model.uv_list[0], 64);
    EXPECT_EQ(tiled.model.uv_list[2], 191);
    EXPECT_EQ(tiled.model.uv_list[1], tiled.model.uv_list[3]);
}

// The library's own extensions are not read: skin weights (whose joint it would turn into an int
// unchecked) and subdivision tags (one short line of which asks for thousands of values).
TEST(ObjFile, SkinWeightsAndTagsAreLeftUnread) {
    Parsed p("v 0 0 0\nv 1 0 0\nv 0 1 0\nvw 0 1e99 0.5\n  t crease 8192/8192/8192\r\tvw 1 -inf 1\nf 1 2 3\n");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.model.num_polys, 1);
}

// Files that read as a plain one would: the same vertices, faces and texture coordinates.
TEST(ObjFile, ReadAsThePlainFileTheyStandFor) {
    const std::string plain = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string words;
    for (int i = 0; i < 300; ++i) words += " word";
    const struct {
        const char* what;
        std::string text, plain;
    } cases[] = {
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + plain, plain},
        {"a face with a comment of 300 words", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 #" + words + "\n", plain},
        {"a comment against the last corner", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3#4 5\n", plain},
        {"relative indices, from the last vertex before the face", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 9 9 9\n",
         plain},
        {"lines and points the library would refuse", "v 0 0 0\nl 0 0\nv 1 0 0\np 0\nv 0 1 0\nl 1 2 99\nf 1 2 3\n",
         plain},
        {"groups, objects and materials between the faces",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng a\nf 1 2 3\nusemtl m\no b\ns 1\nf 2 4 3\n",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n"},
        {"a vertex line of no numbers, all of them 0", "v\t\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", plain},
        {"a vertex line's colour and comment", "v 0 0 0 1 0 0 # red\nv 1 0 0\nv 0 1 0 # and more\nf 1 2 3\n", plain},
        {"a NUL ending a line's text", std::string("v 0 0 0\0 7\nv 1 0 0\nv 0 1 0\nf 1 2 3\0 4\n", 38), plain},
        {"a face before its vertices, cut on the file's coordinates", "f 1 2 3 4\nv 0 0 0\nv 1 0 0\nv 1 3 0\nv 0 1 0\n",
         "v 0 0 0\nv 1 0 0\nv 1 3 0\nv 0 1 0\nf 1 2 3 4\n"},
        {"texture coordinates in use among many",
         "vt 9 9\nvt 0 0\nvt 9 9\nvt 1 0\nvt 0 1\n" + plain.substr(0, 24) + "f 1/2 2/4 3/-1\n",
         "vt 0 0\nvt 1 0\nvt 0 1\n" + plain.substr(0, 24) + "f 1/1 2/2 3/3\n"},
    };
    for (const auto& c : cases) {
        Parsed p(c.text), q(c.plain);
        ASSERT_TRUE(p.ok) << c.what << ": " << p.error;
        ASSERT_TRUE(q.ok) << c.what << ": " << q.error;
        ASSERT_EQ(p.model.num_points, q.model.num_points) << c.what;
        ASSERT_EQ(p.model.num_polys, q.model.num_polys) << c.what;
        for (int32_t i = 0; i < p.model.num_points; ++i) {
            EXPECT_EQ(p.model.points[i].vx, q.model.points[i].vx) << c.what << ", vertex " << i;
            EXPECT_EQ(p.model.points[i].vy, q.model.points[i].vy) << c.what << ", vertex " << i;
            EXPECT_EQ(p.model.points[i].vz, q.model.points[i].vz) << c.what << ", vertex " << i;
        }
        for (int32_t i = 0; i < p.model.num_polys * 3; ++i)
            EXPECT_EQ(p.model.poly_list[i], q.model.poly_list[i]) << c.what;
        ASSERT_EQ(p.model.uv_list == nullptr, q.model.uv_list == nullptr) << c.what;
        for (int32_t i = 0; p.model.uv_list && i < p.model.num_polys * 6; ++i)
            EXPECT_EQ(p.model.uv_list[i], q.model.uv_list[i]) << c.what;
    }
}

TEST(ObjFile, RefusesFilesItCannotShow) {
    std::string many_vertices, many_triangles = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i <= obj_max_vertices; ++i)
        many_vertices += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
    for (int i = 1; i + 2 <= obj_max_vertices + 1; i += 3)
        many_vertices += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    many_vertices += "f 1 2 " + std::to_string(obj_max_vertices + 1) + "\n";
    for (int i = 0; i <= obj_max_triangles; ++i) many_triangles += "f 1 2 3\n";
    std::string big_face = "f";
    for (int i = 1; i <= obj_max_corners + 1; ++i) big_face += " " + std::to_string(i % 3 + 1);
    big_face += "\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const struct {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"an empty file", "", "holds no faces"},
        {"only vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "holds no faces"},
        {"only lines and points", "v 0 0 0\nv 1 0 0\nl 1 2\np 1\n", "holds no faces"},
        {"bytes that are not OBJ", std::string("\x01\x02\xff garbage\0\n", 14), "holds no faces"},
        // Indices are named as the file writes them, however large.
        {"a face of vertex 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "a face names vertex 0 of 3"},
        {"a face past the vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "a face names vertex 4 of 3"},
        {"an index past 31 bits", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483648\n",
         "a face names vertex 2147483648 of 3"},
        {"an index past 32 bits", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999\n",
         "a face names vertex 99999999999 of 3"},
        {"an index past 64 bits", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 123456789012345678901234567890\n",
         "a face names vertex 9223372036854775807 of 3"},
        {"a relative index before the first", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n", "a face names vertex -4 of 3"},
        {"a relative index counts only the vertices before the face", "v 0 0 0\nv 1 0 0\nf -1 -2 -3\nv 0 1 0\n",
         "a face names vertex -3 of 2"},
        {"a relative index past 64 bits", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -99999999999999999999\n",
         "a face names vertex -9223372036854775807 of 3"},
        {"a face of too few corners past the vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 9\nf 1 2 3\n",
         "a face names vertex 9 of 3"},
        {"a texture coordinate past the list", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n",
         "a face names texture coordinate 2 of 1"},
        {"a texture coordinate 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/0 3/1\n",
         "a face names texture coordinate 0 of 1"},
        {"a relative texture coordinate before the first", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/-2 3/1\n",
         "a face names texture coordinate -2 of 1"},
        {"a normal 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//0 3//1\n", "a face names normal 0 of 1"},
        {"a corner of four fields", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3/1/1/1\n", "a face names vertex 0 of 3"},
        {"all corners on one point", "v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", "has no extent"},
        {"a coordinate past a float", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n", "not a finite number"},
        {"more vertices than indices hold", many_vertices, "uses more than 32768 vertices"},
        {"more triangles than the limit", many_triangles, "more than 262144 triangles"},
        {"a face of too many corners", big_face, "has a face of 257 corners; at most 256"},
        {"a face of too many corners after a lone return", "v 0 0 0\r" + big_face, "has a face of 257 corners"},
        {"a face of too many corners before a comment",
         "f 1 2 " + big_face.substr(2, big_face.find('\n') - 2) + " # three more words\nv 0 0 0\nv 1 0 0\nv 0 1 0\n",
         "has a face of 259 corners; at most 256"},
    };
    for (const auto& c : cases) {
        Parsed p(c.text);
        EXPECT_FALSE(p.ok) << c.what;
        EXPECT_EQ(p.error.rfind("model.obj: ", 0), 0u) << c.what << ": " << p.error;
        EXPECT_NE(p.error.find(c.says), std::string::npos) << c.what << ": " << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << c.what << ": " << p.error;
        EXPECT_EQ(p.model.points, nullptr) << c.what;
    }
}

TEST(ObjFile, FilesThatCannotBeReadOrAreTooLarge) {
    const fs::path dir = fs::temp_directory_path() / ("objfile-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a directory.obj");
    ASSERT_EQ(mkfifo((dir / "fifo.obj").c_str(), 0600), 0);
    std::ofstream(dir / "square.obj") << square;
    {
        std::ofstream big(dir / "big.obj");
        big << square;
    }
    fs::resize_file(dir / "big.obj", obj_max_bytes + 1);  // the rest reads as zero bytes
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {(dir / "missing.obj").string(), ": cannot open it: No such file or directory"},
        // Refused without waiting in open() for a writer, or reading what has no end.
        {(dir / "a directory.obj").string(), ": it is a directory, not a regular file"},
        {(dir / "fifo.obj").string(), ": it is a FIFO, not a regular file"},
        {"/dev/zero", ": it is a character device, not a regular file"},
        {(dir / "big.obj").string(), ": larger than 32 MiB"},
    };
    for (const auto& c : cases) {
        // In a child that an alarm ends, should the open or the read wait.
        const hostile::Run run = hostile::child(
            [&] {
                MODEL m{};
                std::string error;
                if (LoadObjModel(c.path.c_str(), 644, &m, &error)) std::exit(3);
                std::fprintf(stderr, "%s\n", error.c_str());
            },
            5);
        EXPECT_EQ(run.status, 0) << c.path;
        EXPECT_EQ(run.err, c.path + c.says + "\n");
    }
    MODEL m{};
    std::string error;
    EXPECT_TRUE(LoadObjModel((dir / "square.obj").c_str(), 644, &m, &error)) << error;
    EXPECT_EQ(m.num_polys, 2);
    FreeModel(&m);
    fs::remove_all(dir);
}

#if defined(__SANITIZE_ADDRESS__)
#define OBJ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OBJ_ASAN 1
#endif
#endif

// Whatever a file holds besides its faces' own vertices, reading it takes little more memory
// than the file: each file below, 16 MiB of one thing and a triangle, is read in a process
// whose address space is held to twice the file's size more than it has.
TEST(ObjFile, MemoryStaysNearTheFileSizeWhateverItHolds) {
#ifdef OBJ_ASAN
    GTEST_SKIP() << "the sanitizer's allocator reserves address space of its own";
#else
    const size_t size = size_t(16) << 20;
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // The text line repeated to fill the file after the triangle (and before, for vertices
    // the face names backwards).
    const struct {
        const char* what;
        std::string line;
        bool one_line;
    } cases[] = {
        {"polylines", "l 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3\n", false},
        {"points", "p 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n", false},
        {"one comment", "#", true},
        {"spaces after a face's corners", "f 1 2 3", true},
        {"vertices no face uses", "v 0 0 0\n", false},
        {"texture coordinates no face uses", "vt 0\n", false},
        {"skin weights and tags", "vw 1 0 1 1 1\nt a 1/1/1 0 0 0\n", false},
        {"short faces", "f 1\n", false},
    };
    hostile::TempDir dir("objfile-memory");
    for (const auto& c : cases) {
        std::string text = triangle + c.line;
        if (c.one_line)
            text.resize(size - 1, c.line == "#" ? 'x' : ' ');
        else
            while (text.size() + c.line.size() <= size) text += c.line;
        text += "\n";
        const fs::path path = dir / "model.obj";
        hostile::put(path, text);
        std::string().swap(text);
        const hostile::Run run = hostile::child([&] {
            if (!hostile::limit_address_space(2 * size)) std::_Exit(2);
            MODEL m{};
            std::string error;
            try {
                if (!LoadObjModel(path.c_str(), 644, &m, &error)) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    std::_Exit(1);
                }
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "out of memory\n");
                std::_Exit(4);
            }
            if (m.num_points != 3) std::_Exit(3);
        });
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    }
#endif
}
