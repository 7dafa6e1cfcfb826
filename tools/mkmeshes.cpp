// mkmeshes.cpp — writes the triangle mesh tables of the face, qorm and duck models
// (demo/objects/*.cpp). Run by hand: mkmeshes <output directory>; deterministic, no randomness.
// Each source is written whole or not at all: a file that cannot be written is named on
// stderr with the reason, status 1.
//
// Each mesh is lofted from rings of vertices, scaled to its coordinate box, rounded to integers
// and relabelled so that its first vertices and triangles are the ones the demo's tables start with.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/options.h"
#include "platform/outfile.h"

namespace {

struct P3 {
    double x, y, z;
};

struct IP3 {
    int x, y, z;
    bool operator<(const IP3& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
    bool operator==(const IP3& o) const { return x == o.x && y == o.y && z == o.z; }
};

using Tri = std::array<int, 3>;

// Positions are shared: several vertices may stand on one position (the qorm's two shells).
struct Mesh {
    std::vector<P3> pos;
    std::vector<int> vpos;  // vertex -> position
    std::vector<Tri> tri;
    int vertex(P3 p) {
        pos.push_back(p);
        vpos.push_back(int(pos.size()) - 1);
        return int(vpos.size()) - 1;
    }
    int copy(int v) {
        vpos.push_back(vpos[v]);
        return int(vpos.size()) - 1;
    }
};

struct Ring {
    std::vector<int> v;
    std::vector<double> t;  // position round the ring, 0..1, ascending
};

// Triangles between two closed rings whose first vertices line up; n_a + n_b triangles.
void Strip(Mesh& m, const Ring& a, const Ring& b) {
    const size_t na = a.v.size(), nb = b.v.size();
    auto ta = [&](size_t i) { return i < na ? a.t[i] : a.t[i - na] + 1.0; };
    auto tb = [&](size_t j) { return j < nb ? b.t[j] : b.t[j - nb] + 1.0; };
    size_t i = 0, j = 0;
    while (i < na || j < nb) {
        if (i < na && (j == nb || ta(i + 1) < tb(j + 1))) {
            m.tri.push_back({a.v[i % na], a.v[(i + 1) % na], b.v[j % nb]});
            ++i;
        } else {
            m.tri.push_back({a.v[i % na], b.v[(j + 1) % nb], b.v[j % nb]});
            ++j;
        }
    }
}

void Fan(Mesh& m, int centre, const Ring& r, bool reverse) {
    const size_t n = r.v.size();
    for (size_t i = 0; i < n; ++i) {
        const int a = r.v[i], b = r.v[(i + 1) % n];
        m.tri.push_back(reverse ? Tri{centre, b, a} : Tri{centre, a, b});
    }
}

P3 At(const Mesh& m, int v) { return m.pos[m.vpos[v]]; }

P3 Cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
P3 Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Normal of a triangle as the engine forms it: (v1 - v0) x (v2 - v0).
P3 Normal(const Mesh& m, const Tri& t) { return Cross(Sub(At(m, t[1]), At(m, t[0])), Sub(At(m, t[2]), At(m, t[0]))); }

double Volume(const Mesh& m, size_t first, size_t last, P3 origin) {
    double v = 0;
    for (size_t i = first; i < last; ++i) {
        const Tri& t = m.tri[i];
        v += Dot(Sub(At(m, t[0]), origin), Cross(Sub(At(m, t[1]), origin), Sub(At(m, t[2]), origin)));
    }
    return v / 6;
}

void Flip(Mesh& m, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) std::swap(m.tri[i][1], m.tri[i][2]);
}

Ring MakeRing(Mesh& m, int n, const std::function<P3(double)>& at) {
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        r.v.push_back(m.vertex(at(t)));
        r.t.push_back(t);
    }
    return r;
}

