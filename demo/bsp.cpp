// bsp.cpp — the wall map, its BSP tree builder, and the first-person BSP scene that walks
// the tree far to near.
#include "demo/bsp.h"

#include "engine/fastpoly/fastpoly.h"
#include "engine/general/general.h"
#include "engine/math/math.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"

// ---- The map and the tree -------------------------------------------------------------

// Walls 0-3: a 50 x 50 pillar; walls 4-9: the outline of an L-shaped room. Cut pieces are
// appended from slot 10 on.
WVECTOR walls[64] = {
    {{-100, 0, -100}, {-50, 0, -100}, {0, 0, 0}}, {{-50, 0, -100}, {-50, 0, -50}, {0, 0, 0}},
    {{-50, 0, -50}, {-100, 0, -50}, {0, 0, 0}},   {{-100, 0, -50}, {-100, 0, -100}, {0, 0, 0}},
    {{-200, 0, -200}, {-200, 0, 200}, {0, 0, 0}}, {{-200, 0, 200}, {200, 0, 200}, {0, 0, 0}},
    {{200, 0, 200}, {200, 0, 0}, {0, 0, 0}},      {{200, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, -200}, {0, 0, 0}},         {{0, 0, -200}, {-200, 0, -200}, {0, 0, 0}},
};
uint8_t tail = 10;
uint8_t num_splits = 0;
int32_t num_polys = 0;
uint8_t initial_list[256];
BSP_ENTRY BspTree[256];
int32_t head_node;
VECTOR plane_normal, plane_origin;

namespace {

constexpr uint8_t END_MARK = 0xFF;
constexpr int WALL_SLOTS = 64;
// A front or back list holds 31 walls and its end mark; a node's plane holds 7.
constexpr int LIST_WALLS = 31;
constexpr int CPP_WALLS = 7;

enum class Side { Coplanar, Front, Back, Spanning };

// The vertical plane through a wall: normal (P1 - P2) x (P1 - P3) of three points raised
// and lowered by 8, so it comes out as (16*(z1 - z2), 0, 16*(x2 - x1)).
void WallPlane(uint8_t num) {
    const WVECTOR& w = walls[num];
    const VECTOR p1 = {w.w0.vx, -8, w.w0.vz};
    const VECTOR p2 = {w.w1.vx, -8, w.w1.vz};
    const VECTOR p3 = {w.w1.vx, 8, w.w1.vz};
    CrossProduct(&p1, &p2, &p3, &plane_normal);
    plane_origin = {(w.w0.vx + w.w1.vx) / 2, 0, (w.w0.vz + w.w1.vz) / 2};
}

// Side values of a wall's two endpoints (height ignored) against the current plane.
void EndSides(uint8_t num, int32_t* p1, int32_t* p2) {
    const WVECTOR& w = walls[num];
    const VECTOR e0 = {w.w0.vx, 0, w.w0.vz};
    const VECTOR e1 = {w.w1.vx, 0, w.w1.vz};
    *p1 = GetSideOfPlane(&plane_normal, &plane_origin, &e0);
    *p2 = GetSideOfPlane(&plane_normal, &plane_origin, &e1);
}

// A wall with one endpoint in the plane goes wholly to the side of the other.
Side Classify(int32_t p1, int32_t p2) {
    if (p1 == 0 && p2 == 0) return Side::Coplanar;
    if (p1 >= 0 && p2 >= 0) return Side::Front;
    if (p1 <= 0 && p2 <= 0) return Side::Back;
    return Side::Spanning;
}

// Absolute value that wraps like the rest of the arithmetic.
int32_t Magnitude(int32_t v) { return v < 0 ? -v : v; }

struct WallList {
    uint8_t walls[LIST_WALLS + 1];
    int count;
};

// Walls past a list's room are left out of the tree rather than written past it.
void Append(WallList* list, uint8_t num) {
    if (list->count < LIST_WALLS) list->walls[list->count++] = num;
}

// Cuts wall num at the current plane into two new slots, one for each list.
void CutWall(uint8_t num, int32_t p1, int32_t p2, WallList* front, WallList* back) {
    num_splits = static_cast<uint8_t>(num_splits + 1);
    num_polys += 1;
    const WVECTOR w = walls[num];
    const VECTOR d = {w.w1.vx - w.w0.vx, 0, w.w1.vz - w.w0.vz};
    const int32_t p3 = d.vy * plane_normal.vy + d.vx * plane_normal.vx + d.vz * plane_normal.vz;
    const int32_t a1 = Magnitude(p1), a3 = Magnitude(p3);
    const VECTOR cut = {d.vx * a1 / a3 + w.w0.vx, d.vy * a1 / a3 + 0, d.vz * a1 / a3 + w.w0.vz};

    // A table with no room for both pieces keeps neither: the wall drops out of the tree.
    if (tail > WALL_SLOTS - 2) return;
    walls[tail] = {w.w0, cut, w.normal};
    Append(p2 > 0 ? back : front, tail);
    tail += 1;
    walls[tail] = {cut, w.w1, w.normal};
    Append(p2 > 0 ? front : back, tail);
    tail += 1;
}

// Builds the child on one side of a node when that side has walls.
void BuildChild(WallList* list, BSP_ENTRY** child, uint8_t* child_num) {
    if (list->count == 0) return;
    const uint8_t n = static_cast<uint8_t>(GetBestSplitter(list->walls));
    *child = &BspTree[n];
    *child_num = n;
    BuildBspTree(n, list->walls);
}

}  // namespace

