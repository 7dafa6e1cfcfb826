// meshfile.cpp — glTF, STL and PLY files read through the Open Asset Import library from a copy in
// memory, checked and turned into triangle models; OBJ files handed to their own reader.
#include "demo/meshfile.h"

#include <assimp/MemoryIOWrapper.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "demo/meshfit.h"
#include "demo/objfile.h"
#include "platform/infile.h"
#include "platform/sanitizer.h"
#include "platform/text.h"

namespace {

bool Fail(std::string* error, const char* name, const std::string& why) {
    *error = platform::printable(name) + ": " + why;
    return false;
}

const char* Extension(MeshFormat format) {
    switch (format) {
        case MeshFormat::gltf: return "gltf";
        case MeshFormat::glb: return "glb";
        case MeshFormat::stl: return "stl";
        case MeshFormat::ply: return "ply";
        case MeshFormat::obj: break;
    }
    return "obj";
}

const char* Kind(MeshFormat format) {
    switch (format) {
        case MeshFormat::gltf: return "glTF";
        case MeshFormat::glb: return "binary glTF";
        case MeshFormat::stl: return "STL";
        case MeshFormat::ply: return "PLY";
        case MeshFormat::obj: break;
    }
    return "Wavefront OBJ";
}

// The one file the library may open: the bytes already read, under the name it was given.
// Anything else it asks for (a .gltf's buffers in files of their own) is not there, and the
// first such name is kept for the refusal.
class OneFile : public Assimp::IOSystem {
  public:
    OneFile(const uint8_t* bytes, size_t size, std::string name, std::string* asked)
        : bytes_(bytes), size_(size), name_(std::move(name)), asked_(asked) {}
    bool Exists(const char* file) const override { return name_ == file; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (name_ == file && std::strchr(mode, 'w') == nullptr) return new Assimp::MemoryIOStream(bytes_, size_, false);
        if (asked_->empty()) *asked_ = file;
        return nullptr;
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

  private:
    const uint8_t* bytes_;
    size_t size_;
    std::string name_;
    std::string* asked_;
};

// The most the reader of a glTF, STL or PLY file may add to the address space, and the most
// seconds it may take: past them it is ended and the file refused.
[[maybe_unused]] constexpr rlim_t import_max_memory = rlim_t(1) << 30;  // not under the sanitizer

// The most objects (nodes, meshes, materials, accessors, ...) a glTF file's JSON may hold: the
// library gives each its own record of a kilobyte or more, whatever little text it takes.
constexpr int64_t gltf_max_objects = 65536;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What a file's own counts say before the library reads it, so that it never sets out to hold
// more than the limits allow: a binary STL's triangle count, a PLY header's faces and vertices.
std::string CountsRefusal(const uint8_t* bytes, size_t size, MeshFormat format) {
    const std::string too_many = "has more than " + std::to_string(obj_max_triangles) + " triangles";
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (format == MeshFormat::stl && size >= 84 && size == 84 + 50 * size_t(Le32(bytes + 80))) {
        if (Le32(bytes + 80) > uint32_t(obj_max_triangles)) return too_many;
    }
    if (format == MeshFormat::gltf || format == MeshFormat::glb) {
        // Every object opens with a brace; a .glb's JSON is its first chunk, after 20 bytes.
        std::string_view json = text;
        if (format == MeshFormat::glb) json = size >= 20 ? text.substr(20, Le32(bytes + 12)) : std::string_view();
        if (std::count(json.begin(), json.end(), '{') > gltf_max_objects)
            return "has more than " + std::to_string(gltf_max_objects) + " objects";
    }
    if (format == MeshFormat::ply) {
        // Header lines up to end_header: "element face N", "element vertex N".
        const std::string_view header = text.substr(0, std::min(text.find("end_header"), size_t(65536)));
        size_t at = 0;
        while ((at = header.find("element", at)) != std::string_view::npos) {
            at += 7;
            size_t p = at;
            while (p < header.size() && (header[p] == ' ' || header[p] == '\t')) ++p;
            const size_t word = p;
            while (p < header.size() && header[p] != ' ' && header[p] != '\t' && header[p] != '\n' && header[p] != '\r')
                ++p;
            const std::string_view kind = header.substr(word, p - word);
            while (p < header.size() && (header[p] == ' ' || header[p] == '\t')) ++p;
            uint64_t n = 0;
            for (; p < header.size() && header[p] >= '0' && header[p] <= '9' && n < (uint64_t(1) << 40); ++p)
                n = n * 10 + uint64_t(header[p] - '0');
            if (kind == "face" && n > uint64_t(obj_max_triangles)) return too_many;
            // More than the triangles could use: none of them could be needed.
            if (kind == "vertex" && n > uint64_t(obj_max_triangles) * 3)
                return "has more than " + std::to_string(int64_t(obj_max_triangles) * 3) + " vertices";
        }
    }
    return "";
}

// The first line of the library's message, without its trailing punctuation and space.
std::string FirstLine(const std::string& text, const char* otherwise) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '.' || line.back() == '\r')) line.pop_back();
    return line.empty() ? otherwise : line;
}

