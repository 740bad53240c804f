#!/usr/bin/python3
"""Draws the mix report's picture from the per-bar figures that `mix_report --csv` writes: the
mix's loudness over the bars with the sections marked, and a heat map of each track's loudness
relative to the mix, bar by bar.

Usage: tools/mix_report_plot.py REPORT.csv PICTURE.png [TITLE]
Needs Debian's python3-numpy and python3-matplotlib.
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

# The song's form: first bar of each section, as the composition lays it out.
SECTIONS = [("intro", 1), ("build", 17), ("main", 33), ("breakdown", 49), ("climax", 57),
            ("outro", 73), ("end", 82)]
# Relative levels below this are drawn as silence.
FLOOR_LU = -40.0


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    tracks = [name for name in rows[0].keys()
              if name not in ("bar", "mix_lufs", "peak", "sub20_share", "pump_db")]
    bars = np.array([int(r["bar"]) for r in rows])
    mix = np.array([float(r["mix_lufs"]) for r in rows])
    levels = np.array([[float(r[t]) for r in rows] for t in tracks])
    return bars, mix, tracks, levels


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: mix_report_plot.py REPORT.csv PICTURE.png [TITLE]")
    bars, mix, tracks, levels = read(sys.argv[1])
    title = sys.argv[3] if len(sys.argv) > 3 else "Mix report"

    figure, (curve, heat) = plt.subplots(
        2, 1, figsize=(14, 8.5), sharex=True, gridspec_kw={"height_ratios": [1, 1.5]})
    figure.suptitle(title)

    curve.plot(bars, mix, color="black", marker=".", linewidth=1.2)
    curve.set_ylabel("mix, LUFS per bar")
    curve.set_ylim(max(-45.0, np.nanmin(mix) - 2.0), np.nanmax(mix) + 2.0)
    curve.grid(True, alpha=0.3)
    for i, (name, first) in enumerate(SECTIONS):
        last = SECTIONS[i + 1][1] - 1 if i + 1 < len(SECTIONS) else bars[-1]
        if i % 2 == 0:
            curve.axvspan(first - 0.5, last + 0.5, color="0.92")
        curve.text((first + last) / 2.0, 1.0, name, transform=curve.get_xaxis_transform(),
                   ha="center", va="bottom", fontsize=9)

    shown = np.where(np.isfinite(levels), np.maximum(levels, FLOOR_LU), FLOOR_LU)
    image = heat.imshow(shown, aspect="auto", cmap="magma", vmin=FLOOR_LU, vmax=0.0,
                        extent=(bars[0] - 0.5, bars[-1] + 0.5, len(tracks) - 0.5, -0.5),
                        interpolation="nearest")
    heat.set_yticks(range(len(tracks)))
    heat.set_yticklabels(tracks)
    heat.set_xlabel("bar")
    for _, first in SECTIONS[1:]:
        heat.axvline(first - 0.5, color="white", linewidth=0.8, alpha=0.7)
    colorbar = figure.colorbar(image, ax=[curve, heat], fraction=0.025, pad=0.01)
    colorbar.set_label("track relative to the mix, LU (per bar, ungated)")
    heat.set_xticks(range(1, int(bars[-1]) + 1, 4))

    figure.savefig(sys.argv[2], dpi=100)


if __name__ == "__main__":
    main()