int32_t GetSideOfPlane(const VECTOR* normal, const VECTOR* normorg, const VECTOR* point) {
    const VECTOR d = {point->vx - normorg->vx, point->vy - normorg->vy, point->vz - normorg->vz};
    return d.vy * normal->vy + d.vx * normal->vx + d.vz * normal->vz;
}

int32_t GetBestSplitter(const uint8_t* list) {
    int32_t best_val = 2147483647;
    int32_t best_num = list[0];
    for (const uint8_t* c = list; *c != END_MARK; ++c) {
        int32_t num_front = 0, num_back = 0, num_spans = 0;
        WallPlane(*c);
        for (const uint8_t* w = list; *w != END_MARK; ++w) {
            if (*w == *c) continue;
            int32_t p1, p2;
            EndSides(*w, &p1, &p2);
            switch (Classify(p1, p2)) {
                case Side::Front: num_front += 1; break;
                case Side::Back: num_back += 1; break;
                case Side::Spanning: num_spans += 1; break;
                case Side::Coplanar: break;
            }
        }
        const int32_t value = Magnitude(num_front - num_back) + 2 * num_spans;
        // Strictly less: a tie keeps the earlier candidate.
        if (value < best_val) {
            best_val = value;
            best_num = *c;
        }
    }
    return best_num;
}

void BuildBspTree(uint8_t current_node, const uint8_t* list) {
    if (list[0] == END_MARK) return;
    WallPlane(current_node);
    BSP_ENTRY& node = BspTree[current_node];
    node.id = current_node;
    node.normal = plane_normal;
    node.f = node.b = END_MARK;
    node.cpp[0] = END_MARK;
    node.front = node.back = nullptr;

    WallList left_list{}, right_list{};
    int num_co_planar = 0;
    for (const uint8_t* w = list; *w != END_MARK; ++w) {
        if (*w == current_node) continue;
        int32_t p1, p2;
        EndSides(*w, &p1, &p2);
        switch (Classify(p1, p2)) {
            case Side::Front: Append(&left_list, *w); break;
            case Side::Back: Append(&right_list, *w); break;
            case Side::Coplanar:
                if (num_co_planar < CPP_WALLS) node.cpp[num_co_planar++] = *w;
                break;
            case Side::Spanning: CutWall(*w, p1, p2, &left_list, &right_list); break;
        }
    }
    node.cpp[num_co_planar] = END_MARK;
    left_list.walls[left_list.count] = END_MARK;
    right_list.walls[right_list.count] = END_MARK;
    InfoPrint(&node, static_cast<uint8_t>(left_list.count), static_cast<uint8_t>(right_list.count), left_list.walls[0],
              right_list.walls[0], num_splits, static_cast<uint8_t>(num_co_planar));

    // Depth first: the whole front subtree is built (and its cut pieces numbered) before the back.
    BuildChild(&left_list, &node.front, &node.f);
    BuildChild(&right_list, &node.back, &node.b);
}