double Bump(double a, double b) { return std::exp(-(a * a + b * b)); }
double Smooth(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// ---- The face: a mask seen along -y, nose toward the viewer, z up ------------------------------
Mesh MakeFace() {
    Mesh m;
    const double pi = std::acos(-1.0);
    // Depth of the mask at (x, z), the rim curving back, the nose forward, the eyes deep.
    auto depth = [](double x, double z, double rho) {
        const double ax = std::fabs(x);
        double y = -18 + 47 * rho * rho;
        y -= 22 * Bump(x / 6.5, (z + 6) / 15);         // nose
        y += 22 * Bump((ax - 19) / 10, (z - 16) / 8);  // eye sockets
        y -= 5 * Bump((ax - 18) / 15, (z - 29) / 5);   // brow
        y -= 4 * Bump((ax - 27) / 11, (z + 10) / 13);  // cheeks
        y += 6 * Bump(x / 13, (z + 40) / 3);           // mouth
        y -= 3 * Bump(x / 12, (z + 40) / 8);           // lips
        y -= 6 * Bump(x / 14, (z + 63) / 10);          // chin
        return y;
    };
    auto outline = [&](double t, double r) {
        const double a = 2 * pi * t;
        const double x = -54 * std::sin(a) * (0.86 + 0.14 * std::cos(a)) * r;
        const double z = (2 + 85 * std::cos(a)) * r + 2 * (1 - r);
        return P3{x, depth(x, z, r), z};
    };
    const int centre = m.vertex({0, depth(0, 2, 0), 2});
    // Rings closer together in the middle, where the eyes, nose and mouth are.
    const int sizes[8] = {8, 18, 28, 38, 52, 70, 95, 100};
    const double radii[8] = {0.08, 0.17, 0.27, 0.38, 0.5, 0.64, 0.81, 1.0};
    Ring prev;
    for (int k = 0; k < 8; ++k) {
        const double r = radii[k];
        Ring ring = MakeRing(m, sizes[k], [&](double t) { return outline(t, r); });
        if (k == 0)
            Fan(m, centre, ring, true);
        else
            Strip(m, prev, ring);
        prev = ring;
    }
    // Front faces look toward -y.
    double ny = 0;
    for (const Tri& t : m.tri) ny += Normal(m, t).y;
    if (ny > 0) Flip(m, 0, m.tri.size());
    return m;
}

// ---- The qorm: a worm along x, tail at -x curling down, head rounded at +x ---------------------
// Two shells on the same positions: the skin, whose tail ring closes in a point of three
// vertices, and the lining seen from inside, which leaves out two of the skin's rings.
struct Qorm {
    Mesh m;
    int tail[3];
    int head;
};

Qorm MakeQorm() {
    Qorm q;
    Mesh& m = q.m;
    const double pi = std::acos(-1.0);
    const std::vector<int> sizes = [] {
        std::vector<int> s = {6, 9};
        for (int i = 0; i < 26; ++i) s.push_back(12);
        s.push_back(10);
        s.push_back(9);
        return s;
    }();
    const int rings = int(sizes.size());
    auto centre_y = [](double x) { return 0.5 - 3.4 * Bump((x + 25) / 7, 0); };
    auto centre_z = [&](double x) {
        return 3.6 * std::sin(2 * pi * (x + 25) / 34 - 0.4) - 3.2 * Bump((x + 25) / 6, 0);
    };
    auto radius = [](double x) {
        double r = 1.0;
        if (x < -12) r = std::pow((x + 25) / 13, 0.6);
        if (x > 20) r = std::sqrt(std::max(0.0, 1 - std::pow((x - 20) / 5, 2)));
        return r;
    };

    // Skin.
    const P3 tip_tail{-25, centre_y(-25), centre_z(-25)};
    q.tail[0] = m.vertex(tip_tail);
    q.tail[1] = m.copy(q.tail[0]);
    q.tail[2] = m.copy(q.tail[0]);
    Ring pole{{q.tail[0], q.tail[1], q.tail[2]}, {0, 1.0 / 3, 2.0 / 3}};
    std::vector<Ring> skin;
    for (int k = 0; k < rings; ++k) {
        const double x = -25 + 50.0 * (k + 1) / (rings + 1) + (k == rings - 1 ? 0.6 : 0);
        skin.push_back(MakeRing(m, sizes[k], [&](double t) {
            const double a = 2 * pi * t, r = radius(x);
            return P3{x, centre_y(x) - 3.5 * r * std::cos(a), centre_z(x) - 3.6 * r * std::sin(a)};
        }));
    }
    q.head = m.vertex({25, centre_y(25), centre_z(25)});
    const size_t skin_first = m.tri.size();
    Strip(m, pole, skin[0]);
    m.tri.push_back({q.tail[0], q.tail[2], q.tail[1]});
    for (int k = 0; k + 1 < rings; ++k) Strip(m, skin[k], skin[k + 1]);
    Fan(m, q.head, skin[rings - 1], false);
    const size_t skin_last = m.tri.size();
    const P3 inside{0, 0.5, 0};
    if (Volume(m, skin_first, skin_last, inside) < 0) {
        Flip(m, skin_first, skin_last);
    }
    // The pole's closing triangle must run against the strip's edges round the pole.
    {
        std::set<std::pair<int, int>> edges;
        for (size_t i = skin_first; i < skin_last; ++i)
            for (int e = 0; e < 3; ++e) edges.insert({m.tri[i][e], m.tri[i][(e + 1) % 3]});
        int dup = 0;
        for (auto [a, b] : edges) dup += edges.count({b, a}) == 0;
        if (dup != 0) std::fprintf(stderr, "qorm skin: %d unmatched edges\n", dup);
    }

    // Lining: the same positions, its own vertices, two rings left out, facing inward.
    const std::set<int> left_out = {9, 19};
    auto copy_ring = [&](const Ring& r) {
        Ring c;
        for (size_t i = 0; i < r.v.size(); ++i) {
            c.v.push_back(m.copy(r.v[i]));
            c.t.push_back(r.t[i]);
        }
        return c;
    };
    const int tail_in = m.copy(q.tail[0]);
    std::vector<Ring> lining;
    for (int k = 0; k < rings; ++k)
        if (!left_out.count(k)) lining.push_back(copy_ring(skin[k]));
    const int head_in = m.copy(q.head);
    const size_t lining_first = m.tri.size();
    Fan(m, tail_in, lining[0], true);
    for (size_t k = 0; k + 1 < lining.size(); ++k) Strip(m, lining[k], lining[k + 1]);
    Fan(m, head_in, lining.back(), false);
    const size_t lining_last = m.tri.size();
    if (Volume(m, lining_first, lining_last, inside) > 0) Flip(m, lining_first, lining_last);
    return q;
}

// ---- The duck: open underneath, length along y (tail at -y, beak at +y), z up -------------------
struct Duck {
    Mesh m;
    int eyes[2];
};

Duck MakeDuck() {
    Duck d;
    Mesh& m = d.m;
    const double pi = std::acos(-1.0);
    // Horizontal slices: half-width, half-length and centre of the body, then the neck and head.
    struct Slice {
        double z, a, b, cy;
    };
    const Slice slices[14] = {
        {-44, 16, 32, 0}, {-38, 27, 45, -2}, {-31, 33, 52, -4}, {-23, 36, 55, -5}, {-15, 35, 54, -5},
        {-7, 31, 49, -3}, {0, 24, 40, 2},    {6, 15, 22, 18},   {12, 14, 14, 26},  {18, 18, 18, 28},
        {24, 20, 20, 28}, {30, 19, 19, 28},  {35, 16, 16, 28},  {40, 11, 11, 28},
    };
    auto slice_point = [&](const Slice& s, double t) {
        const double a = 2 * pi * t;
        const double rx = s.a, ry = s.b;
        // Tail: a point sticking back and up at the rear of the body.
        const double tail = 20 * Smooth(-30, -12, s.z) * (1 - Smooth(-4, 4, s.z));
        // Beak: flat and wide in front of the head.
        const double beak = 27 * Smooth(13, 18, s.z) * (1 - Smooth(25, 30, s.z));
        const double ang = std::atan2(std::sin(a), std::cos(a));  // 0 at -y, pi at +y
        const double back = std::exp(-std::pow(ang / 0.35, 2));
        const double front = std::exp(-std::pow((std::fabs(ang) - pi) / 0.45, 2));
        const double x = rx * std::sin(a);
        const double y = s.cy - (ry + tail * back) * std::cos(a) + beak * front;
        return P3{x, y, s.z};
    };
    std::vector<Ring> rings;
    for (const Slice& s : slices) rings.push_back(MakeRing(m, 18, [&](double t) { return slice_point(s, t); }));
    rings.push_back(MakeRing(m, 15, [&](double t) {
        const double a = 2 * pi * t;
        return P3{6 * std::sin(a), 28 - 6 * std::cos(a), 43.5};
    }));
    const int top = m.vertex({0, 28, 45});
    for (size_t k = 0; k + 1 < rings.size(); ++k) Strip(m, rings[k], rings[k + 1]);
    Fan(m, top, rings.back(), false);
    if (Volume(m, 0, m.tri.size(), {0, 0, -44}) < 0) Flip(m, 0, m.tri.size());
    d.eyes[0] = m.vertex({-17, 38, 30});
    d.eyes[1] = m.vertex({17, 38, 30});
    return d;
}

// ---- Integer coordinates ---------------------------------------------------------------------

struct Box {
    int lo[3], hi[3];
};

double Axis(const P3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }
int& Axis(IP3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

// Scales every axis onto its box and rounds; positions that would round onto one another
// take the nearest free neighbour, so distinct positions stay distinct.
std::vector<IP3> Quantise(const Mesh& m, const Box& box) {
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = 1e30, hi[a] = -1e30;
        for (const P3& p : m.pos) lo[a] = std::min(lo[a], Axis(p, a)), hi[a] = std::max(hi[a], Axis(p, a));
    }
    std::vector<P3> scaled;
    for (const P3& p : m.pos) {
        double s[3];
        for (int a = 0; a < 3; ++a) s[a] = box.lo[a] + (Axis(p, a) - lo[a]) * (box.hi[a] - box.lo[a]) / (hi[a] - lo[a]);
        scaled.push_back({s[0], s[1], s[2]});
    }
    std::vector<IP3> out(m.pos.size());
    std::set<IP3> taken;
    for (size_t i = 0; i < scaled.size(); ++i) {
        const P3& s = scaled[i];
        IP3 best{};
        double best_d = 1e30;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    IP3 c{int(std::lround(s.x)) + dx, int(std::lround(s.y)) + dy, int(std::lround(s.z)) + dz};
                    bool inside = true;
                    for (int a = 0; a < 3; ++a) inside &= Axis(c, a) >= box.lo[a] && Axis(c, a) <= box.hi[a];
                    if (!inside || taken.count(c)) continue;
                    const double d = std::pow(c.x - s.x, 2) + std::pow(c.y - s.y, 2) + std::pow(c.z - s.z, 2);
                    if (d < best_d) best_d = d, best = c;
                }
        out[i] = best;
        taken.insert(best);
    }
    return out;
}

