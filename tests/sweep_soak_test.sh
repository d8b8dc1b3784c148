#!/usr/bin/env bash
# A sweep killed at random points and resumed merges to the very tables of
# a sweep never stopped. Each round starts `sweep run`, waits a random while
# and kills one process of its tree at random with SIGKILL (sweep run
# itself, GNU parallel, a job, its shell or a pipesim), lets the rest end,
# and goes again; once the kills are done, `sweep run` until it completes,
# then merge and compare byte for byte.
#
#   tests/sweep_soak_test.sh PIPESIM SOURCE_DIR WORK_DIR [KILLS]
#
# KILLS defaults to 20; CI runs a few. The work folder stays for a failed run.
set -euo pipefail
pipesim=$1
source=$2
work=$3
kills=${4:-20}

rm -rf "$work"
mkdir -p "$work"
cat >"$work/sweep.json" <<JSON
{
  "plants": ["$source/tests/golden/shrub.json", "$source/tests/golden/young-tree.json"],
  "params": "$source/data/pipemodel.par",
  "seeds": [1, 2],
  "axes": [ { "key": "LeafConductiveCoeff", "values": [0.5, 1, 2] } ],
  "steps": 25
}
JSON
"$pipesim" sweep plan "$work/sweep.json" --out "$work/reference" >/dev/null
"$pipesim" sweep plan "$work/sweep.json" --out "$work/soaked" >/dev/null
"$pipesim" sweep run "$work/reference" --jobs 3 2>"$work/reference.log"
"$pipesim" sweep merge "$work/reference" 2>>"$work/reference.log"

# Every process below $1, and $1.
tree() {
  local all
  all=$(ps -e -o pid=,ppid=)
  awk -v root="$1" '
    { parent[$1] = $2; pids[NR] = $1 }
    END {
      keep[root] = 1; print root
      for (changed = 1; changed;) {
        changed = 0
        for (i in pids) { p = pids[i]; if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; print p; changed = 1 } }
      }
    }' <<<"$all"
}

# `sweep run` once the jobs of an earlier one that are still at work have
# ended (--wait); its exit code.
run_sweep() {
  local code=0
  "$pipesim" sweep run "$work/soaked" --jobs 3 --wait 2>>"$work/soaked.log" || code=$?
  return "$code"
}

killed=0
while [ "$killed" -lt "$kills" ]; do
  # Wait for jobs of an earlier round that outlived their sweep run.
  "$pipesim" sweep merge "$work/soaked" --wait >/dev/null 2>"$work/probe.log" || true
  [ -e "$work/soaked/final.csv" ] && { rm -f "$work/soaked/series.csv" "$work/soaked/final.csv"; rm -f "$work/soaked"/runs/*/status; }
  "$pipesim" sweep run "$work/soaked" --jobs 3 2>>"$work/soaked.log" &
  top=$!
  sleep "0.$(( RANDOM % 9 + 1 ))"
  mapfile -t procs < <(tree "$top")
  victim=${procs[$(( RANDOM % ${#procs[@]} ))]}
  what=$(ps -o args= -p "$victim" 2>/dev/null | cut -c1-60 || true)
  if kill -9 "$victim" 2>/dev/null; then
    killed=$((killed + 1))
    echo "kill $killed: $victim ${what:-?}" >>"$work/kills.log"
  fi
  wait "$top" 2>/dev/null || true
done

run_sweep
"$pipesim" sweep merge "$work/soaked" 2>>"$work/soaked.log"
for table in series.csv final.csv; do
  if ! cmp -s "$work/reference/$table" "$work/soaked/$table"; then
    echo "after $kills kills, $table differs from the sweep never stopped (see $work)" >&2
    exit 1
  fi
done
echo "sweep_soak_test: $kills kills, merged tables identical; killed:"
awk '{ $1 = ""; $2 = ""; $3 = ""; sub(/^ +/, ""); n_ = split($0, w, " "); sub(/.*\//, "", w[1]); k = w[1] " " w[2] " " w[3]; n[k]++ }
     END { for (k in n) printf "  %d x %s\n", n[k], k }' "$work/kills.log" | sort -rn
rm -rf "$work"
