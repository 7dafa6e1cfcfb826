// mkheight.cpp — writes the height page "height.raw": 65536 bytes of embossed relief that
// serve as texture colours, as a height field (rows of 256) and as the bump picture (rows
// of 320).
//
// The picture is laid out as rows of 320 bytes and repeats every 64 columns, so the
// 256-byte rows see the same cells (256 and 320 are both multiples of 64), merely squeezed
// to four fifths in height. Three bands of cells: cushioned tiles with sunken rivet holes, rings round a
// boss, and a raised diamond emblem with an engraved groove. Every cell meets its
// neighbours at the same ground level, and slopes stay gentle (a few levels per pixel), so
// the bump lighting shows shapes rather than noise. Values stay in the red-to-yellow part
// of the lit-model ramp: nothing near black.
//
// With --from IMAGE it writes the page of a picture instead (PNG, JPEG or IFF): its luminance
// as 320x200 heights, or with --texture as the 256x256 texture page, as the program's
// --height and --texture make it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// The web page's build runs this tool only for the built-in page, without the picture readers.
#if !defined(MKHEIGHT_BUILT_IN_ONLY)
#include "demo/pages.h"
#endif
#include "platform/options.h"
#include "platform/outfile.h"
#include "platform/paths.h"

namespace {

constexpr int kCell = 64;
constexpr double kGround = 124.0;

double Smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A smooth hump of half-width 1 around 0: 1 at the centre, 0 with zero slope at +-1.
double Hump(double t) {
    if (t <= -1.0 || t >= 1.0) return 0.0;
    const double s = 1.0 - t * t;
    return s * s;
}

// Signed distance to a rectangle of half-sizes hx, hy with corners rounded by radius rad.
double RoundedBox(double x, double y, double hx, double hy, double rad) {
    const double qx = std::fabs(x) - (hx - rad), qy = std::fabs(y) - (hy - rad);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - rad;
}

// Cushioned tile with a bevelled rim and four sunken rivet holes; (x, y) from the cell centre.
double Tile(double x, double y, double hh) {
    const double d = RoundedBox(x, y, 27.0, hh - 5.0, 9.0);
    double h = kGround + 84.0 * Smoothstep(0.0, 10.0, -d);
    const double rr = (x * x + y * y) / (27.0 * 27.0);
    if (d < 0) h += 22.0 * Smoothstep(0.0, 10.0, -d) * std::max(0.0, 1.0 - rr);
    const double ix = 27.0 - 9.0, iy = hh - 5.0 - 9.0;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2) {
            const double dx = x - sx * ix, dy = y - sy * iy;
            h -= 40.0 * Hump(std::sqrt(dx * dx + dy * dy) / 5.5);
        }
    return h;
}

// Concentric rings round a central boss.
double Rings(double x, double y, double hh) {
    const double rho = std::sqrt(x * x + y * y);
    const double reach = std::min(29.0, hh - 3.0);
    double h = kGround + 96.0 * Hump(rho / 8.5);
    const double radii[3] = {12.0, 19.5, 26.5};
    const double heights[3] = {44.0, 38.0, 30.0};
    for (int i = 0; i < 3; ++i)
        if (radii[i] < reach) h += heights[i] * Hump((rho - radii[i]) / 4.5);
    return h;
}

// A raised diamond in a sunken square frame, with a groove engraved inside the diamond.
double Emblem(double x, double y, double hh) {
    const double frame = RoundedBox(x, y, 29.0, hh - 3.0, 6.0);
    double h = kGround - 30.0 * Smoothstep(0.0, 5.0, -frame);
    const double manhattan = std::fabs(x) + std::fabs(y * 29.0 / (hh - 3.0));
    h += 100.0 * Smoothstep(0.0, 11.0, 25.0 - manhattan);
    h -= 40.0 * Hump((manhattan - 12.0) / 4.0);
    return h;
}

// Computes the page, value by value.
std::vector<uint8_t> Page() {
    // Band boundaries in picture rows: three bands over the 200 rows the bump scene shows;
    // the rows below them repeat the first band.
    const int bands[4] = {0, 67, 134, 200};
    std::vector<uint8_t> page(65536);
    for (int k = 0; k < 65536; ++k) {
        const int col = k % 320, row = k / 320;
        const int wrapped = row % 200;
        int band = 0;
        while (wrapped >= bands[band + 1]) ++band;
        const double hh = (bands[band + 1] - bands[band]) / 2.0;
        const double x = (col % kCell) + 0.5 - kCell / 2.0;
        const double y = (wrapped - bands[band]) + 0.5 - hh;
        double h = 0;
        switch (band) {
            case 0: h = Tile(x, y, hh); break;
            case 1: h = Rings(x, y, hh); break;
            default: h = Emblem(x, y, hh); break;
        }
        page[size_t(k)] = uint8_t(std::clamp(std::lround(h), 0L, 255L));
    }
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the 65536-byte height page: texture, height field and bump picture."};
    app.name("mkheight");
    std::string path, from, fit_name = "stretch";
    [[maybe_unused]] bool texture = false, dither = false;
    app.add_option("OUT", path, "File to write (height.raw)")->required();
#if !defined(MKHEIGHT_BUILT_IN_ONLY)
    app.add_option("--from", from, "Write the page of this picture (PNG, JPEG or IFF) instead of the built-in one")
        ->type_name("IMAGE");
    app.add_flag("--texture", texture, "With --from: the 256x256 texture page on the lit-model ramp, not heights");
    app.add_option("--fit", fit_name, "With --from: stretch the picture to the page (default) or crop its middle")
        ->type_name("stretch|crop")
        ->check(CLI::IsMember({"stretch", "crop"}));
    app.add_flag("--dither", dither, "With --from --texture: dither the ramp's in-between levels");
#endif
    return platform::run_tool(app, argc, argv, [&] {
        std::vector<uint8_t> page;
        std::string error;
        if (!platform::paths_distinct(
                {{platform::RunPath::input, "the picture", from}, {platform::RunPath::output, "OUT", path}}, &error))
            return platform::refuse_usage(app, error);
        if (from.empty()) {
            page = Page();
        }
#if !defined(MKHEIGHT_BUILT_IN_ONLY)
        else if (!LoadPage(from, texture ? PageKind::texture : PageKind::height,
                           fit_name == "crop" ? PageFit::crop : PageFit::stretch, dither, &page, &error)) {
            platform::say(app, error);
            return 1;
        }
#endif
        platform::OutFile out;
        if (!out.open(path) || !out.write(page.data(), page.size()) || !out.commit()) {
            std::fprintf(stderr, "mkheight: %s\n", out.error().c_str());
            return 1;
        }
        return 0;
    });
}
