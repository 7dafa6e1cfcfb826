#!/usr/bin/env bash
# make-picture-images.sh — makes the README's pictures of the user's own files with the demo itself:
# a model of one's own with its own texture (an OBJ whose material names a PNG), the same
# texture through the perspective fill, and a picture as a height page in the bump-map scene
# and on the model in the bump mode (docs/images/own-*.png, from --dump).
# Usage: docs/make-picture-images.sh [BUILD_DIR [PICTURE]]   (default: build/, with demo and
# height.raw; PICTURE, a PNG or JPEG, is the height page, by default the texture made below)
set -euo pipefail

. "$(dirname "$0")/image-stage.sh"

# The user's files: a vase turned on a lathe (an OBJ with texture coordinates, a material library
# and its map_Kd) and its picture, a wall of bricks, as a program of one's own would write them.
python3 - "$work" <<'EOF'
import math, random, struct, sys, zlib
work = sys.argv[1]
random.seed(7)

# 256x256 bricks: rows of 64x32, every other row shifted by half a brick, light mortar between,
# each brick its own shade with grain.
size = 256
rows = []
for y in range(size):
    row = bytearray()
    course = y // 32
    for x in range(size):
        along = x + (32 if course % 2 else 0)
        mortar = y % 32 < 4 or along % 64 < 4
        random.seed(course * 97 + along // 64)
        shade = 0.45 + 0.4 * random.random()
        random.seed(y * 1031 + x)
        grain = random.random() * 0.15
        if mortar:
            rgb = (235 - grain * 100,) * 3
        else:
            level = shade - grain
            rgb = (level * 230, level * 110, level * 70)
        row += bytes(int(max(0, min(255, c))) for c in rgb)
    rows.append(bytes(row))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows), 9)) + chunk(b"IEND", b"")
open(f"{work}/bricks.png", "wb").write(png)

# The vase: a profile of radii up its height, turned in 32 steps; u runs round it twice, v up it.
profile = [0.5, 0.8, 1.0, 1.05, 0.95, 0.75, 0.55, 0.45, 0.45, 0.55, 0.7, 0.75]
steps, height = 32, 3.0
with open(f"{work}/vase.obj", "w") as obj:
    obj.write("# a vase turned on a lathe\nmtllib vase.mtl\nusemtl bricks\n")
    for i, r in enumerate(profile):
        for s in range(steps + 1):
            a = 2 * math.pi * s / steps
            obj.write(f"v {r * math.cos(a):.5f} {height * i / (len(profile) - 1):.5f} {r * math.sin(a):.5f}\n")
            obj.write(f"vt {2 * s / steps:.5f} {i / (len(profile) - 1):.5f}\n")
    for i in range(len(profile) - 1):
        for s in range(steps):
            a, b = i * (steps + 1) + s + 1, (i + 1) * (steps + 1) + s + 1
            obj.write(f"f {a}/{a} {a + 1}/{a + 1} {b + 1}/{b + 1} {b}/{b}\n")
with open(f"{work}/vase.mtl", "w") as mtl:
    mtl.write("newmtl bricks\nmap_Kd bricks.png\n")

# A wall twice as long as it is high, of two triangles and one picture, for the perspective
# fill: the affine one bends the courses at the diagonal where the wall leans away.
with open(f"{work}/wall.obj", "w") as obj:
    obj.write("mtllib vase.mtl\nusemtl bricks\nv -2 -1 0\nv 2 -1 0\nv 2 1 0\nv -2 1 0\n")
    obj.write("vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n")
EOF
picture=${2:-$work/bricks.png}

# name, passes, options: the picture is the last frame presented.
shot() {
  local name=$1 frames=$2
  shift 2
  (cd "$build" && ./demo --headless --frames "$frames" --dump "$work/$name" "$@" >/dev/null)
  cp "$work/$name/$(printf 'frame-%05d.png' $((frames - 1)))" "$stage/own-$name.png"
  mv -fT "$stage/own-$name.png" "$images/own-$name.png"
}
# The vase side on; the wall where it leans away, where the affine fill bends the courses at the
# diagonal between its triangles and the perspective fill keeps them straight.
shot model-texture 121 --model "$work/vase.obj" --mode 3
shot wall-affine 111 --model "$work/wall.obj" --mode 3
shot wall-true-depth 111 --model "$work/wall.obj" --mode 3 --perspective
shot height-bump 24 --keys "left@0-5,up@0-3" --scene bump --height "$picture"
shot height-model 121 --keys "left@0-9,up@0-5" --model "$work/vase.obj" --mode 5 --height "$picture" \
  --texture "$work/bricks.png"
ls -l "$images"/own-*.png
