#!/usr/bin/env python3
"""summarise.py — turns the JSON of one benchmark run (Google Benchmark files and demo-bench.sh's
lines) into the generated part of bench/RESULTS.md: machine, compiler, date, the targets with their
same-run ratios, each fill's time fitted as per polygon + per row + per pixel, and every figure as
median, min and max of the repetitions; and into the README's table of passes per second, from the
same run."""
import glob
import json
import os
import platform
import re
import subprocess
import sys

START, END = "<!-- generated: start -->", "<!-- generated: end -->"

FLAT_FILLS = ["AsmPolyF4", "ASMPOLYF3", "PolyF4"]
SHADED_FILLS = ["PolyG4", "PolyFT4", "PolyGT4", "ASMDRAWGTRUN_spans", "PolyFT4pc"]
SETS = ["10px", "100px", "300px", "1000px", "3000px", "10000px", "offscreen", "wide4to1", "tall1to4", "tri25px"]
# Each fill's peer: the naive scalar span filler doing the same kind of pixel.
NAIVE_PEER = {"AsmPolyF4": "naive_flat", "ASMPOLYF3": "naive_flat", "PolyF4": "naive_flat", "PolyG4": "naive_gouraud",
              "PolyFT4": "naive_texture", "PolyGT4": "naive_bump", "ASMDRAWGTRUN_spans": "naive_spans",
              "PolyFT4pc": "naive_perspective"}
KERNEL_FILLS = ["PolyGT4_plain", "PolyGT4_sse2", "PolyGT4_avx2"]
NAIVE_FILLS = ["naive_flat", "naive_gouraud", "naive_texture", "naive_bump", "naive_spans", "naive_perspective"]
PASSES_TARGET = 20000
LIT_MODEL_TARGET = 25000  # passes per second in every mode of the lit-model scene
POLYGON_CYCLES, ROW_CYCLES = 120, 15  # set-up of a polygon and of a row, from the fit over every set
TRIANGLE_NS = 25  # a mode-5 frame of the 65,000-triangle sphere, per triangle
README_START, README_END = "<!-- passes per second: start -->", "<!-- passes per second: end -->"
DEMO_NAMES = {"shadow/0_flat": "lit-model, mode 0 (flat)", "shadow/1_gouraud": "lit-model, mode 1 (Gouraud)",
              "shadow/2_highlight": "lit-model, mode 2 (highlight)", "shadow/3_texture": "lit-model, mode 3 (texture)",
              "shadow/4_environment": "lit-model, mode 4 (environment)", "shadow/5_bump": "lit-model, mode 5 (bump)",
              "shadow/6_bump_env": "lit-model, mode 6 (bump environment)", "bump": "bump-map", "bsp": "BSP",
              "frustum": "frustum"}


def load_benchmarks(result_dir):
    runs = {}
    context = None
    for path in sorted(glob.glob(os.path.join(result_dir, "bench_*.json"))):
        if os.path.getsize(path) == 0:
            continue  # a FILTER that matched none of its benchmarks
        with open(path) as f:
            data = json.load(f)
        context = context or data["context"]
        for b in data["benchmarks"]:
            name = b["run_name"].removesuffix("/real_time")
            entry = runs.setdefault(name, {})
            if b.get("error_occurred"):
                entry["error"] = b.get("error_message", "error")
                continue
            agg = b.get("aggregate_name")
            if agg in ("median", "min", "max"):
                entry[agg] = b
    return runs, context


def load_demo(result_dir, name="demo.jsonl"):
    rows = []
    path = os.path.join(result_dir, name)
    if os.path.exists(path):
        with open(path) as f:
            rows = [json.loads(line) for line in f if line.strip()]
    return rows


# The web page's build with WebAssembly SIMD (the one a browser with SIMD runs) is held within this
# factor of the native passes per second, case by case.
WEB_TARGET = 2.0


def web_slowdown(native, w):
    """Native passes per second over the web page's, or None where either is missing."""
    fps, ref = (w or {}).get("passes_per_second"), (native or {}).get("passes_per_second")
    return ref / fps if fps and ref else None


