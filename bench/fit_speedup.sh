#!/usr/bin/env bash
# The fit's parallel speed-up and the evaluations it needs. Observations of
# the oak (data/open-grown-oak.json, STEPS steps) grown with known values of
# three keys (LeafConductiveCoeff 1.6, the stem's length law's final value
# 6.5, its limbs' probability 0.8), averaged over three seeds, are fitted
# from 4 starts of BUDGET evaluations each; side by side with the fit, the
# same number of single runs (evaluations x seeds) one after the other, A/B
# pair by pair with the whole-command timer TIMER. Then the fit again with a
# budget it does not reach, for the evaluations each start takes to stop by
# the tolerance.
#
#   bench/fit_speedup.sh [PIPESIM] [TIMER] [STEPS] [BUDGET]
#
# Defaults: build/bin/pipesim, the timer on PATH, 20, 15. Works in a
# temporary folder.
set -euo pipefail
pipesim=$(realpath "${1:-build/bin/pipesim}")
timer=${2:?name the whole-command timer (its -n RUNS --vs B -- A form)}
steps=${3:-20}
budget=${4:-15}
oak=$(realpath "$(dirname "$0")/../data/open-grown-oak.json")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for seed in 1 2 3; do
  "$pipesim" --plant "$oak" --steps "$steps" --seed "$seed" --quiet --set LeafConductiveCoeff=1.6 \
             --set-plant /classes/0/length/final=6.5 --set-plant /classes/0/branches/0/probability=0.8 \
             --series "truth-$seed.csv" > /dev/null
done
python3 - "$steps" <<'PY'
import csv, sys
steps = int(sys.argv[1])
runs = [list(csv.DictReader(open("truth-%d.csv" % s))) for s in (1, 2, 3)]
with open("obs.csv", "w") as out:
    out.write("plant,age,height_cm,dbh_cm,wood_volume_m3\n")
    for i, r in enumerate(runs[0]):
        age = int(float(r["age"]))
        if age % 5 == 0:
            mean = lambda c: sum(float(x[i][c] or 0) for x in runs) / 3
            out.write("%s,%d,%r,%r,%r\n" % (r["plant"], age, mean("stem_length_cm"), mean("dbh_cm"), mean("wood_volume_m3")))
PY
describe() {  # describe FILE BUDGET TOLERANCE
  cat > "$1" <<JSON
{"plants": ["$oak"], "observations": "obs.csv", "steps": $steps, "seeds": [1, 2, 3],
 "fit": [{"key": "LeafConductiveCoeff", "min": 0.2, "max": 8, "scale": "log"},
         {"key": "/classes/0/length/final", "min": 2, "max": 15},
         {"key": "/classes/0/branches/0/probability", "min": 0.3, "max": 1}],
 "optimizer": {"method": "bobyqa", "starts": 4, "maxEvaluations": $2, "tolerance": $3}}
JSON
}
describe fit.json "$budget" 1e-12
"$pipesim" fit fit.json --out probe --quiet
evaluations=$(python3 -c 'import json; print(json.load(open("probe/fit.json"))["evaluations"])')
runs=$((evaluations * 3))
cat > sequential.sh <<SH
for i in \$(seq $((runs / 3))); do for seed in 1 2 3; do
  "$pipesim" --plant "$oak" --steps $steps --seed \$seed --quiet --set LeafConductiveCoeff=1.6 \
             --set-plant /classes/0/length/final=6.5 --set-plant /classes/0/branches/0/probability=0.8 > /dev/null
done; done
SH
echo "fit: $evaluations evaluations of 3 seeds ($runs runs of $steps steps) on $(nproc) cores, against $runs single runs in turn"
"$timer" -n 3 --timeout 900 --vs "sh $work/sequential.sh" -- sh -c "rm -rf $work/timed && $pipesim fit $work/fit.json --out $work/timed --quiet"

describe converge.json 400 1e-4
"$pipesim" fit converge.json --out converged --quiet
python3 - <<'PY'
import json
j = json.load(open("converged/fit.json"))
print("to converge:", j["evaluations"], "evaluations;", "; ".join("start %d: %d, %s" % (s["start"], s["evaluations"], s["stopped"]) for s in j["starts"]))
print("best:", j["best"], "objective", j["objective"])
PY