// The builder's diagnostic hook, called once per node; it reports nothing, so the build prints nothing.
void InfoPrint(BSP_ENTRY*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}

// The builder's last stage: walls stay in the nodes that split them, so none move to the leaves.
void MovePolysToLeaves(int32_t) {}

// ---- The scene ----------------------------------------------------------------------------

VECTOR worldposition, worldangle;

namespace {

constexpr int32_t LOWER_EDGE = 128;
constexpr int32_t UPPER_EDGE = 256;

struct Corner {
    int32_t x, y, depth;
};

// A wall endpoint raised by height h, turned by the view angles, moved by the view offset
// (kept in 1/4095 units) and projected about the centre (160, 20).
Corner Project(const VECTOR& end, int32_t h) {
    const VECTOR in = {end.vx, end.vy + h, end.vz};
    VECTOR out;
    RotatePoint(&in, &out, &worldangle);
    out.vx -= worldposition.vx / 4095;
    out.vz -= worldposition.vz / 4095;
    out.vz += 1024;
    if (out.vz == 0) out.vz = 1;
    return {out.vx * 384 / out.vz + 160, out.vy * 384 / out.vz + 20, out.vz};
}

uint8_t WallColour(int32_t num) { return num == 0 ? 255 : static_cast<uint8_t>(num); }

// The node's own wall, then the walls lying in its plane.
void DrawNodeWalls(const BSP_ENTRY& node) {
    DrawFace(static_cast<uint8_t>(node.id));
    for (int k = 0; k < 8 && node.cpp[k] != END_MARK; ++k) DrawFace(node.cpp[k]);
}

int32_t Heading() { return worldangle.vy; }

}  // namespace

void DrawFace(uint8_t num) {
    const WVECTOR& w = walls[num];
    const Corner c0 = Project(w.w0, LOWER_EDGE);
    const Corner c1 = Project(w.w1, LOWER_EDGE);
    const Corner c2 = Project(w.w0, UPPER_EDGE);
    const Corner c3 = Project(w.w1, UPPER_EDGE);
    // Walls near or behind the viewer are left out; nothing else is culled.
    if ((c0.depth + c1.depth + c2.depth + c3.depth) / 4 <= 384) return;
    AsmPolyF4(c0.x, c0.y, c1.x, c1.y, c3.x, c3.y, c2.x, c2.y, WallColour(num));
}

int32_t NormalFacingViewer2(int32_t num) {
    const WVECTOR& w = walls[num];
    const Corner p1 = Project(w.w1, LOWER_EDGE);
    const Corner p2 = Project(w.w0, UPPER_EDGE);
    const Corner p3 = Project(w.w1, UPPER_EDGE);
    return (p1.x - p2.x) * (p1.y - p3.y) - (p1.y - p2.y) * (p1.x - p3.x) > 0 ? 1 : 0;
}

void WalkBspTree(BSP_ENTRY* node) {
    BSP_ENTRY* front = node->front;
    BSP_ENTRY* back = node->back;
    // The far side first, so the near side paints over it.
    BSP_ENTRY* first = back;
    BSP_ENTRY* last = front;
    if (NormalFacingViewer2(node->id) == 1) {
        first = front;
        last = back;
    }
    if (first) WalkBspTree(first);
    DrawNodeWalls(*node);
    if (last) WalkBspTree(last);
}

