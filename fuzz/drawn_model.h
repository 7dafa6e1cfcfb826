// drawn_model.h — what the model fuzz targets check of a model that loads: its corners on its
// vertices, its vertices within the radius, and a frame drawn from it in a mode, pose and
// renderer options the input picks without a write outside the frame or a table. Frees the model.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "demo/bump.h"
#include "demo/meshfit.h"
#include "demo/model.h"
#include "demo/objfile.h"
#include "engine/system/system.h"

namespace fuzzing {

constexpr int32_t radius = 644;

// The frame and the page exactly as large as they are, so that a byte past them is caught.
struct Buffers {
    std::vector<uint8_t> frame = std::vector<uint8_t>(64000), page = std::vector<uint8_t>(65536);
    Buffers() {
        for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 2654435761u >> 24);
        d_buffer = frame.data();
        t_page = page.data();
        t_page_version++;
        BuildBumpOverlay();
    }
};

inline void CheckAndDraw(MODEL& model, const uint8_t* data, size_t size) {
    static Buffers buffers;
    if (model.poly_size != 3 || model.num_points < 1 || model.num_points > obj_max_vertices || model.num_polys < 1 ||
        model.num_polys > obj_max_triangles)
        std::abort();
    for (int32_t i = 0; i < model.num_polys * 3; ++i)
        if (model.poly_list[i] < 0 || model.poly_list[i] >= model.num_points) std::abort();
    for (int32_t v = 0; v < model.num_points; ++v) {
        const VECTOR& p = model.points[v];
        if (int64_t(p.vx) * p.vx + int64_t(p.vy) * p.vy + int64_t(p.vz) * p.vz > int64_t(radius + 1) * (radius + 1))
            std::abort();
    }
    if (!PrepareModel(&model)) std::abort();

    // One pose and mode picked by the input: in front of the viewer as the scene stands it, or
    // across the screen's edges, or around the viewer.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    std::vector<VECTOR> conv(size_t(model.num_points)), conv_n(size_t(model.num_polys)), point_n(conv.size());
    conv_points = conv.data();
    conv_normals = conv_n.data();
    point_normals = point_n.data();
    const VECTOR poses[3] = {{0, 0, 2400}, {1800, -900, 1500}, {40, -30, 200}};
    const VECTOR ang = {int32_t(h & 4095), int32_t((h >> 12) & 4095), int32_t((h >> 20) & 4095)};
    light_source = {0, 0, -4095};
    fillmode = uint8_t(h % 8);
    perspective_fill = (h >> 5) & 1;  // the renderer's options too
    depth_test = (h >> 6) & 1;
    std::memset(d_buffer, 0, 64000);
    DrawModel(&model, &ang, &poses[(h >> 3) % 3]);
    perspective_fill = depth_test = false;
    conv_points = conv_normals = point_normals = nullptr;
    FreeModel(&model);
}

}  // namespace fuzzing
