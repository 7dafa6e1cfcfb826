#!/usr/bin/python3
# test_python.py — the Python module torulux against the demo's own headless dumps (every scene,
# every fill mode, a key script, keys held pass by pass), and its Run's protocol: `with`, the
# iterator of passes, one run per process, errors as torulux.Error.
# Usage: python3 test_python.py DEMO_EXE HEIGHT_RAW (the module on PYTHONPATH)
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy as np
import torulux

DEMO, PAGE = sys.argv[1], sys.argv[2]


def read_indexed_png(path):
    """The indices and the PLTE of an 8-bit indexed, non-interlaced PNG, as the dumps are."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, plte = 8, b"", b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 3), path
        elif kind == b"PLTE":
            plte = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for x in range(width):
            a = cur[x - 1] if x else 0
            b, c = prev[x], (prev[x - 1] if x else 0)
            if kind == 1:
                cur[x] = (cur[x] + a) & 255
            elif kind == 2:
                cur[x] = (cur[x] + b) & 255
            elif kind == 3:
                cur[x] = (cur[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[x] = (cur[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(cur))
        prev = cur
    palette = np.zeros((256, 3), np.uint8)
    palette.flat[:len(plte)] = np.frombuffer(plte, np.uint8)
    return np.frombuffer(b"".join(rows), np.uint8).reshape(height, width), palette


def dumped(args, frames):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([DEMO, "--headless", "--height", PAGE, "--frames", str(frames), "--dump", d] + args,
                       check=True, capture_output=True)
        return [read_indexed_png(os.path.join(d, "frame-%05d.png" % i)) for i in range(frames)]


class Frames(unittest.TestCase):
    def same(self, want, run, frames, keys=None):
        got = [(f, run.palette(8)) for f in run.passes(frames, keys=keys)]
        self.assertEqual(len(got), len(want))
        for i, ((wf, wp), (gf, gp)) in enumerate(zip(want, got)):
            self.assertTrue(np.array_equal(wf, gf), "the indices of frame %d differ" % i)
            self.assertTrue(np.array_equal(wp, gp), "the palette of frame %d differs" % i)

    def test_every_scene_and_mode_equals_the_dump(self):
        cases = [(["--scene", s], dict(scene=s)) for s in ("bump", "bsp", "frustum")]
        cases += [(["--mode", str(m)], dict(mode=m)) for m in range(7)]
        for args, kw in cases:
            with self.subTest(args=args), torulux.Run(page=PAGE, **kw) as run:
                self.same(dumped(args, 12), run, 12)

    def test_a_key_script_equals_the_dump(self):
        keys = "right@0-9,kpplus@4,up@6-12,kpminus@13,ins@15"
        with torulux.Run(page=PAGE, keys=keys) as run:
            self.same(dumped(["--keys", keys], 20), run, 20)

    def test_keys_held_per_pass_equal_their_script(self):
        def held(k):
            return (["left"] if k <= 8 else []) + (["kpplus"] if k == 10 else [])
        with torulux.Run(page=PAGE) as run:
            self.same(dumped(["--keys", "left@0-8,kpplus@10"], 16), run, 16, keys=held)

    def test_render_equals_the_scenes_third_frame(self):
        for mode in range(7):
            frame, palette = torulux.render(mode=mode, page=PAGE)
            want_frame, want_palette = dumped(["--mode", str(mode)], 3)[2]
            self.assertTrue(np.array_equal(frame, want_frame), mode)
            self.assertTrue(np.array_equal((palette << 2) | (palette >> 4), want_palette), mode)

    def test_shapes_and_types(self):
        with torulux.Run(page=PAGE, mode=1) as run:
            run.run(3)
            frame, palette = run.frame(), run.palette(8)
            self.assertEqual((frame.shape, frame.dtype), ((200, 320), np.uint8))
            self.assertEqual(run.palette(6).max() <= 63, True)
            rgb = run.rgb()
            self.assertEqual(rgb.shape, (1200, 1600, 3))
            self.assertTrue(np.array_equal(rgb, np.repeat(np.repeat(palette[frame], 6, 0), 5, 1)))
            square = run.rgb("square", 2, alpha=True)
            self.assertEqual(square.shape, (400, 640, 4))
            self.assertTrue(np.array_equal(square[::2, ::2, :3], palette[frame]))
            self.assertTrue((square[..., 3] == 255).all())


class Protocol(unittest.TestCase):
    def test_one_run_per_process_and_closed_runs(self):
        run = torulux.Run(page=PAGE)
        with self.assertRaises(torulux.Error) as e:
            torulux.Run()
        self.assertEqual(e.exception.status_name, "a run is open")
        self.assertIn("one run per process", str(e.exception))
        run.close()
        with self.assertRaises(torulux.Error) as e:
            run.step()
        self.assertEqual(e.exception.status_name, "no such run")
        with torulux.Run(scene="frustum", keys="esc@2") as run:
            self.assertEqual(len(list(run.passes())), 3)  # the pass that pressed Escape ran
            self.assertTrue(run.state.ended)
            self.assertEqual(run.run(5), 0)

    def test_bad_arguments(self):
        for kw, text in [(dict(mode=7), "0 to 6"), (dict(scene="hall"), "no scene"), (dict(model="teapot.obj"), "teapot"),
                         (dict(mesh=(np.zeros((3, 3)), np.array([[0, 1, 2]]))), "no extent"),
                         (dict(page=bytes(65537)), "65537")]:
            with self.subTest(kw=kw), self.assertRaises((torulux.Error, ValueError)) as e:
                torulux.Run(**kw)
            self.assertIn(text, str(e.exception))
        with torulux.Run(page=PAGE) as run, self.assertRaises(torulux.Error) as e:
            run.step(["space"])
        self.assertIn("no key 'space'", str(e.exception))

    def test_a_mesh_of_arrays_draws_as_its_obj_file(self):
        points = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], float)
        faces = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "tet.obj")
            with open(path, "w") as f:
                f.write("".join("v %g %g %g\n" % tuple(p) for p in points))
                f.write("".join("f %d %d %d\n" % tuple(q + 1) for q in faces))
            turned = points * [1, -1, -1]  # the file's axes as the reader turns them
            self.assertTrue(np.array_equal(torulux.render(model=path, mode=1)[0],
                                           torulux.render(mesh=(turned, faces), mode=1)[0]))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
