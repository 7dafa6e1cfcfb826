// poly_check.cpp — engine fill against the plain model, pixel by pixel.
#include "support/poly_check.h"

#include <cstring>
#include <sstream>

#include "engine/poly/poly.h"
#include "engine/system/system.h"

void EngineFill(FillKind kind, const ModelCorner* c, int32_t corners, uint8_t col) {
    UVINFO uv{c[0].u, c[0].v, c[1].u, c[1].v, c[2].u, c[2].v, 0, 0};
    if (corners == 4) {
        uv.u3 = c[3].u;
        uv.v3 = c[3].v;
    }
    switch (kind) {
        case FillKind::Flat: PolyF4(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, col); break;
        case FillKind::Gouraud:
            if (corners == 3)
                PolyG3(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[0].c, c[1].c, c[2].c);
            else
                PolyG4(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, c[0].c, c[1].c, c[2].c,
                       c[3].c);
            break;
        case FillKind::Texture: PolyFT4(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, &uv); break;
        case FillKind::GouraudTexture:
            PolyGT4(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, c[0].c, c[1].c, c[2].c, c[3].c,
                    &uv);
            break;
        case FillKind::Perspective:
            PolyFT4pc(c[0].x, c[0].y, c[0].z, c[1].x, c[1].y, c[1].z, c[2].x, c[2].y, c[2].z, c[3].x, c[3].y, c[3].z,
                      &uv);
            break;
    }
}

ModelCorner RandomCorner(std::mt19937& rng, int32_t range) {
    std::uniform_int_distribution<int32_t> pos(-range, range);
    std::uniform_int_distribution<int32_t> byte(0, 255);
    std::uniform_int_distribution<int32_t> depth(-1500, 1500);
    return ModelCorner{160 + pos(rng), 100 + pos(rng), depth(rng), uint8_t(byte(rng)), uint8_t(byte(rng)),
                       uint8_t(byte(rng))};
}

std::string FillAgreesWithModel(FillKind kind, const ModelCorner* corner, int32_t corners, const uint8_t* page) {
    std::memset(d_buffer, 0, 64000);
    const uint8_t col = 77;
    EngineFill(kind, corner, corners, col);
    std::vector<uint8_t> expect(64000, 0);
    ModelPolygon(expect, kind, corner, corners, col, page);
    for (int32_t i = 0; i < 64000; i++) {
        if (d_buffer[i] != expect[size_t(i)]) {
            std::ostringstream s;
            s << "pixel (" << i % 320 << ", " << i / 320 << ") is " << int(d_buffer[i]) << ", model "
              << int(expect[size_t(i)]) << "; corners";
            for (int32_t k = 0; k < corners; k++)
                s << " (" << corner[k].x << ", " << corner[k].y << ", z " << corner[k].z << ", c " << int(corner[k].c)
                  << ", uv " << int(corner[k].u) << " " << int(corner[k].v) << ")";
            return s.str();
        }
    }
    return "";
}
