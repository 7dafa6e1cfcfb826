// pages.h — the user's pictures as the 65536-byte page the scenes read: a texture page of
// 256 x 256 bytes on the lit-model scene's colour ramp, or a height page of 320 x 200 heights
// for the bump-map scene. Pictures are PNG, JPEG, or IFF ILBM or PBM through the engine's
// own decoder; a file of exactly 65536 bytes is a page already and is taken as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"

// How a picture is brought to the page's size: stretched whole, or scaled (keeping its shape)
// until it covers the page and its middle cut out.
enum class PageFit { stretch, crop };

enum class PageKind {
    texture,  // 256 x 256, luminance onto the ramp's texture_low..texture_high
    height,   // 320 x 200 heights, the rows below the 200th repeating from the top
};

// The part of the lit-model ramp the built-in page's bytes use: red to yellow, nothing near
// black. A texture's black is texture_low, its white texture_high.
constexpr uint8_t texture_low = 94, texture_high = 230;

// Decodes a PNG, JPEG or IFF picture from memory into luminance (IFF through DEC_IFF and the
// picture's own colour map; the engine's palette is left as it was). False with *reason one
// line without the file's name.
bool DecodePicture(const uint8_t* data, size_t size, platform::LumaPicture* out, std::string* reason);

// The picture resampled to width x height by the fit: each byte the mean of the picture's
// pixels it covers (a box filter), so a picture of that very size comes out as it is.
std::vector<uint8_t> FitPicture(const platform::LumaPicture& picture, uint32_t width, uint32_t height, PageFit fit);

// The 65536-byte page of a picture. dither, for a texture, spreads the in-between levels of the
// ramp over a 4 x 4 ordered pattern instead of rounding each byte to the nearest.
std::vector<uint8_t> PictureToPage(const platform::LumaPicture& picture, PageKind kind, PageFit fit, bool dither);

// Reads the file at path (a regular file of at most platform::max_picture_bytes) as a page:
// 65536 bytes as they stand, else a picture made into a page as PictureToPage does. False with
// *error one line naming the file and the reason.
bool LoadPage(const std::string& path, PageKind kind, PageFit fit, bool dither, std::vector<uint8_t>* page,
              std::string* error);

// Whether the file at path starts as a picture does (PNG, JPEG or an IFF FORM); false for a
// file that cannot be read.
bool LooksLikePicture(const std::string& path);
