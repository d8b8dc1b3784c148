#!/usr/bin/env bash
# What the batch layer costs. A sweep of RUNS runs of the young tree
# (tests/golden/young-tree.json) over 10 steps (one value of LeafConductiveCoeff each) runs under
# GNU parallel with --jobs = the cores; its wall time is set against the sum
# of the runs' own wall times (each run's status file records it) divided by
# the cores. Then MERGE_RUNS such runs are merged, and the merge timed.
#
#   bench/sweep_overhead.sh [PIPESIM] [RUNS] [MERGE_RUNS]
#
# Defaults: build/bin/pipesim, 1000, 10000. Works in a temporary folder.
set -euo pipefail
pipesim=$(realpath "${1:-build/bin/pipesim}")
runs=${2:-1000}
merge_runs=${3:-10000}
plant=$(realpath "$(dirname "$0")/../tests/golden/young-tree.json")
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

sweep() {  # sweep NAME COUNT
  echo "{\"plants\": [\"$plant\"], \"axes\": [{\"key\": \"LeafConductiveCoeff\", \"from\": 0.5, \"to\": 2, \"count\": $2}], \"steps\": 10}" >"$work/$1.json"
  "$pipesim" sweep plan "$work/$1.json" --out "$work/$1" --max-runs "$2" >/dev/null
}

sweep overhead "$runs"
start=$(now)
"$pipesim" sweep run "$work/overhead" --jobs "$cores" 2>/dev/null
end=$(now)
own=$(awk 'FNR == 2 { s += $1 } END { printf "%.3f", s }' "$work"/overhead/runs/*/status)
awk -v wall="$(echo "$end - $start" | bc)" -v own="$own" -v cores="$cores" -v runs="$runs" 'BEGIN {
  ideal = own / cores
  printf "%d runs, --jobs %d: sweep %.2f s; runs %.2f s in all, / %d cores = %.2f s; ratio %.2f\n",
         runs, cores, wall, own, cores, ideal, wall / ideal
}'

sweep merge "$merge_runs"
"$pipesim" sweep run "$work/merge" --jobs "$cores" 2>/dev/null
start=$(now)
"$pipesim" sweep merge "$work/merge" 2>/dev/null
end=$(now)
printf "merge of %d runs: %.2f s (%s rows)\n" "$merge_runs" "$(echo "$end - $start" | bc)" \
       "$(($(wc -l <"$work/merge/series.csv") - 1))"
