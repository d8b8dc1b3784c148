#!/usr/bin/env bash
# A stand's cost per plant against one plant's: P copies of a description
# (default the shipped oak, and the same oak with its light blocks taken
# out, so that the growth is timed without the light model) grown STEPS
# steps, against the first plant of the stand grown alone, in interleaved
# /usr/bin/time runs: each round times the lone plant 4 times, the stand
# once, the lone plant 4 times again. A second PIPESIM, when given, is timed
# the same way in the same rounds (a build before a change). The stand's
# plants each draw from their own stream, so they are not the lone plant's
# clones: the stand's mean living woody axes per step, over the lone
# plant's, is printed as the stand's work per plant (the series).
#
#   bench/stand_per_plant.sh [PIPESIM [PIPESIM_BEFORE]]
#
# Environment: PLANTS (default 100), STEPS (60), ROUNDS (2), PLANT (the
# description, default data/open-grown-oak.json). Works in a temporary
# folder; prints one line per run and a summary per build and plant.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
builds=("$(realpath "${1:-$here/../build/bin/pipesim}")")
[ $# -ge 2 ] && builds+=("$(realpath "$2")")
plants=${PLANTS:-100}
steps=${STEPS:-60}
rounds=${ROUNDS:-2}
plant=$(realpath "${PLANT:-$here/../data/open-grown-oak.json}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The description without its light blocks: no light model runs.
python3 - "$plant" "$work/without-light.json" <<'PY'
import json, sys
text = "\n".join(l for l in open(sys.argv[1]) if not l.lstrip().startswith("//"))
d = json.loads(text)
for c in d["classes"]:
    c.pop("light", None)
json.dump(d, open(sys.argv[2], "w"), indent=1)
PY
cp "$plant" "$work/with-light.json"

timed() {  # timed LOG PIPESIM ARGS...: wall and user seconds, peak KB appended to LOG
  local log=$1
  shift
  /usr/bin/time -o "$work/t" -f "%e %U %M" "$@" > /dev/null
  cat "$work/t" >> "$log"
  echo "$(basename "$log" .log): $(cat "$work/t")"
}

for kind in with-light without-light; do
  d="$work/$kind.json"
  stand=()
  for _ in $(seq "$plants"); do stand+=(--plant "$d"); done
  for round in $(seq "$rounds"); do
    for b in "${!builds[@]}"; do
      p=${builds[$b]}
      for _ in 1 2 3 4; do timed "$work/$kind-$b-one.log" "$p" --quiet --plant "$d" --steps "$steps"; done
      timed "$work/$kind-$b-stand.log" "$p" --quiet "${stand[@]}" --steps "$steps"
      for _ in 1 2 3 4; do timed "$work/$kind-$b-one.log" "$p" --quiet --plant "$d" --steps "$steps"; done
    done
  done
  # The work: living woody axes summed over the steps, per plant.
  "${builds[0]}" --quiet --plant "$d" --steps "$steps" --series "$work/one.csv" > /dev/null
  "${builds[0]}" --quiet "${stand[@]}" --steps "$steps" --series "$work/stand.csv" > /dev/null
  work_ratio=$(awk -F, -v p="$plants" 'FNR == 1 { for (i = 1; i <= NF; ++i) if ($i == "living_woody_axes") c = i; next }
    FILENAME ~ /one.csv/ { one += $c; next } { stand += $c } END { printf "%.3f", stand / p / one }' "$work/one.csv" "$work/stand.csv")
  for b in "${!builds[@]}"; do
    python3 - "$work/$kind-$b-one.log" "$work/$kind-$b-stand.log" "$plants" "$kind" "${builds[$b]}" "$work_ratio" <<'PY'
import statistics, sys
one = [list(map(float, l.split())) for l in open(sys.argv[1])]
stand = [list(map(float, l.split())) for l in open(sys.argv[2])]
n = int(sys.argv[3])
wall = statistics.median(r[0] for r in one)
user = statistics.median(r[1] for r in one)
print(f"{sys.argv[4]}, {sys.argv[5]}: one plant wall {wall:.2f} s, user {user:.2f} s (median of {len(one)}); "
      f"{n} plants wall {', '.join(f'{r[0]:.1f}' for r in stand)} s, user {', '.join(f'{r[1]:.1f}' for r in stand)} s, "
      f"peak {', '.join(f'{r[2] / 1024:.0f}' for r in stand)} MB")
work = float(sys.argv[6])
print(f"  per plant over one alone: wall {', '.join(f'{r[0] / n / wall:.3f}' for r in stand)}; "
      f"user {', '.join(f'{r[1] / n / user:.3f}' for r in stand)}; "
      f"the stand's work per plant {work:.3f}, user per work {', '.join(f'{r[1] / n / user / work:.3f}' for r in stand)}")
PY
  done
done