void BuildBspPal() {
    uint8_t bsp_pal[768];
    for (int n = 0; n < 256; ++n) {
        bsp_pal[3 * n] = static_cast<uint8_t>((4 * n) & 63);
        bsp_pal[3 * n + 1] = static_cast<uint8_t>((-n) & 63);
        bsp_pal[3 * n + 2] = static_cast<uint8_t>((-n) & 63);
    }
    Set_Palette(bsp_pal);
}

void InitBsp() {
    worldposition = {0, 0, 0};
    worldangle = {0, 0, 0};
    for (int n = 0; n < 10; ++n) initial_list[n] = static_cast<uint8_t>(n);
    initial_list[10] = END_MARK;
    head_node = GetBestSplitter(initial_list);
    BuildBspTree(static_cast<uint8_t>(head_node), initial_list);
    MovePolysToLeaves(num_polys);
    BuildBspPal();
}

void ControlBsp() {
    while (!KMAP[KEY_ESC]) {
        vsync();
        dbuffer();
        clrbuffer();
        if (KMAP[KEY_LEFT]) worldangle.vy -= 16;
        if (KMAP[KEY_RIGHT]) worldangle.vy += 16;
        worldangle.vy &= 0xFFF;
        const int16_t heading = static_cast<int16_t>(Heading());
        if (KMAP[KEY_UP]) {
            worldposition.vx += 2 * rsin(heading);
            worldposition.vz -= 2 * rcos(heading);
        }
        if (KMAP[KEY_DOWN]) {
            worldposition.vx -= 2 * rsin(heading);
            worldposition.vz += 2 * rcos(heading);
        }
        WalkBspTree(&BspTree[head_node]);
    }
}

// ---- Diagnostics (not used by the frame loop) -------------------------------------------------

void DrawWalls() {
    for (int n = 0; n < 10; ++n) {
        const WVECTOR& w = walls[n];
        DrawLine(w.w0.vx / 8 + 260, -w.w0.vz / 8 + 50, w.w1.vx / 8 + 260, -w.w1.vz / 8 + 50, WallColour(n));
    }
    const int16_t heading = static_cast<int16_t>(Heading());
    DrawLine(260, 50, rcos(heading) * 40 / 4095 + 260, 50 - rsin(heading) * 40 / 4095, 10);
}

int32_t NormalFacingViewer(const VECTOR* normal) {
    const VECTOR in = {normal->vx * 64, 0, normal->vz * 64};
    const VECTOR ang = {0, Heading() & 0xFFF, 0};
    VECTOR out;
    RotatePoint(&in, &out, &ang);
    return out.vz >= 0 ? 1 : 0;
}

void DrawLeaf(int32_t num) {
    // (a) The (num + 1)-th leaf in index order, counting on past entry 255 from entry 0.
    bool any_leaf = false;
    for (const BSP_ENTRY& e : BspTree) any_leaf = any_leaf || (e.f == END_MARK && e.b == END_MARK);
    if (!any_leaf) return;
    int index = -1;
    for (int32_t seen = -1; seen < num;) {
        index = (index + 1) & 255;
        if (BspTree[index].f == END_MARK && BspTree[index].b == END_MARK) ++seen;
    }
    // (b) Up to the root, drawing every node on the way.
    int32_t remembered = -1;
    int current = index;
    while (current != head_node) {
        int parent = -1;
        for (int p = 0; p < 48 && parent < 0; ++p) {
            if (BspTree[p].f == current || BspTree[p].b == current) parent = p;
        }
        if (parent < 0) return;  // a node with no parent in reach: no way up
        DrawNodeWalls(BspTree[current]);
        remembered = current;
        current = parent;
    }
    // (c) The root only when the way came up its back side; a lone root is not drawn.
    if (remembered >= 0 && BspTree[current].b == remembered) DrawNodeWalls(BspTree[current]);
}