def web_rows(demo, web):
    native = {d["case"]: d for d in demo if d.get("kind") == "scene"}
    builds = []
    for w in web:
        if w["build"] not in builds:
            builds.append(w["build"])
    by = {(w["build"], w["case"]): w for w in web}
    rows = []
    for case in native:
        cells = [case, f"{native[case].get('passes_per_second', 0):,.0f}"]
        for b in builds:
            w = by.get((b, case), {})
            fps = w.get("passes_per_second")
            cells.append("—" if fps is None else f"{fps:,.0f} ({w.get('slowest_run', 0):,.0f} – "
                         f"{w.get('fastest_run', 0):,.0f})")
        if "simd128" in builds:
            ratio = web_slowdown(native[case], by.get(("simd128", case)))
            cells.append("—" if ratio is None else f"{ratio:.2f}× (≤ {WEB_TARGET:g}×): "
                         + ("met" if ratio <= WEB_TARGET else "**missed**"))
        rows.append(cells)
    return rows, builds


def to_ns(b):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def rate(b):
    if "bytes_per_second" in b:
        return b["bytes_per_second"]
    return b.get("items_per_second")


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.3f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.0f} ns"


def fmt_rate(r, unit):
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if r >= scale:
            return f"{r / scale:.3g} {prefix}{unit}/s"
    return f"{r:.3g} {unit}/s"


def unit_of(name, b):
    if name.startswith("fill/"):
        return "px"
    if "bytes_per_second" in b:
        return "B"
    if name.startswith("math/"):
        return "points"
    if name.startswith("clock/"):
        return "adds"
    if "AsmSortFaces" in name:
        return "lists"
    return "frames"


def machine():
    model, cores = platform.processor() or "unknown", os.cpu_count()
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        m = re.search(r"Model name:\s*(.+)", out)
        model = m.group(1).strip() if m else model
    except OSError:
        pass
    return f"{model}, {cores} cores"


def compiler(build_dir):
    cache = os.path.join(build_dir, "CMakeCache.txt")
    cxx = "c++"
    if os.path.exists(cache):
        with open(cache) as f:
            m = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.+)$", f.read(), re.M)
            cxx = m.group(1) if m else cxx
    out = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout
    return out.splitlines()[0] if out else cxx


class Targets:
    def __init__(self, runs):
        self.runs = runs
        self.rows = []

    def get(self, name, agg="median"):
        e = self.runs.get(name, {})
        return e.get(agg), e.get("error")

    def add(self, what, ratio, limit, higher_is_better, detail, unit="×", best=None, why=None):
        if ratio is None:
            self.rows.append((what, detail, "—", "—", "not measured"))
            return
        def meets(r):
            return r >= limit if higher_is_better else r <= limit
        sign = "≥" if higher_is_better else "≤"
        shown = f"{ratio:,.2f}{unit}" if ratio < 100 else f"{ratio:,.0f}{unit}"
        verdict = "met" if meets(ratio) else "**missed**"
        if best is not None and meets(best) != meets(ratio):
            verdict += " (the fastest repetitions disagree: noise)"
        elif why and not meets(ratio):
            verdict += ": " + why
        self.rows.append((what, detail, f"{shown} ({sign} {limit:,g}{unit})",
                          "—" if best is None else f"{best:,.2f}{unit}", verdict))

    def time_ratio(self, what, name, base, limit):
        a, ea = self.get(name)
        b, eb = self.get(base)
        if a is None or b is None:
            self.add(what, None, limit, False, ea or eb or "missing")
            return
        best = to_ns(self.get(name, "min")[0]) / to_ns(self.get(base, "min")[0])
        self.add(what, to_ns(a) / to_ns(b), limit, False, f"{fmt_time(to_ns(a))} vs {base} {fmt_time(to_ns(b))}",
                 best=best)

    def rate_ratio(self, what, name, base, limit):
        a, ea = self.get(name)
        b, eb = self.get(base)
        if a is None or b is None:
            self.add(what, None, limit, True, ea or eb or "missing")
            return
        unit = unit_of(name, a)
        best = rate(self.get(name, "max")[0]) / rate(self.get(base, "max")[0])
        self.add(what, rate(a) / rate(b), limit, True,
                 f"{fmt_rate(rate(a), unit)} vs {base} {fmt_rate(rate(b), unit_of(base, b))}", best=best)


