#!/usr/bin/env python3
"""summarise.py — turns the JSON of one benchmark run (Google Benchmark files and demo-bench.sh's
lines) into the generated part of bench/RESULTS.md: machine, compiler, date, the targets with their
same-run ratios, and every figure as median, min and max of the repetitions."""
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
SETS = ["10px", "100px", "1000px", "10000px", "offscreen"]


def load_benchmarks(result_dir):
    runs = {}
    context = None
    for path in sorted(glob.glob(os.path.join(result_dir, "bench_*.json"))):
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


def load_demo(result_dir):
    rows = []
    path = os.path.join(result_dir, "demo.jsonl")
    if os.path.exists(path):
        with open(path) as f:
            rows = [json.loads(line) for line in f if line.strip()]
    return rows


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

    def add(self, what, ratio, limit, higher_is_better, detail, unit="×", best=None):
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
    misses = [f"{fill} {s}" for fill, s, ratio, _ in fill_ratios(runs) if ratio is not None and ratio < 10]
    best_misses = [1 for _, _, _, best in fill_ratios(runs) if best is not None and best < 10]
    t.rows.append(("every fill ≥ 10× SDL's software renderer at every size",
                   "see the table below", f"{len(misses)} of {len(fill_ratios(runs))} below 10×",
                   f"{len(best_misses)} below 10×", "met" if not misses else "**missed**"))
    t.rate_ratio("AsmPolyF4 10000px ≥ ¼ memset byte rate", "fill/AsmPolyF4/10000px", "frame/memset", 0.25)
    t.time_ratio("DrawBumpMap within 1.5× the table loop", "scene/DrawBumpMap", "frame/table_loop", 1.5)
    t.time_ratio("present path (DAC colours to 32-bit pixels) no slower than SDL_BlitSurface",
                 "frame/dac_to_argb", "frame/SDL_BlitSurface", 1)
    t.time_ratio("(the whole window present on SDL's dummy display, for information)", "frame/window_present",
                 "frame/SDL_BlitSurface", 1)
    for kind in ("ILBM", "PBM"):
        t.rate_ratio(f"DEC_IFF {kind} ≥ 5× SDL2_image", f"iff/DEC_IFF/{kind}", f"iff/SDL2_image/{kind}", 5)
    for row in demo:
        if row.get("kind") == "scene":
            fps = row.get("passes_per_second")
            t.add(f"demo --benchmark {row['case']}: 10,000 passes/s", fps, 10000, True,
                  "no figure" if fps is None else f"median pass {row.get('median_ms')} ms", " passes/s",
                  best=row.get("fastest_run"))
        if row.get("kind") == "window":
            steady, whole = row.get("steady_percent"), row.get("cpu_percent")
            if row.get("scale") == 1:
                t.add("window --scale 1 under Xvfb: 5% of one core at 70 Hz (frame loop)", steady, 5, False,
                      "no figure" if whole is None else f"whole process over {row.get('frames')} frames, "
                      f"start-up included: {whole:.1f}%", "%")
    return t.rows


def fill_ratios(runs):
    out = []
    for fills, peer in ((FLAT_FILLS, "SDL_flat"), (SHADED_FILLS, "SDL_gouraud")):
        for fill in fills:
            for s in SETS:
                a = runs.get(f"fill/{fill}/{s}", {})
                b = runs.get(f"fill/{peer}/{s}", {})
                ok = "median" in a and "median" in b
                out.append((fill, s, rate(a["median"]) / rate(b["median"]) if ok else None,
                            rate(a["max"]) / rate(b["max"]) if ok else None))
    return out


def fill_matrix(runs):
    ratios = {(f, s): (r, b) for f, s, r, b in fill_ratios(runs)}
    rows = []
    for fills, peer in ((FLAT_FILLS, "SDL_flat"), (SHADED_FILLS, "SDL_gouraud")):
        for fill in fills:
            cells = []
            for s in SETS:
                r, b = ratios.get((fill, s), (None, None))
                cells.append("—" if r is None else (f"{r:.2f}×" if r >= 10 else f"**{r:.2f}×**") + f" ({b:.1f}×)")
            rows.append((fill, peer, *cells))
    return rows


