"""Model validation, stands: the shipped species in periodic plots against
the same tree grown alone in the open, as a spacing trial reads them
(docs/stands.md): dominant height that hardly depends on spacing, diameters
that do, slender stems and short crowns when close, a size hierarchy, light
falling down the canopy, and dense plots that thin themselves along a
Reineke line. Prints every figure it checks; exits non-zero when one fails.

Environment: PIPESIM (the program), PIPEMODEL_SOURCE_DIR, WORK_DIR."""

import os
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "model_validation"))
from checks import check, verdict  # noqa: E402
import stand_figures as sf  # noqa: E402
import tree_figures as tf  # noqa: E402

PIPESIM = os.environ["PIPESIM"]
SOURCE = os.environ["PIPEMODEL_SOURCE_DIR"]
WORK = os.environ["WORK_DIR"]

# Per species: the trial (trees per side, spacings, years), the dense plot,
# and the bounds checked.
SPECIES = {
    "young-conifer": {
        "file": "young-conifer.json",
        "side": 4, "close": 250, "wide": 600, "years": 60,
        "dense": {"side": 6, "spacing": 150, "years": 80},
        "dominant_within": 0.15, "close_dbh_at_most": 0.75, "close_hd_at_least": 60.0,
        "close_crown_at_most": 0.75, "open_crown_at_least": 0.85, "close_cv_at_least": 0.08,
        "low_over_top_at_most": 0.25, "died_at_least": 0.15, "slope": (-2.4, -1.0),
    },
    # The oak where its figures allow: no H/D of young stand oaks is known,
    # so the close plot's H/D need only pass the open tree's; and a light
    # demanding crown sheds its leaves before they stand in deep shade, so
    # the light of its lowest leaves is not bounded. The dense plot grows
    # to 60, the age the oak was tuned for.
    "open-grown-oak": {
        "file": "open-grown-oak.json",
        "side": 4, "close": 250, "wide": 600, "years": 60,
        "dense": {"side": 6, "spacing": 150, "years": 60},
        "dominant_within": 0.15, "close_dbh_at_most": 0.75, "close_hd_at_least": None,
        "close_crown_at_most": 0.75, "open_crown_at_least": 0.85, "close_cv_at_least": 0.08,
        "low_over_top_at_most": None, "died_at_least": 0.15, "slope": (-2.4, -1.0),
    },
}

def row(label, f):
    print(f"  {label:14s} {f['living']:3d}/{f['trees']:<3d} {f['dominant_m']:7.1f} {f['mean_height_m']:7.1f}"
          f" {f['mean_dbh_cm']:7.1f} {100 * f['dbh_cv']:5.1f} {f['mean_hd']:5.0f} {f['crown_ratio']:6.2f}"
          f" {f['lai']:5.1f} {f['low_light']:6.3f} {f['top_light']:6.3f}")


def species(name, spec):
    plant = os.path.join(SOURCE, "data", spec["file"])
    kinds = tf.plant_kinds(plant)
    years = spec["years"]
    print(f"{name}, {years} years ({spec['side'] ** 2} trees a plot):")
    print("  plot           living dominant mean h  mean d  CV %   H/D  crown   LAI  low l  top l")
    d = spec["dense"]
    # The four plots grow side by side, each a pipesim of its own.
    with ThreadPoolExecutor(4) as pool:
        runs = [pool.submit(sf.grow, PIPESIM, plant, WORK, f"{name}-open", years),
                pool.submit(sf.grow, PIPESIM, plant, WORK, f"{name}-{spec['close']}", years, spec["side"], spec["close"]),
                pool.submit(sf.grow, PIPESIM, plant, WORK, f"{name}-{spec['wide']}", years, spec["side"], spec["wide"]),
                pool.submit(sf.grow, PIPESIM, plant, WORK, f"{name}-dense", d["years"], d["side"], d["spacing"])]
        alone, close, wide = (sf.figures(*r.result(), kinds) for r in runs[:3])
        series, stand, table = runs[3].result()
    row("open", alone)
    row(f"{spec['close']} cm", close)
    row(f"{spec['wide']} cm", wide)
    print(f"  against the open tree: dominant height {close['dominant_m'] / alone['dominant_m']:.3f} and "
          f"{wide['dominant_m'] / alone['dominant_m']:.3f} x, mean DBH {close['mean_dbh_cm'] / alone['mean_dbh_cm']:.2f} "
          f"and {wide['mean_dbh_cm'] / alone['mean_dbh_cm']:.2f} x (at {spec['close']} and {spec['wide']} cm)")
    for label, f in ((f"{spec['close']} cm", close), (f"{spec['wide']} cm", wide)):
        off = abs(f["dominant_m"] / alone["dominant_m"] - 1)
        check(off <= spec["dominant_within"],
              f"{name}: dominant height at {label} {f['dominant_m']:.1f} m, {100 * off:.0f} % off the open tree's "
              f"{alone['dominant_m']:.1f} m (at most {100 * spec['dominant_within']:.0f} %)")
    ratio = close["mean_dbh_cm"] / alone["mean_dbh_cm"]
    check(ratio <= spec["close_dbh_at_most"],
          f"{name}: mean DBH at {spec['close']} cm {ratio:.2f} x the open tree's, above {spec['close_dbh_at_most']}")
    check(close["mean_dbh_cm"] < wide["mean_dbh_cm"] < alone["mean_dbh_cm"],
          f"{name}: mean DBH at {spec['wide']} cm {wide['mean_dbh_cm']:.1f} not between {close['mean_dbh_cm']:.1f} "
          f"and {alone['mean_dbh_cm']:.1f}")
    hd = spec["close_hd_at_least"] or alone["mean_hd"]
    check(close["mean_hd"] >= hd, f"{name}: mean H/D at {spec['close']} cm {close['mean_hd']:.1f}, below {hd:.1f}")
    check(close["crown_ratio"] <= spec["close_crown_at_most"],
          f"{name}: crown ratio at {spec['close']} cm {close['crown_ratio']:.2f}, above {spec['close_crown_at_most']}")
    check(alone["crown_ratio"] >= spec["open_crown_at_least"],
          f"{name}: the open tree's crown ratio {alone['crown_ratio']:.2f}, below {spec['open_crown_at_least']}")
    check(close["dbh_cv"] >= spec["close_cv_at_least"],
          f"{name}: DBH CV at {spec['close']} cm {100 * close['dbh_cv']:.1f} %, below {100 * spec['close_cv_at_least']:.0f} %")
    low = close["low_light"] / close["top_light"]
    print(f"  leaves at {spec['close']} cm: the lowest tenth's light {low:.3f} x the top tenth's")
    check(spec["low_over_top_at_most"] is None or low <= spec["low_over_top_at_most"],
          f"{name}: the lowest tenth of the leaves at {spec['close']} cm get {low:.2f} x the top tenth's light, "
          f"above {spec['low_over_top_at_most']}")

    died, slope, points = sf.self_thinning(stand)
    lo, hi = spec["slope"]
    shown = "none" if slope is None else f"{slope:.2f}"
    print(f"  dense, {d['side'] ** 2} trees at {d['spacing']} cm, {d['years']} years: {100 * died:.0f} % died; "
          f"ln N against ln Dq over the {points} steps with deaths: slope {shown}")
    check(died >= spec["died_at_least"], f"{name}: {100 * died:.0f} % of the dense plot died, under {100 * spec['died_at_least']:.0f} %")
    check(slope is not None and lo <= slope <= hi, f"{name}: self-thinning slope {shown} outside {lo} to {hi}")


def main():
    for name, spec in SPECIES.items():
        species(name, spec)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