// ---- Relabelling -------------------------------------------------------------------------------

// A triangle of the table's first rows, in labels; pinned labels have a given position.
struct Pattern {
    std::vector<Tri> tris;
    std::map<int, IP3> pinned;
};

// Finds vertices for the pattern's labels, the pinned ones as close to their positions as the
// mesh allows; labels already in `fixed` stay.
std::map<int, int> Match(const Mesh& m, const std::vector<IP3>& ip, const Pattern& pat, std::map<int, int> fixed) {
    std::set<Tri> tris(m.tri.begin(), m.tri.end());
    std::map<int, int> best;
    double best_cost = 1e30;
    std::function<void(size_t, std::map<int, int>&)> step = [&](size_t k, std::map<int, int>& as) {
        if (k == pat.tris.size()) {
            double cost = 0;
            for (auto [label, p] : pat.pinned) {
                const IP3& q = ip[m.vpos[as.at(label)]];
                cost += std::pow(q.x - p.x, 2) + std::pow(q.y - p.y, 2) + std::pow(q.z - p.z, 2);
            }
            if (cost < best_cost) best_cost = cost, best = as;
            return;
        }
        const Tri& pt = pat.tris[k];
        bool free_tri = true;
        for (int l : pt) free_tri &= !as.count(l) && !pat.pinned.count(l);
        for (const Tri& t : m.tri)
            for (int r = 0; r < 3; ++r) {
                const Tri c{t[r], t[(r + 1) % 3], t[(r + 2) % 3]};
                std::map<int, int> next = as;
                bool ok = true;
                for (int e = 0; e < 3 && ok; ++e) {
                    auto it = next.find(pt[e]);
                    if (it != next.end()) {
                        ok = it->second == c[e];
                    } else {
                        for (auto& [l, v] : next) ok &= v != c[e];
                        next[pt[e]] = c[e];
                    }
                }
                if (!ok) continue;
                step(k + 1, next);
                if (free_tri && !best.empty()) return;  // an unconstrained triangle: the first will do
            }
    };
    step(0, fixed);
    return best;
}