def table(rows, header):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out)


def order(name):
    parts = name.split("/")
    if parts[0] == "fill" and len(parts) == 3:
        fills = FLAT_FILLS + SHADED_FILLS + ["SDL_flat", "SDL_gouraud", "SDL_textured"]
        return (1, SETS.index(parts[2]) if parts[2] in SETS else 9, fills.index(parts[1]) if parts[1] in fills else 99,
                name)
    groups = ["frame", "fill", "math", "scene", "iff"]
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


def demo_rows(demo):
    rows = []
    for d in demo:
        if d.get("kind") == "scene":
            rows.append((d["case"], d.get("passes", ""), f"{d.get('passes_per_second', 0):,.0f}",
                         f"{d.get('slowest_run', 0):,.0f} – {d.get('fastest_run', 0):,.0f}",
                         d.get("median_ms", ""), d.get("min_ms", ""), d.get("max_ms", ""),
                         f"{d.get('maxrss_kb', 0) / 1024:.1f} MiB" if d.get("maxrss_kb") else ""))
    return rows


def window_rows(demo):
    def pct(v):
        return "—" if v is None else f"{v:.1f}%"
    return [(f"scale {d['scale']}" + (" (default: fit the desktop)" if d["scale"] == 0 else ""), d.get("frames"),
             f"{d.get('wall_s', 0):.2f} s", f"{d.get('cpu_s', 0):.2f} s", pct(d.get("cpu_percent")),
             pct(d.get("steady_percent")), d.get("note", "")) for d in demo if d.get("kind") == "window"]


def generate(result_dir, build_dir, reps, cpu):
    runs, context = load_benchmarks(result_dir)
    demo = load_demo(result_dir)
    date = (context or {}).get("date", "")
    head = subprocess.run(["git", "describe", "--always", "--dirty"], capture_output=True, text=True,
                          cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
    lines = [START, "",
             f"Run of {date} at {head} on {machine()}; {compiler(build_dir)}, Release build "
             f"(-O3), Google Benchmark, {reps} repetitions interleaved at random on core {cpu}, median with min "
             "and max.",
             "Ratios are of medians taken in this one run. Fill rates count the pixels each fill really writes "
             "(counted once per set with a reference run); the SDL peers write 32-bit pixels.", "",
             "### Targets", "", table(target_rows(runs, demo),
                   ["target", "figures", "ratio of medians", "ratio of fastest repetitions", "verdict"]), "",
             "### Fills against SDL2's software renderer (pixel-rate ratio of medians, of the fastest repetitions in "
             "brackets; target ≥ 10×, bold = missed)", "",
             table(fill_matrix(runs), ["fill", "peer", *SETS]), "",
             "### Every figure", "",
             table(figure_rows(runs), ["benchmark", "median", "min", "max", "rate (median)", "rate (min – max)", ""]),
             ""]
    if demo:
        lines += ["### demo --benchmark, headless, one core", "",
                  "Each case ran three times; the row is the run of median speed, with the slowest and "
                  "fastest runs' passes per second beside it and that run's pass times.", "",
                  table(demo_rows(demo), ["scene / mode", "passes", "passes/s", "passes/s of all runs",
                                          "median ms", "min ms", "max ms", "peak RSS"]), "",
                  "### Window under Xvfb", "",
                  table(window_rows(demo), ["scale", "frames", "wall", "CPU", "CPU of one core",
                                            "frame loop alone (long run minus a 70-frame run)", "note"]), ""]
    lines.append(END)
    return "\n".join(lines)


def main():
    result_dir, build_dir, results_md, reps = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    cpu = sys.argv[5] if len(sys.argv) > 5 else "?"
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
