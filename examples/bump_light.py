#!/usr/bin/python3
"""bump_light.py — drives the bump-map scene with the arrow keys, pass by pass, and follows its
light spot: the path is plotted with matplotlib when it is installed (OUT.png), else written
as x, y lines (OUT.csv).
Usage: bump_light.py HEIGHT_PAGE OUT_STEM"""
import sys

import torulux


def keys_for(k):
    """A square walk: right, down, left, up, 20 passes each."""
    return [["right"], ["down"], ["left"], ["up"]][(k // 20) % 4]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bump_light.py HEIGHT_PAGE OUT_STEM")
    page, stem = sys.argv[1], sys.argv[2]
    path = []
    with torulux.Run("bump", page=page) as run:
        for _ in run.passes(80, keys=keys_for):
            x, y, _ = run.state.light
            path.append((x, y))
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        with open(stem + ".csv", "w") as f:
            f.write("".join("%d,%d\n" % p for p in path))
        print("%s.csv: %d points (matplotlib is not installed)" % (stem, len(path)))
        return
    fig, ax = plt.subplots(figsize=(6.4, 4.8))
    ax.plot([p[0] for p in path], [p[1] for p in path], marker=".")
    ax.set(xlim=(0, 320), ylim=(200, 0), xlabel="x", ylabel="y", title="the bump-map scene's light spot")
    fig.savefig(stem + ".png")
    print("%s.png: %d points" % (stem, len(path)))


if __name__ == "__main__":
    main()