struct Table {
    std::vector<IP3> verts;
    std::vector<int> faces;
};

// Vertices in label order, the pattern's triangles first, then the rest in generation order.
Table Relabel(const Mesh& m, std::vector<IP3> ip, const Pattern& pat, const std::map<int, int>& labels,
              const std::set<int>& unused_labels, const std::map<int, int>& unused_vertices) {
    const int n = int(m.vpos.size());
    std::vector<int> vertex_of(n, -1), label_of(n, -1);
    for (auto [l, v] : labels) vertex_of[l] = v, label_of[v] = l;
    for (auto [l, v] : unused_vertices) vertex_of[l] = v, label_of[v] = l;
    int next = 0;
    for (int v = 0; v < n; ++v) {
        if (label_of[v] != -1) continue;
        while (vertex_of[next] != -1 || unused_labels.count(next)) ++next;
        vertex_of[next] = v, label_of[v] = next;
    }
    for (auto [label, p] : pat.pinned) {
        IP3& q = ip[m.vpos[vertex_of[label]]];
        std::fprintf(stderr, "  vertex %d moved by (%d, %d, %d)\n", label, p.x - q.x, p.y - q.y, p.z - q.z);
        q = p;
    }
    Table t;
    for (int l = 0; l < n; ++l) t.verts.push_back(ip[m.vpos[vertex_of[l]]]);
    std::set<Tri> first;
    for (const Tri& pt : pat.tris) {
        const Tri v{vertex_of[pt[0]], vertex_of[pt[1]], vertex_of[pt[2]]};
        first.insert(v), first.insert({v[1], v[2], v[0]}), first.insert({v[2], v[0], v[1]});
        for (int l : pt) t.faces.push_back(l);
    }
    for (const Tri& tr : m.tri) {
        if (first.count(tr)) continue;
        for (int v : tr) t.faces.push_back(label_of[v]);
    }
    return t;
}

