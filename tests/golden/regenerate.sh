#!/usr/bin/env bash
# regenerate.sh PIPESIM [CASE...]: rewrites the expected outputs of the
# golden cases (all when none is named) from the runs of PIPESIM.
#
# Use it ONLY for a change whose issue says that results may change. Any
# other change must leave every golden run as it is, to the byte. Build
# PIPESIM from the code the goldens should describe, and look at the diff
# of expected/ before it goes in.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/golden-lib.sh"

if [[ $# -lt 1 ]]; then
  echo "usage: $0 PIPESIM [CASE...]" >&2
  exit 2
fi
pipesim=$(golden_absolute "$1")
shift
if [[ $# -eq 0 ]]; then
  mapfile -t cases < <(golden_cases)
else
  cases=("$@")
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for case in "${cases[@]}"; do
  if ! golden_run "$pipesim" "$case" "$scratch/$case"; then
    echo "regenerate: $case: pipesim failed:" >&2
    cat "$scratch/$case/stderr" >&2
    exit 1
  fi
  for output in "${GOLDEN_OUTPUTS[@]}"; do
    file="$scratch/$case/$output"
    target="$GOLDEN_DIR/expected/$case.$output"
    rm -f "$target" "$target.gz"
    if [[ $(wc -c < "$file") -gt $GOLDEN_COMPRESS_ABOVE ]]; then
      # -n: no name or time stamp, so the same output gives the same file.
      gzip -9n < "$file" > "$target.gz"
    else
      cp "$file" "$target"
    fi
  done
  echo "regenerate: $case"
done