def target_rows(runs, demo):
    t = Targets(runs)
    t.time_ratio("clrbuffer within 1.25× memset", "frame/clrbuffer", "frame/memset", 1.25)
    t.time_ratio("dbuffer within 1.25× memcpy", "frame/dbuffer", "frame/memcpy", 1.25)
    naive = peer_ratios(runs, NAIVE_PEER.items())
    misses = [1 for _, _, ratio, _ in naive if ratio is not None and ratio < 1]
    best_misses = [1 for _, _, _, best in naive if best is not None and best < 1]
    measured = [1 for _, _, ratio, _ in naive if ratio is not None]
    t.rows.append(("every fill at least as fast as its naive scalar span filler at every size",
                   "see the table below", f"{len(misses)} of {len(measured)} slower",
                   f"{len(best_misses)} slower",
                   "not measured" if not measured else "met" if not misses else "**missed**"))
    ghz = clock_ghz(runs)
    fits = fill_fits(runs)
    fit = fits.get("PolyGT4")
    if fit and ghz:
        t.add("PolyGT4 (slope table) per pixel ≤ 2 cycles", fit[2] * ghz, 2, False,
              f"fitted {fit[2]:.2f} ns at {ghz:.2f} GHz (clock/add_chain)", " cycles")
    for fill in FLAT_FILLS + SHADED_FILLS:
        if fill not in fits or not ghz or fill == "ASMDRAWGTRUN_spans":
            continue
        a, b, _, _ = fits[fill]
        naive = fits.get(NAIVE_PEER[fill])
        peer = f"; {NAIVE_PEER[fill]} {naive[0] * ghz:,.0f} and {naive[1] * ghz:,.1f}" if naive else ""
        t.add(f"{fill} set-up per polygon ≤ {POLYGON_CYCLES} cycles", a * ghz, POLYGON_CYCLES, False,
              f"fitted {a:.1f} ns over {len(SETS)} sets{peer}", " cycles",
              why="the edges' set-up and the call are paid per polygon (see the causes above)")
        t.add(f"{fill} set-up per row ≤ {ROW_CYCLES} cycles", b * ghz, ROW_CYCLES, False,
              f"fitted {b:.2f} ns over {len(SETS)} sets", " cycles",
              why="each row's span is opened with its own divisions and steps (see the causes above)")
    t.time_ratio("DrawBumpMap within 1.5× the table loop", "scene/DrawBumpMap", "frame/table_loop", 1.5)
    t.time_ratio("present path (DAC colours to 32-bit pixels) no slower than SDL_BlitSurface",
                 "frame/dac_to_argb", "frame/SDL_BlitSurface", 1)
    t.time_ratio("(the whole window present on SDL's dummy display, for information)", "frame/window_present",
                 "frame/SDL_BlitSurface", 1)
    for kind in ("ILBM", "PBM"):
        t.rate_ratio(f"DEC_IFF {kind} ≥ 5× SDL2_image", f"iff/DEC_IFF/{kind}", f"iff/SDL2_image/{kind}", 5)
    sphere = runs.get("scene/sphere65k/5_bump", {}).get("median")
    if sphere and sphere.get("triangles"):
        per = to_ns(sphere) / sphere["triangles"]
        t.add(f"a 65,000-triangle mesh in mode 5: ≤ {TRIANGLE_NS} ns a triangle", per, TRIANGLE_NS, False,
              f"{fmt_time(to_ns(sphere))} a frame of {sphere['triangles']:,.0f} triangles, {sphere.get('faces', 0):,.0f} "
              "drawn", " ns", why="the triangles are a pixel or two each: the set-up per polygon is the frame")
    for row in demo:
        if row.get("kind") == "scene":
            fps = row.get("passes_per_second")
            target = LIT_MODEL_TARGET if row["case"].startswith("shadow/") else PASSES_TARGET
            t.add(f"demo --benchmark {row['case']}: {target:,} passes/s", fps, target, True,
                  "no figure" if fps is None else f"median pass {row.get('median_ms')} ms", " passes/s",
                  best=row.get("fastest_run"), why="the fills' set-up per polygon and per row (see the cost model)")
        if row.get("kind") == "window":
            steady, whole = row.get("steady_percent"), row.get("cpu_percent")
            if row.get("scale") == 1:
                t.add("window --scale 1 under Xvfb: 5% of one core at 70 Hz (frame loop)", steady, 5, False,
                      "no figure" if whole is None else f"whole process over {row.get('frames')} frames, "
                      f"start-up included: {whole:.1f}%", "%")
    return t.rows