// A model's triangles before they are fitted: what TriangleModel takes.
struct Flat {
    std::vector<double> xyz, uv;
    std::vector<int32_t> corners;
};

// The key of a place: its three coordinates' bits.
struct Place {
    uint32_t x, y, z;
    bool operator==(const Place& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PlaceHash {
    size_t operator()(const Place& p) const {
        return (size_t(p.x) * 73856093u) ^ (size_t(p.y) * 19349663u) ^ (size_t(p.z) * 83492791u);
    }
};
uint32_t Bits(float f) {
    if (f == 0) f = 0;  // -0 and 0 are one place
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The triangles of a mesh's polygons, or -1 when a polygon has more corners than a face may.
int64_t TrianglesOf(const aiMesh& mesh, unsigned* corners) {
    int64_t n = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const unsigned k = mesh.mFaces[f].mNumIndices;
        if (k > unsigned(obj_max_corners)) {
            *corners = k;
            return -1;
        }
        if (k >= 3) n += k - 2;
    }
    return n;
}

// The triangles of the scene's meshes where its nodes place them, or why there are none. A mesh that nodes place twice is
// there twice; its triangles are counted before they are taken, so that no scene is made larger
// than the limit allows however many times its nodes name a mesh.
std::string FromScene(const aiScene& scene, Flat* flat) {
    // Every triangle's corners as places numbered in order of first use, and their coordinates.
    std::unordered_map<Place, int32_t, PlaceHash> number;
    std::vector<double>& xyz = flat->xyz;
    std::vector<double>& uv = flat->uv;
    std::vector<int32_t>& corners = flat->corners;
    bool all_uv = true;
    int64_t triangles = 0, nodes = 0;
    struct Visit {
        const aiNode* node;
        aiMatrix4x4 place;  // of the node's parent in the scene
    };
    std::vector<Visit> visits;
    if (scene.mRootNode != nullptr) visits.push_back({scene.mRootNode, aiMatrix4x4()});
    while (!visits.empty()) {
        const Visit visit = visits.back();
        visits.pop_back();
        if (++nodes > gltf_max_objects) return ("has more than " + std::to_string(gltf_max_objects) + " nodes");
        const aiMatrix4x4 place = visit.place * visit.node->mTransformation;
        for (unsigned c = visit.node->mNumChildren; c-- > 0;) visits.push_back({visit.node->mChildren[c], place});
        for (unsigned n = 0; n < visit.node->mNumMeshes; ++n) {
            if (visit.node->mMeshes[n] >= scene.mNumMeshes) return "has a node the loader could not read";
            const aiMesh& mesh = *scene.mMeshes[visit.node->mMeshes[n]];
            unsigned wide = 0;
            const int64_t more = TrianglesOf(mesh, &wide);
            if (more < 0)
                return ("has a face of " + std::to_string(wide) + " corners; at most " +
                        std::to_string(obj_max_corners));
            if (more == 0) continue;  // points and lines
            triangles += more;
            if (triangles > obj_max_triangles)
                return ("has more than " + std::to_string(obj_max_triangles) + " triangles");
            all_uv &= mesh.HasTextureCoords(0);
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                const aiFace& face = mesh.mFaces[f];
                // Polygons as fans from their first corner.
                for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                    for (const unsigned i : {face.mIndices[0], face.mIndices[k], face.mIndices[k + 1]}) {
                        if (i >= mesh.mNumVertices) return "has a face the loader could not read";
                        const aiVector3D v = place * mesh.mVertices[i];
                        const auto [at, added] =
                            number.try_emplace(Place{Bits(v.x), Bits(v.y), Bits(v.z)}, int32_t(number.size()));
                        if (added) {
                            if (number.size() > size_t(obj_max_vertices))
                                return ("uses more than " + std::to_string(obj_max_vertices) + " vertices");
                            // The file's y runs up and z toward the viewer; the camera's y runs down and z away.
                            xyz.insert(xyz.end(), {double(v.x), -double(v.y), -double(v.z)});
                        }
                        corners.push_back(at->second);
                        if (mesh.HasTextureCoords(0))
                            uv.insert(uv.end(),
                                      {double(mesh.mTextureCoords[0][i].x), double(mesh.mTextureCoords[0][i].y)});
                    }
                }
            }
        }
    }
    if (corners.empty()) return "holds no faces";
    if (!all_uv) uv.clear();
    return "";
}

