"""Model validation, heartwood: the built-in conifer grown with
data/heartwood.par, whose rings stop conducting after a few decades, is
still an open-grown spruce at 100 years: a sapwood of about 20 to 40 rings
at breast height, as the disc labels the rings the engine counts
conductive, a DBH of 71-111 cm (Lässig's 91 +- 20), H/D at most 80 from 10
years on, and no plausibility warning. Prints every figure it checks; exits
non-zero when one fails.

Environment: PIPESIM (the program), PIPEMODEL_SOURCE_DIR, WORK_DIR."""

import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "model_validation"))
import tree_figures as tf  # noqa: E402
from checks import check, verdict  # noqa: E402

PIPESIM = os.environ["PIPESIM"]
SOURCE = os.environ["PIPEMODEL_SOURCE_DIR"]
WORK = os.environ["WORK_DIR"]
PARAMS = os.path.join(SOURCE, "data", "heartwood.par")
PLANT = os.path.join(SOURCE, "data", "young-conifer.json")
AGES = (20, 60, 100)

# Published figures, not this tree's: a sapwood of a few decades, DBH of
# open-grown spruce at 100, the stability threshold of H/D.
CONDUCTING_AT_100 = (15, 45)
DBH_AT_100 = (71.0, 111.0)
MAX_SLENDERNESS = 80.0


def grow(steps):
    """The conifer grown `steps` years: its series, its disc's conducting
    and total rings at 130 cm, and what pipesim said on standard error."""
    out = os.path.join(WORK, f"heartwood-{steps}")
    os.makedirs(out, exist_ok=True)
    series, disc = os.path.join(out, "series.csv"), os.path.join(out, "disc.svg")
    done = subprocess.run([PIPESIM, "--plant", PLANT, "--params", PARAMS, "--steps", str(steps), "--quiet",
                           "--series", series, "--disc", disc], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"pipesim failed after {steps} steps: {done.stderr}")
    caption = re.search(r"conductive: the youngest (\d+) of (\d+)|no ring counted conductive",
                        open(disc, encoding="utf-8").read())
    if not caption:
        sys.exit(f"{disc}: no caption of the conducting rings")
    conducting, rings = (int(caption.group(1)), int(caption.group(2))) if caption.group(1) else (0, None)
    return tf.read_csv(series), conducting, rings, done.stderr


def main():
    with ThreadPoolExecutor(max_workers=len(AGES)) as pool:
        grown = dict(zip(AGES, pool.map(grow, AGES)))
    by_age = {int(r["age"]): r for r in grown[max(AGES)][0]}
    print("young-conifer with data/heartwood.par:")
    print("  age  height m  DBH cm  H/D  rings at 130 cm  conducting")
    for age in AGES:
        _, conducting, rings, stderr = grown[age]
        r = by_age[age]
        print(f"  {age:3d}  {float(r['stem_length_cm']) / 100:8.1f}  {float(r['dbh_cm']):6.1f}"
              f"  {float(r['h_over_d']):3.0f}  {rings or 0:15d}  {conducting:10d}")
        check("warning" not in stderr, f"a warning at {age}: {stderr.strip()}")
    _, conducting, rings, _ = grown[100]
    lo, hi = CONDUCTING_AT_100
    check(lo <= conducting <= hi and rings is not None and conducting < rings,
          f"{conducting} of {rings} rings conducting at 130 cm at 100, not a sapwood of {lo}-{hi}")
    dbh = float(by_age[100]["dbh_cm"])
    check(DBH_AT_100[0] <= dbh <= DBH_AT_100[1], f"DBH at 100 {dbh:.1f} cm outside {DBH_AT_100[0]:.0f}-{DBH_AT_100[1]:.0f}")
    slender = max((float(r["h_over_d"]), age) for age, r in by_age.items() if age >= 10)
    print(f"  highest H/D from 10 on: {slender[0]:.0f} at {slender[1]}")
    check(slender[0] <= MAX_SLENDERNESS, f"H/D {slender[0]:.0f} at {slender[1]}, above {MAX_SLENDERNESS:.0f}")
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