SDL_PEERS = [(f, "SDL_flat") for f in FLAT_FILLS] + [(f, "SDL_gouraud") for f in SHADED_FILLS]


def peer_ratios(runs, pairs):
    """(fill, set, ratio of median pixel rates, ratio of the fastest repetitions') per pair and set."""
    out = []
    for fill, peer in pairs:
        for s in SETS:
            a = runs.get(f"fill/{fill}/{s}", {})
            b = runs.get(f"fill/{peer}/{s}", {})
            ok = "median" in a and "median" in b
            out.append((fill, s, rate(a["median"]) / rate(b["median"]) if ok else None,
                        rate(a["max"]) / rate(b["max"]) if ok else None))
    return out


def peer_matrix(runs, pairs, limit=None):
    """A row per pair, a cell per set; ratios below limit (if any) in bold."""
    ratios = {(f, s): (r, b) for f, s, r, b in peer_ratios(runs, pairs)}
    rows = []
    for fill, peer in pairs:
        cells = []
        for s in SETS:
            r, b = ratios.get((fill, s), (None, None))
            shown = "—" if r is None else f"**{r:.2f}×**" if limit is not None and r < limit else f"{r:.2f}×"
            cells.append(shown if r is None else shown + f" ({b:.2f}×)")
        rows.append((fill, peer, *cells))
    return rows


def clock_ghz(runs):
    b = runs.get("clock/add_chain", {}).get("median")
    return b["items_per_second"] / 1e9 if b and b.get("items_per_second") else None


def fill_fits(runs):
    """Least squares over the sets: time per iteration = polygons * a + rows * b + pixels * c (ns)."""
    fits = {}
    for fill in FLAT_FILLS + SHADED_FILLS + KERNEL_FILLS + NAIVE_FILLS:
        eqs = []
        for s in SETS:
            b = runs.get(f"fill/{fill}/{s}", {}).get("median")
            if b and all(k in b for k in ("polygons", "rows", "pixels")):
                eqs.append(((b["polygons"], b["rows"], b["pixels"]), to_ns(b)))
        if len(eqs) < 3:
            continue
        # Normal equations, solved by Cramer's rule.
        m = [[sum(x[i] * x[j] for x, _ in eqs) for j in range(3)] for i in range(3)]
        v = [sum(x[i] * t for x, t in eqs) for i in range(3)]
        def det(a):
            return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                    + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
        d = det(m)
        if d == 0:
            continue
        coef = []
        for k in range(3):
            mk = [[v[i] if j == k else m[i][j] for j in range(3)] for i in range(3)]
            coef.append(det(mk) / d)
        worst = max(abs(sum(c * xi for c, xi in zip(coef, x)) - t) / t for x, t in eqs)
        fits[fill] = (*coef, worst)
    return fits


# The fill each lit-model mode draws its faces with (quads; the triangle forms for a triangle mesh,
# whose fit comes from the same fill's triangle set).
MODE_FILLS = {"0_flat": "AsmPolyF4", "1_gouraud": "PolyG4", "2_highlight": "PolyFT4", "3_texture": "PolyFT4",
              "4_environment": "PolyFT4", "5_bump": "PolyGT4", "6_bump_env": "PolyGT4"}
TRIANGLE_FILLS = {"0_flat": "ASMPOLYF3"}


def cost_model_rows(runs):
    """A frame's time predicted as the frame without its fills (mode 7) plus, for its fill, the
    fitted cost per polygon, per row and per pixel times the frame's faces, rows and pixels; beside
    the measured frame of every mode, the torus turning and the sphere."""
    fits = fill_fits(runs)
    rows = []
    for case, triangles in (("DrawModel_turning", False), ("sphere65k", True)):
        base = runs.get(f"scene/{case}/7_no_fill", {}).get("median")
        for mode, fill in MODE_FILLS.items():
            b = runs.get(f"scene/{case}/{mode}", {}).get("median")
            fill = TRIANGLE_FILLS.get(mode, fill) if triangles else fill
            if not b or not base or fill not in fits:
                continue
            a, r, c, _ = fits[fill]
            fills = a * b["faces"] + r * b["rows"] + c * b["pixels"]
            predicted = to_ns(base) + fills
            measured = to_ns(b)
            rows.append((f"{case} {mode}", fill, f"{b['faces']:,.0f}", f"{b['rows']:,.0f}", f"{b['pixels']:,.0f}",
                         fmt_time(to_ns(base)), fmt_time(fills), fmt_time(predicted), fmt_time(measured),
                         f"{100 * (predicted - measured) / measured:+.0f}%"))
    return rows


