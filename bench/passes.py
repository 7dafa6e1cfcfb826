"""passes.py — what demo-bench.sh and web-bench.py share: the benchmark report line of the demo
(natively and in the web page) read into figures, and a case's runs summed up."""
import re

REPORT = re.compile(r"(\d+) passes, ([\d.]+) frames per second; time per pass median ([\d.]+) ms, "
                    r"min ([\d.]+) ms, max ([\d.]+) ms")


def parse(report):
    """The figures of one report line, or None."""
    m = REPORT.search(report or "")
    if not m:
        return None
    return dict(report=report, passes=int(m[1]), passes_per_second=float(m[2]), median_ms=float(m[3]),
                min_ms=float(m[4]), max_ms=float(m[5]))


def summary(runs):
    """The run of median speed, with the slowest and fastest runs' passes per second and every run's."""
    if not runs:
        return {}
    runs = sorted(runs, key=lambda r: r["passes_per_second"])
    row = dict(runs[len(runs) // 2])
    row["slowest_run"] = runs[0]["passes_per_second"]
    row["fastest_run"] = runs[-1]["passes_per_second"]
    row["all_runs"] = [r["passes_per_second"] for r in runs]
    return row