// The library's reading of the file and the triangles of what it read, in this process: why
// there are none, or empty.
std::string ImportHere(const uint8_t* bytes, size_t size, MeshFormat format, Flat* flat) {
    // The library reads the copy under a name of the format's extension, which picks its reader.
    const std::string file = std::string("model.") + Extension(format);
    std::string asked;
    try {
        Assimp::Importer importer;
        importer.SetIOHandler(new OneFile(bytes, size, file, &asked));  // the importer owns it
        const aiScene* scene = importer.ReadFile(file, aiProcess_ValidateDataStructure);
        if (!asked.empty())
            return "names a file of its own, '" + platform::printable(asked) +
                   "'; only what the file holds is read (a .glb, or data: URIs)";
        if (scene == nullptr) {
            const std::string why = importer.GetErrorString();
            // The library names the file by the name it was given here, which is not the user's.
            if (why.rfind("No suitable reader", 0) == 0) return std::string("not a ") + Kind(format) + " file";
            if (why.find("bad_alloc") != std::string::npos) return "too large to read into memory";
            return FirstLine(why, "not a model the loader can read");
        }
        return FromScene(*scene, flat);
    } catch (const std::bad_alloc&) {
        return "too large to read into memory";  // in the child, past import_max_memory
    } catch (const std::exception& e) {
        return FirstLine(e.what(), "not a model the loader can read");
    }
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, size -= size_t(n);
    }
    return true;
}

template <typename T>
bool Take(const std::vector<uint8_t>& in, size_t* at, size_t count, std::vector<T>* out) {
    if (count > (in.size() - *at) / sizeof(T)) return false;
    out->resize(count);
    if (count > 0) std::memcpy(out->data(), in.data() + *at, count * sizeof(T));
    *at += count * sizeof(T);
    return true;
}