def fit_rows(runs):
    ghz = clock_ghz(runs)
    rows = []
    for fill, (a, b, c, worst) in fill_fits(runs).items():
        def cyc(ns):
            return f"{ns * ghz:,.1f}" if ghz else "—"
        rows.append((fill, f"{a:,.1f} ns", cyc(a), f"{b:,.2f} ns", cyc(b), f"{c:,.3f} ns", cyc(c), f"{100 * worst:.0f}%"))
    return rows


def table(rows, header):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out)


def order(name):
    parts = name.split("/")
    if parts[0] == "fill" and len(parts) == 3:
        fills = FLAT_FILLS + SHADED_FILLS + KERNEL_FILLS + NAIVE_FILLS + ["SDL_flat", "SDL_gouraud", "SDL_textured"]
        return (1, SETS.index(parts[2]) if parts[2] in SETS else 9, fills.index(parts[1]) if parts[1] in fills else 99,
                name)
    groups = ["clock", "frame", "fill", "math", "scene", "iff"]
    return (groups.index(parts[0]) if parts[0] in groups else 9, 0, 0, name)


def figure_rows(runs):
    rows = []
    for name in sorted(runs, key=order):
        e = runs[name]
        if "error" in e and "median" not in e:
            rows.append((name, "—", "—", "—", e["error"], "", ""))
            continue
        if not all(k in e for k in ("median", "min", "max")):
            continue
        med, lo, hi = e["median"], e["min"], e["max"]
        unit = unit_of(name, med)
        r = rate(med)
        extra = ""
        if "px_per_call" in med:
            extra = f"{med['px_per_call']:.0f} px/call"
        elif "file_bytes" in med:
            extra = f"file {med['file_bytes']:.0f} B"
        elif "visible_faces" in med:
            extra = f"{med['visible_faces']:.0f} visible faces"
        elif "faces_per_list" in med:
            extra = f"{med['faces_per_list']:.0f} faces/list"
        rows.append((name, fmt_time(to_ns(med)), fmt_time(to_ns(lo)), fmt_time(to_ns(hi)),
                     fmt_rate(r, unit) if r else "", f"{fmt_rate(rate(lo), unit)} – {fmt_rate(rate(hi), unit)}"
                     if r and rate(hi) and rate(lo) else "", extra))
    return rows


def spread(d):
    fps, lo, hi = d.get("passes_per_second"), d.get("slowest_run"), d.get("fastest_run")
    return f"±{50 * (hi - lo) / fps:.0f}%" if fps and lo and hi else "—"


def demo_rows(demo):
    rows = []
    for d in demo:
        if d.get("kind") == "scene":
            rows.append((d["case"], d.get("passes", ""), f"{d.get('passes_per_second', 0):,.0f}",
                         f"{d.get('slowest_run', 0):,.0f} – {d.get('fastest_run', 0):,.0f}", spread(d),
                         ", ".join(f"{r:,.0f}" for r in d.get("all_runs", [])),
                         d.get("median_ms", ""), d.get("min_ms", ""), d.get("max_ms", ""),
                         f"{d.get('maxrss_kb', 0) / 1024:.1f} MiB" if d.get("maxrss_kb") else ""))
    return rows


def window_rows(demo):
    def pct(v):
        return "—" if v is None else f"{v:.1f}%"
    return [(f"scale {d['scale']}" + (" (default: fit the desktop)" if d["scale"] == 0 else ""), d.get("frames"),
             f"{d.get('wall_s', 0):.2f} s", f"{d.get('cpu_s', 0):.2f} s", pct(d.get("cpu_percent")),
             pct(d.get("steady_percent")), d.get("note", "")) for d in demo if d.get("kind") == "window"]


