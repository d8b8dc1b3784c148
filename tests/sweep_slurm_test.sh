#!/usr/bin/env bash
# A sweep as a Slurm job array on a running cluster (.ci/slurm-cluster
# start gives one): 2 plants x 3 x 3 values over 10 steps, submitted with
# --submit --wait, merged, and its merged tables compared with those of the
# same plan run here one run after the other.
#
#   tests/sweep_slurm_test.sh PIPESIM SOURCE_DIR WORK_DIR
#
# Exit 77 (skipped) when no cluster answers, unless SWEEP_SLURM_REQUIRED=1,
# which makes that a failure. The work folder stays for a failed run.
set -euo pipefail
pipesim=$1
source=$2
work=$3

if ! command -v sbatch >/dev/null || ! sinfo -h >/dev/null 2>&1; then
  echo "no Slurm cluster answers (start one with .ci/slurm-cluster start)"
  [ "${SWEEP_SLURM_REQUIRED:-0}" = 1 ] && exit 1
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/in"
cp "$source/tests/golden/young-tree.json" "$work/in/young-tree.json"
cp "$source/tests/golden/shrub.json" "$work/in/shrub.json"
cat >"$work/in/sweep.json" <<JSON
{
  "plants": ["young-tree.json", "shrub.json"],
  "params": "$source/data/pipemodel.par",
  "axes": [
    { "key": "LeafConductiveCoeff", "values": [0.5, 1, 2] },
    { "key": "minEffectiveRingNumber", "from": 1, "to": 100, "count": 3, "scale": "log" }
  ],
  "steps": 10
}
JSON
cluster="$work/on the cluster"
"$pipesim" sweep plan "$work/in/sweep.json" --out "$cluster" >/dev/null
"$pipesim" sweep plan "$work/in/sweep.json" --out "$work/here" >/dev/null

fail() {
  echo "FAILED: $*"
  for log in "$cluster"/slurm/*.out; do
    [ -s "$log" ] && { echo "----- $log"; tail -n 20 "$log"; }
  done
  exit 1
}

job=$("$pipesim" sweep slurm "$cluster" --submit --wait --max-parallel 4 --runs-per-task 2) || fail "the job array did not succeed"
[[ "$job" =~ ^[0-9]+$ ]] || fail "sweep slurm --submit printed '$job', not a job id"
[ "$(grep -c '^#SBATCH --array=0-8%4$' "$cluster/sweep.sbatch")" = 1 ] || fail "not an array of 9 tasks of 2 runs, 4 at a time"
"$pipesim" sweep merge "$cluster" || fail "merge of the cluster's runs"

"$pipesim" sweep exec "$work/here" || fail "the runs made here"
"$pipesim" sweep merge "$work/here" || fail "merge of the runs made here"
for table in series.csv final.csv; do
  cmp "$cluster/$table" "$work/here/$table" || fail "$table differs from the runs made here"
done
[ "$(wc -l <"$cluster/series.csv")" = 181 ] || fail "series.csv: not 18 runs x 10 steps"
echo "job $job: 18 runs on Slurm, merged figures equal those made here"

# A folder whose name holds a line break and a command: the job script's
# header stays whole (three tasks, each its own log) and nothing runs.
odd="$work/nl"$'\n'"touch INJECTED #"
echo '{"steps": 2, "axes": [{"key": "LeafConductiveCoeff", "values": [1, 2, 3]}]}' >"$work/in/odd.json"
"$pipesim" sweep plan "$work/in/odd.json" --out "$odd" >/dev/null
cluster=$odd
"$pipesim" sweep slurm "$odd" --submit --wait >/dev/null || fail "the job array of the odd folder did not succeed"
for task in 0 1 2; do [ -f "$odd/slurm/task-$task.out" ] || fail "no log of task $task: the #SBATCH lines were ignored"; done
[ ! -e "$odd/INJECTED" ] && [ ! -e "$work/INJECTED" ] || fail "the folder's name ran as a command"
"$pipesim" sweep merge "$odd" || fail "merge of the odd folder's runs"
echo "a folder named with a line break: three tasks, nothing injected"
rm -rf "$work"