// ImportHere in a child process whose address space may grow by import_max_memory at most and
// that may run model_reader_seconds: the library sets out to hold what a file's own numbers ask
// for (a glTF primitive's accessors are read whole however many primitives name them), and only
// the process it runs in can be held to a bound. The triangles come back through a pipe.
std::string ImportApart(const uint8_t* bytes, size_t size, MeshFormat format, Flat* flat) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::string("cannot start its reader: ") + std::strerror(errno);
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]), close(ends[1]);
        return std::string("cannot start its reader: ") + std::strerror(errno);
    }
    if (child == 0) {
        close(ends[0]);
#ifndef PLATFORM_ASAN  // the sanitizer's allocator reserves address space of its own
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        rlimit limit{0, 0};
        if (pages > 0 && getrlimit(RLIMIT_AS, &limit) == 0) {
            const rlim_t bound = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + import_max_memory;
            if (limit.rlim_max == RLIM_INFINITY || bound < limit.rlim_max) limit.rlim_cur = bound;
            setrlimit(RLIMIT_AS, &limit);
        }
#endif
        // The alarm ends this process, whatever handler the program (or a fuzzer) set for it; a
        // timer the parent left running is stopped first.
        std::signal(SIGALRM, SIG_DFL);
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        alarm(model_reader_seconds);
        Flat got;
        const std::string why = ImportHere(bytes, size, format, &got);
        const uint64_t counts[4] = {why.size(), got.xyz.size(), got.corners.size(), got.uv.size()};
        const bool sent = WriteAll(ends[1], counts, sizeof counts) && WriteAll(ends[1], why.data(), why.size()) &&
                          WriteAll(ends[1], got.xyz.data(), got.xyz.size() * sizeof(double)) &&
                          WriteAll(ends[1], got.corners.data(), got.corners.size() * sizeof(int32_t)) &&
                          WriteAll(ends[1], got.uv.data(), got.uv.size() * sizeof(double));
        _exit(sent ? 0 : 1);
    }
    close(ends[1]);
    // At most what the limits let a model hold, and its message.
    const size_t most = 32 + 4096 + (size_t(obj_max_vertices) * 3 + size_t(obj_max_triangles) * 9) * sizeof(double);
    std::vector<uint8_t> in;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (in.size() + size_t(n) > most) break;
        in.insert(in.end(), buffer, buffer + n);
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "took its reader more than " + std::to_string(model_reader_seconds) + " s";
    if (WIFSIGNALED(status)) return std::string("its reader failed on it (") + strsignal(WTERMSIG(status)) + ")";
    uint64_t counts[4];
    size_t at = sizeof counts;
    std::vector<char> why;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || in.size() < sizeof counts) return "its reader failed on it";
    std::memcpy(counts, in.data(), sizeof counts);
    if (!Take(in, &at, counts[0], &why) || !Take(in, &at, counts[1], &flat->xyz) ||
        !Take(in, &at, counts[2], &flat->corners) || !Take(in, &at, counts[3], &flat->uv) || at != in.size())
        return "its reader failed on it";
    if (!why.empty()) return std::string(why.begin(), why.end());
    // What came back is what FromScene makes: corners on points, coordinates for every corner.
    if (flat->xyz.size() % 3 != 0 || flat->corners.size() % 3 != 0 || flat->corners.empty() ||
        (!flat->uv.empty() && flat->uv.size() != flat->corners.size() * 2))
        return "its reader failed on it";
    for (const int32_t c : flat->corners)
        if (c < 0 || size_t(c) >= flat->xyz.size() / 3) return "its reader failed on it";
    return "";
}

// What the file's own numbers refuse, then the library's reading of it, apart or here.
bool Parse(const uint8_t* bytes, size_t size, MeshFormat format, const char* name, int32_t radius, MODEL* model,
           std::string* error, bool apart) {
    if (format == MeshFormat::obj)
        return ParseObjModel(reinterpret_cast<const char*>(bytes), size, name, radius, model, error);
    if (size > obj_max_bytes) return Fail(error, name, "larger than " + std::to_string(obj_max_bytes >> 20) + " MiB");
    const std::string counts = CountsRefusal(bytes, size, format);
    if (!counts.empty()) return Fail(error, name, counts);
    Flat flat;
    const std::string why = apart ? ImportApart(bytes, size, format, &flat) : ImportHere(bytes, size, format, &flat);
    if (!why.empty()) return Fail(error, name, why);
    return TriangleModel(flat.xyz, flat.corners, flat.uv, name, radius, model, error);
}

}  // namespace

MeshFormat MeshFormatOf(const char* path) {
    const std::string_view p(path);
    const size_t dot = p.find_last_of('.'), slash = p.find_last_of('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return MeshFormat::obj;
    std::string ext(p.substr(dot + 1));
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const MeshFormat f : {MeshFormat::gltf, MeshFormat::glb, MeshFormat::stl, MeshFormat::ply})
        if (ext == Extension(f)) return f;
    return MeshFormat::obj;
}

unsigned model_reader_seconds = 10;

bool ParseModelFile(const uint8_t* bytes, size_t size, MeshFormat format, const char* name, int32_t radius,
                    MODEL* model, std::string* error) {
    return Parse(bytes, size, format, name, radius, model, error, true);
}

bool ParseModelFileHere(const uint8_t* bytes, size_t size, MeshFormat format, const char* name, int32_t radius,
                        MODEL* model, std::string* error) {
    return Parse(bytes, size, format, name, radius, model, error, false);
}

bool LoadModelFile(const char* path, int32_t radius, MODEL* model, std::string* error) {
    const MeshFormat format = MeshFormatOf(path);
    if (format == MeshFormat::obj) return LoadObjModel(path, radius, model, error);
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!platform::read_regular(path, int64_t(obj_max_bytes), &bytes, &reason))
        return Fail(
            error, path,
            reason.rfind("it is ", 0) == 0 || reason.rfind("larger", 0) == 0 ? reason : "cannot read it: " + reason);
    return ParseModelFile(bytes.data(), bytes.size(), format, path, radius, model, error);
}