def conditions(result_dir):
    """The machine's load average at the run's start and end, as run.sh noted them."""
    path = os.path.join(result_dir, "load.txt")
    if not os.path.exists(path):
        return ""
    loads = [line.split()[:3] for line in open(path) if line.strip()]
    if len(loads) < 2:
        return ""
    note = os.environ.get("BENCH_CONDITIONS", "")
    return (f" Load average (1, 5, 15 minutes) {', '.join(loads[0])} at the start and {', '.join(loads[-1])} at "
            f"the end of the run{'; ' + note if note else ''}.")


def generate(result_dir, build_dir, reps, cpu):
    runs, context = load_benchmarks(result_dir)
    demo = load_demo(result_dir)
    web = load_demo(result_dir, "web.jsonl")
    date = (context or {}).get("date", "")
    # BENCH_COMMIT names the commit of a run made from an exported tree, which git cannot describe.
    head = os.environ.get("BENCH_COMMIT") or subprocess.run(
        ["git", "describe", "--always", "--dirty"], capture_output=True, text=True,
        cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
    lines = [START, "",
             f"Run of {date} at {head} on {machine()}; {compiler(build_dir)}, Release build "
             f"(-O3), Google Benchmark, {reps} repetitions interleaved at random on core {cpu}, median with min "
             "and max." + conditions(result_dir),
             "Ratios are of medians taken in this one run. Fill rates count the pixels each fill really writes "
             "(counted once per set with a reference run); the SDL peers write 32-bit pixels.", "",
             "### Targets", "", table(target_rows(runs, demo),
                   ["target", "figures", "ratio of medians", "ratio of fastest repetitions", "verdict"]), "",
             "### Fills against the naive scalar span filler (pixel-rate ratio of medians, of the fastest "
             "repetitions in brackets; target ≥ 1×, bold = missed)", "",
             "The peer draws the same quads as a careful plain filler: the pixel kind fixed at compile time, an "
             "edge table, x and the attributes in 32-bit 16.16 fixed point with one division per attribute per "
             "edge and per span, one pixel per step, the texture read as the fill reads it "
             "(`bench_fill.cpp`, `NaiveFill`).", "",
             table(peer_matrix(runs, list(NAIVE_PEER.items()), 1), ["fill", "peer", *SETS]), "",
             "### Each fill's time as per polygon + per row + per pixel", "",
             f"Least squares over the {len(SETS)} sets of one run (time per iteration against the polygons drawn, the rows "
             "with a pixel written and the pixels written); cycles at the clock that `clock/add_chain` measures "
             "(one dependent addition per cycle). The last column is the worst set's misfit.", "",
             table(fit_rows(runs), ["fill", "per polygon", "cycles", "per row", "cycles", "per pixel", "cycles",
                                    "worst misfit"]), "",
             "### The cost model: a frame's time from its faces, rows and pixels", "",
             "A lit-model frame costs what its steps outside the fills cost (`7_no_fill`: rotation, face pass and "
             "sort; the vertex pass of the modes that read it falls to the fills' side) plus, for the fill of its mode, the fit above: per polygon × faces drawn + per row × rows "
             "+ per pixel × pixels (faces with a corner on the screen; rows and area from the projected corners, "
             "clipped to the screen, the mean over 256 poses). Checked against the measured frames of every mode, the "
             "torus turning and the 64,770-triangle sphere; the last column is the prediction's error.", "",
             table(cost_model_rows(runs), ["frame", "fill", "faces", "rows", "pixels", "without fills",
                                           "fills (model)", "predicted", "measured", "error"]), "",
             "### Fills against SDL2's software renderer, for information (pixel-rate ratio of medians, of the "
             "fastest repetitions in brackets)", "",
             table(peer_matrix(runs, SDL_PEERS), ["fill", "peer", *SETS]), "",
             "### Every figure", "",
             table(figure_rows(runs), ["benchmark", "median", "min", "max", "rate (median)", "rate (min – max)", ""]),
             ""]
    if demo:
        runs_per_case = max((d.get("runs", 0) for d in demo if d.get("kind") == "scene"), default=0)
        lines += ["### demo --benchmark, headless, one core", "",
                  f"Each case ran {runs_per_case} times, round after round of every case; the row is the run of "
                  "median speed, with the slowest and fastest runs' passes per second, their spread about the "
                  "median, every run, and the median run's pass times.", "",
                  table(demo_rows(demo), ["scene / mode", "passes", "passes/s", "slowest – fastest", "spread",
                                          "every run", "median ms", "min ms", "max ms", "peak RSS"]), "",
                  ]
        if web:
            rows, builds = web_rows(demo, web)
            names = {"plain": "WebAssembly", "simd128": "WebAssembly, -msimd128 -msse2"}
            lines += ["### The same in WebAssembly, headless chromium on the same core", "",
                      "The web page's benchmark mode (`index.html?scene=S&benchmark&frames=N&keys=…`): the same "
                      "passes and the same timing as natively, the median of the runs with the slowest and "
                      "fastest in brackets: passes per second, passes over their summed times (the page is served "
                      "cross-origin isolated, so its clock counts in steps of 5 µs). The -msimd128 build compiles the engine's "
                      "SSE2 paths to WebAssembly SIMD through emscripten's SSE2 header.", "",
                      table(rows, ["scene / mode", "native passes/s"] + [names.get(b, b) + " passes/s" for b in builds]
                            + (["SIMD build against native (target)"] if "simd128" in builds else [])),
                      ""]
        lines += [
                  "### Window under Xvfb", "",
                  table(window_rows(demo), ["scale", "frames", "wall", "CPU", "CPU of one core",
                                            "frame loop alone (long run minus a 70-frame run)", "note"]), ""]
    lines.append(END)
    return "\n".join(lines)


def readme_table(result_dir, build_dir):
    """The README's passes per second, from the same run as RESULTS.md."""
    demo = [d for d in load_demo(result_dir) if d.get("kind") == "scene"]
    if not demo:
        return None
    runs, context = load_benchmarks(result_dir)
    date = (context or {}).get("date", "")[:10]
    web = {w["case"]: w for w in load_demo(result_dir, "web.jsonl") if w.get("build") == "simd128"}
    rows = [(DEMO_NAMES.get(d["case"], d["case"]), f"{d.get('passes_per_second', 0):,.0f}",
             f"{d.get('slowest_run', 0):,.0f} – {d.get('fastest_run', 0):,.0f}", f"{d.get('median_ms', '')} ms",
             f"{d.get('min_ms', '')} ms") + ((web_cell(d, web.get(d["case"])),) if web else ()) for d in demo]
    return "\n".join([README_START, "",
                      f"Passes per second on one core of the development machine ({machine()}; "
                      f"{compiler(build_dir)}, `-O3`), from the run of {date} that bench/RESULTS.md reports: the "
                      f"median of {demo[0].get('runs', 0)} runs, with the slowest and fastest (the machine is shared "
                      "and noisy)" + ("; the last column is the web page (its WebAssembly SIMD build) in headless "
                                      "chromium on the same core, in the same run" if web else "") + ":", "",
                      table(rows, ["Run", "Passes per second", "Slowest – fastest run", "Median pass",
                                   "Fastest pass"] + (["In the web page (times slower)"] if web else [])),
                      "", README_END])


def web_cell(native, w):
    """The web page's passes per second in the README's table, with how many times slower it is."""
    ratio = web_slowdown(native, w)
    return "—" if ratio is None else f"{w['passes_per_second']:,.0f} ({ratio:.2f}×)"


def replace_marked(path, start, end, text):
    old = open(path).read()
    if start in old and end in old:
        new = old[:old.index(start)] + text + old[old.index(end) + len(end):]
        with open(path, "w") as f:
            f.write(new)


def main():
    result_dir, build_dir, results_md, reps = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    cpu = sys.argv[5] if len(sys.argv) > 5 else "?"
    readme = sys.argv[6] if len(sys.argv) > 6 else None
    if readme:
        text = readme_table(result_dir, build_dir)
        if text:
            replace_marked(readme, README_START, README_END, text)
    generated = generate(result_dir, build_dir, reps, cpu)
    text = open(results_md).read() if os.path.exists(results_md) else "# Benchmark results\n\n" + START + END + "\n"
    if START in text and END in text:
        text = text[:text.index(START)] + generated + text[text.index(END) + len(END):]
    else:
        text = text.rstrip() + "\n\n" + generated + "\n"
    with open(results_md, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
