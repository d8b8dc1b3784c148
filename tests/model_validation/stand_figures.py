"""What a forester reads off a spacing trial: pipesim's series, stand table
and internode table of one plot, turned into the figures the stand checks
of the model-validation suite print and check."""

import math
import os
import statistics
import subprocess
import sys

import tree_figures as tf


def square_plot(trees_per_side, spacing_cm):
    """A square periodic plot of trees_per_side^2 trees at spacing_cm: its
    size, and each tree's place in the middle of its cell."""
    side = trees_per_side * spacing_cm
    places = [(spacing_cm * (i + 0.5), spacing_cm * (j + 0.5)) for j in range(trees_per_side) for i in range(trees_per_side)]
    return side, places


def grow(pipesim, plant, work, name, steps, trees_per_side=None, spacing_cm=None, seed=None):
    """Grows the plot (or, without a spacing, the tree alone in the open)
    into work/name; returns its series, stand table and internode table."""
    out = os.path.join(work, name)
    os.makedirs(out, exist_ok=True)
    args = [pipesim, "--steps", str(steps), "--quiet", "--series", os.path.join(out, "series.csv"),
            "--stand-table", os.path.join(out, "stand.csv"), "--table", os.path.join(out, "table.csv")]
    if seed is not None:
        args += ["--seed", str(seed)]
    if spacing_cm is None:
        args += ["--plant", plant]
    else:
        side, places = square_plot(trees_per_side, spacing_cm)
        stand = os.path.join(out, "stand-places.csv")
        with open(stand, "w", encoding="utf-8") as f:
            f.write("plant,x,y\n")
            for k, (x, y) in enumerate(places):
                f.write(f"{k + 1},{x},{y}\n")
        for _ in places:
            args += ["--plant", plant]
        args += ["--plot", f"{side},{side}", "--stand", stand]
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{name}: pipesim failed: {done.stderr}")
    return (tf.read_csv(os.path.join(out, "series.csv")), tf.read_csv(os.path.join(out, "stand.csv")),
            tf.read_csv(os.path.join(out, "table.csv")))


def figures(series, stand, table, kinds):
    """The plot's figures at its last step."""
    last = max(int(r["age"]) for r in series)
    now = [r for r in series if int(r["age"]) == last]
    living = [r for r in now if r["alive"] == "1"]
    dbh = [float(r["dbh_cm"]) for r in living if r["dbh_cm"]]
    height = [float(r["stem_length_cm"]) for r in living]
    hd = [float(r["h_over_d"]) for r in living if r["h_over_d"]]
    crown = [(float(r["stem_length_cm"]) - float(r["crown_base_cm"])) / float(r["stem_length_cm"])
             for r in living if r["crown_base_cm"]]
    end = stand[-1]
    # Leaves by height: the light of the lowest tenth against the top tenth.
    leaves = sorted(((float(r["end_z_cm"]), float(r["light"])) for r in table
                     if kinds[r["axis_class"]] == "leaf" and r.get("light")), key=lambda z: z[0])
    tenth = max(1, len(leaves) // 10)
    low = statistics.mean(l for _, l in leaves[:tenth]) if leaves else float("nan")
    top = statistics.mean(l for _, l in leaves[-tenth:]) if leaves else float("nan")
    return {
        "trees": len(now),
        "living": len(living),
        "dominant_m": float(end["dominant_height_m"]) if end["dominant_height_m"] else max(height) / 100.0,
        "mean_height_m": statistics.mean(height) / 100.0,
        "mean_dbh_cm": statistics.mean(dbh),
        "dbh_cv": statistics.pstdev(dbh) / statistics.mean(dbh) if len(dbh) > 1 else 0.0,
        "mean_hd": statistics.mean(hd),
        "crown_ratio": statistics.mean(crown) if crown else 0.0,
        "low_light": low,
        "top_light": top,
        "lai": float(end["lai"]) if end["lai"] else float("nan"),
    }


def self_thinning(stand):
    """Mortality and the self-thinning line: the share of the plot's trees
    that died, and the least-squares slope of ln N against ln Dq over the
    steps in which trees died (None with fewer than three such steps)."""
    first = int(stand[0]["living_stems"]) + int(stand[0]["dead_stems"])
    died = int(stand[-1]["dead_stems"]) / first
    points = []
    for before, now in zip(stand, stand[1:]):
        if int(now["dead_stems"]) > int(before["dead_stems"]) and now["qmd_cm"]:
            points.append((math.log(float(now["qmd_cm"])), math.log(float(now["stems_per_ha"]))))
    if len(points) < 3:
        return died, None, len(points)
    mx = statistics.mean(x for x, _ in points)
    my = statistics.mean(y for _, y in points)
    sxx = sum((x - mx) ** 2 for x, _ in points)
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx if sxx > 0 else None
    return died, slope, len(points)