// Brings every axis's extremes back onto the box after pinning, touching no pinned vertex.
void Reach(Table& t, const Box& box, const std::set<IP3>& pinned) {
    for (int a = 0; a < 3; ++a) {
        for (int side = 0; side < 2; ++side) {
            const int want = side ? box.hi[a] : box.lo[a];
            bool found = false;
            for (IP3& v : t.verts) found |= Axis(v, a) == want;
            if (found) continue;
            IP3* best = nullptr;
            for (IP3& v : t.verts)
                if (!pinned.count(v) && (!best || (side ? Axis(v, a) > Axis(*best, a) : Axis(v, a) < Axis(*best, a))))
                    best = &v;
            const IP3 old = *best;
            for (IP3& v : t.verts)
                if (v == old) Axis(v, a) = want;
        }
    }
}

void Report(const char* name, const Table& t, const Box& box) {
    std::set<IP3> distinct(t.verts.begin(), t.verts.end());
    std::vector<int> used(t.verts.size());
    for (int f : t.faces) used[size_t(f)]++;
    int unused = 0, degenerate = 0;
    for (int u : used) unused += u == 0;
    for (size_t i = 0; i < t.faces.size(); i += 3) {
        const IP3 &a = t.verts[size_t(t.faces[i])], &b = t.verts[size_t(t.faces[i + 1])],
                  &c = t.verts[size_t(t.faces[i + 2])];
        const P3 n = Cross({double(b.x - a.x), double(b.y - a.y), double(b.z - a.z)},
                           {double(c.x - a.x), double(c.y - a.y), double(c.z - a.z)});
        degenerate += Dot(n, n) == 0;
    }
    int lo[3] = {1 << 30, 1 << 30, 1 << 30}, hi[3] = {-(1 << 30), -(1 << 30), -(1 << 30)};
    for (IP3 v : t.verts)
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], Axis(v, a)), hi[a] = std::max(hi[a], Axis(v, a));
    std::fprintf(stderr, "%s: %zu vertices, %zu distinct, %zu triangles, %d unused, %d degenerate, box", name,
                 t.verts.size(), distinct.size(), t.faces.size() / 3, unused, degenerate);
    for (int a = 0; a < 3; ++a)
        std::fprintf(stderr, " %d..%d%s", lo[a], hi[a], lo[a] == box.lo[a] && hi[a] == box.hi[a] ? "" : "(!)");
    std::fprintf(stderr, "\n");
}

