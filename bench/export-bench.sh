#!/usr/bin/env bash
# export-bench.sh — how fast a headless video recording is made: `demo --headless --frames 7000
# --record run.EXT` (7,000 passes, 100 s of emulated time) for each container, its time against the
# 100 s it lasts, its processor time, peak memory and file size. Not pinned: the encoders use every
# core, as an export does. Rewrites the part of bench/RESULTS.md between the two `export` marks.
# Usage: bench/export-bench.sh DEMO_EXE BUILD_DIR RESULTS_MD
# EXPORT_REPS (default 3) runs of each container, round after round; the median is reported.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
demo=$(realpath "$1")
build_dir=$(realpath "$2")
results=$(realpath -m "$3")
reps=${EXPORT_REPS:-3}
passes=7000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build_dir"  # height.raw lives here

containers=(mp4 webm mkv)
: >"$work/runs"
for ((round = 0; round < reps; round++)); do
  for ext in "${containers[@]}"; do
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$demo" --headless --frames "$passes" \
      --record "$work/run.$ext" >/dev/null
    echo "$ext $(cat "$work/time") $(stat -c %s "$work/run.$ext")" >>"$work/runs"
    rm -f "$work/run.$ext"
  done
done

python3 - "$work/runs" "$results" "$reps" "$passes" "$(nproc)" "$(git -C "$here" rev-parse --short HEAD)" <<'EOF'
import datetime, os, platform, statistics, sys
runs_path, results, reps, passes, cores, commit = sys.argv[1:]
START, END = "<!-- export: start -->", "<!-- export: end -->"
names = {"mp4": "MP4 (H.264, libx264 veryfast, crf 18)", "webm": "WebM (VP9, libvpx real-time, crf 24)",
         "mkv": "MKV (FFV1, lossless RGB)"}
runs = {}
for line in open(runs_path):
    ext, wall, user, sys_, rss, size = line.split()
    runs.setdefault(ext, []).append((float(wall), float(user) + float(sys_), int(rss), int(size)))
seconds = int(passes) / 70
model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), platform.machine())
lines = [START, "",
         f"Run of {datetime.date.today()} at commit {commit}: {model}, {cores} cores (shared; other work ran "
         f"beside it), Debian's FFmpeg libraries, `demo --headless --frames {passes} --record run.EXT` of the lit-model scene, 1600×1200 "
         f"at 70 frames per second ({seconds:.0f} s of emulated time), median of {reps} runs, round after round:",
         "",
         "| Container | Time | Against real time | Slowest – fastest | Processor time | Peak memory | File |",
         "|---|---|---|---|---|---|---|"]
for ext in ("mp4", "webm", "mkv"):
    r = runs.get(ext, [])
    if not r:
        continue
    walls = sorted(w for w, _, _, _ in r)
    wall = statistics.median(walls)
    cpu = statistics.median(c for _, c, _, _ in r)
    rss = max(m for _, _, m, _ in r)
    size = r[0][3]
    lines.append(f"| {names[ext]} | {wall:.1f} s | {seconds / wall:.1f}× | {walls[-1]:.1f} – {walls[0]:.1f} s "
                 f"| {cpu:.0f} s | {rss / 1024:.0f} MiB | {size / 1e6:.0f} MB |")
lines += ["", END]
text = open(results).read() if os.path.exists(results) else "# Benchmark results\n"
if START in text and END in text:
    text = text[:text.index(START)] + "\n".join(lines) + text[text.index(END) + len(END):]
else:
    text = text.rstrip("\n") + "\n\n### Video export, headless\n\n" + "\n".join(lines) + "\n"
with open(results, "w") as f:
    f.write(text)
EOF
