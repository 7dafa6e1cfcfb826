// sessionfile.h — a session file: what --save-keys writes and --keys @FILE and --replay read. A
// small versioned text: its first line names the program and the format's version, then come
// header lines ("#: NAME VALUE": the scene, the fill mode, the model, the height page's digest,
// the texture picture, and "perspective on" and "zbuffer on" for the renderer's options),
// then the key script in the syntax of a key script file. Every header line is a comment to the
// key script reader, so a session file is a key script, and a bare key script is a session with
// no header.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The first line of a session file, and the one version of the format this program reads.
constexpr const char* session_magic = "# torulux session ";
constexpr int session_version = 1;

// What a session's header says; a field it does not hold is left empty (or -1, or false).
struct SessionHeader {
    bool present = false;       // the text begins with the session line
    std::string scene;          // the scene's name
    int64_t mode = -1;          // the lit-model scene's first fill mode, 0..6
    std::string model;          // a built-in model's name, or "none" (the scene's own torus alone)
    std::string model_file;     // an OBJ file's path, as it was given
    uint64_t model_digest = 0;  //   and the digest of its bytes
    bool has_height = false;    // the height page's digest
    uint64_t height_digest = 0;
    std::string texture_file;     // --texture's path, as it was given
    uint64_t texture_digest = 0;  //   and the digest of its bytes
    bool perspective = false;     // --perspective
    bool zbuffer = false;         // --zbuffer
};

// FNV-1a, 64 bits: the digest of a file's bytes that a session names its inputs by. A digest
// of bytes that come in pieces goes on from the digest of those before them.
constexpr uint64_t fnv1a64_basis = 0xcbf29ce484222325ull;
uint64_t fnv1a64(const void* data, size_t size, uint64_t h = fnv1a64_basis);
// "fnv1a64:" and 16 lower-case hex digits.
std::string digest_text(uint64_t digest);
// The digest of a regular file of at most max_bytes; false with *error set to one line when it
// cannot be read.
bool file_digest(const std::string& path, int64_t max_bytes, uint64_t* digest, std::string* error);

// The header's lines, the session line first, each ending in a newline.
std::string session_header_text(const SessionHeader& header);
// The header and the key script of a session file's text, as load_key_script reads its items;
// path names the file in a refusal (an unknown version, a bad header line, a bad item), which
// is one line.
bool session_of_text(const std::string& text, const std::string& path, SessionHeader* header, std::string* script,
                     std::string* error);
// The text of a key script file, read with its bound (key_script_max_bytes) whatever the file
// is; false with *error set to one line naming the file.
bool read_key_script_file(const std::string& path, std::string* text, std::string* error);
// A session file read from path with the bound of a key script file.
bool load_session(const std::string& path, SessionHeader* header, std::string* script, std::string* error);

}  // namespace platform