// printf onto the end of a string.
void Append(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& s, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = s.size();
        s.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(s.data() + at, static_cast<size_t>(n) + 1, format, again);
        s.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

void Write(const std::string& dir, const char* name, const char* what, const char* vert, const char* faces,
           const Table& t) {
    std::string src;
    Append(src, "// %s.cpp — %s (written by tools/mkmeshes).\n", name, what);
    Append(src, "#include \"demo/model.h\"\n\n");
    Append(src, "const VECTOR %s[%zu] = {\n", vert, t.verts.size());
    for (size_t i = 0; i < t.verts.size(); i += 4) {
        Append(src, "   ");
        for (size_t j = i; j < std::min(i + 4, t.verts.size()); ++j)
            Append(src, " {%d, %d, %d},", t.verts[j].x, t.verts[j].y, t.verts[j].z);
        Append(src, "\n");
    }
    Append(src, "};\n\nconst int16_t %s[%zu] = {\n", faces, t.faces.size());
    for (size_t i = 0; i < t.faces.size(); i += 12) {
        Append(src, "   ");
        for (size_t j = i; j < std::min(i + 12, t.faces.size()); ++j) Append(src, " %d,", t.faces[j]);
        Append(src, "\n");
    }
    Append(src, "};\n");
    platform::OutFile out;
    if (!out.open(dir + "/" + name + ".cpp") || !out.write(src.data(), src.size()) || !out.commit()) {
        out.abandon();  // the program ends here, past the destructor
        std::fprintf(stderr, "mkmeshes: %s\n", out.error().c_str());
        std::exit(1);
    }
}

// Everything one table needs: the mesh, its box, its first rows and where it is written.
struct Output {
    const char *name, *what, *vert, *faces;
    Box box;
    Pattern pattern;
    std::map<int, int> fixed;            // labels whose vertices the generator chose
    std::set<int> unused_labels;         // labels no triangle refers to...
    std::map<int, int> unused_vertices;  // ...and the vertices they hold
};

void Emit(const std::string& dir, const Mesh& m, const Output& out) {
    const std::vector<IP3> ip = Quantise(m, out.box);
    const auto labels = Match(m, ip, out.pattern, out.fixed);
    Table t = Relabel(m, ip, out.pattern, labels, out.unused_labels, out.unused_vertices);
    std::set<IP3> pinned;
    for (const auto& [label, p] : out.pattern.pinned) pinned.insert(p);
    Reach(t, out.box, pinned);
    Report(out.name, t, out.box);
    Write(dir, out.name, out.what, out.vert, out.faces, t);
}

// Writes the three tables into dir.
int Run(const std::string& dir) {
    Emit(dir, MakeFace(),
         {"face",
          "the face model: a mask of 410 vertices and 718 triangles, open at its rim",
          "facevert",
          "facefaces",
          Box{{-54, -39, -83}, {53, 29, 87}},
          Pattern{{{2, 1, 0}, {3, 1, 2}, {6, 5, 4}}, {{0, {-13, 5, 18}}, {1, {-14, -1, 14}}, {2, {-15, 5, 15}}}},
          {},
          {},
          {}});

    const Qorm q = MakeQorm();
    Emit(
        dir, q.m,
        {"qorm",
         "the qorm model: a worm of two shells, skin and lining, on 348 positions",
         "qormvert",
         "qormfaces",
         Box{{-25, -3, -7}, {25, 4, 7}},
         Pattern{{{7, 60, 59}, {7, 59, 58}, {7, 58, 57}}, {{0, {-25, -3, -6}}, {1, {-25, -3, -6}}, {2, {-25, -3, -6}}}},
         {{0, q.tail[0]}, {1, q.tail[1]}, {2, q.tail[2]}, {7, q.head}},
         {},
         {}});

    const Duck d = MakeDuck();
    Emit(dir, d.m,
         {"duck",
          "the duck model: 270 vertices, 516 triangles, open underneath; 68 and 69 mark the eyes",
          "duckvert",
          "duckfaces",
          Box{{-36, -75, -44}, {36, 75, 45}},
          Pattern{{{0, 10, 9}, {0, 1, 10}, {1, 11, 10}, {1, 2, 11}},
                  {{0, {8, -28, -44}}, {1, {11, -23, -44}}, {2, {13, -18, -44}}}},
          {},
          {68, 69},
          {{68, d.eyes[0]}, {69, d.eyes[1]}}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the mesh tables of the face, qorm and duck models as C++ sources."};
    app.name("mkmeshes");
    std::string dir;
    // An empty name is no directory: joined with the file names it would be the root.
    app.add_option("DIR", dir, "Directory to write face.cpp, qorm.cpp and duck.cpp into (demo/objects)")
        ->required()
        ->check([](const std::string& s) { return s.empty() ? "expected a directory name, got ''" : std::string(); });
    return platform::run_tool(app, argc, argv, [&] { return Run(dir); });
}
