# shellcheck shell=bash disable=SC2034  # the constants are read by the sourcing scripts
# Sourced by check.sh and regenerate.sh: the case table and how a case runs.

GOLDEN_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# What a run leaves in its output directory and is compared, besides stderr.
GOLDEN_OUTPUTS=(stdout table.csv series.csv)
# An expected output larger than this is stored gzip-compressed.
GOLDEN_COMPRESS_ABOVE=1000000

# The case names of the table, one a line.
golden_cases() {
  local name rest
  while read -r name rest; do
    [[ -z $name || $name == \#* ]] && continue
    echo "$name"
  done < "$GOLDEN_DIR/cases"
}

# golden_args CASE: sets GOLDEN_ARGS to the case's pipesim arguments.
golden_args() {
  local name rest
  while read -r name rest; do
    [[ -z $name || $name == \#* ]] && continue
    if [[ $name == "$1" ]]; then
      read -r -a GOLDEN_ARGS <<< "$rest"
      return 0
    fi
  done < "$GOLDEN_DIR/cases"
  echo "golden: $GOLDEN_DIR/cases has no case '$1'" >&2
  return 2
}

# golden_run PIPESIM CASE OUTDIR: runs the case from GOLDEN_DIR, leaving
# stdout, stderr, table.csv and series.csv in OUTDIR (absolute, created).
# Returns pipesim's exit status.
golden_run() {
  local pipesim=$1 case=$2 out=$3 status
  golden_args "$case" || return
  mkdir -p "$out" || return
  (cd "$GOLDEN_DIR" &&
    "$pipesim" "${GOLDEN_ARGS[@]}" --quiet --table "$out/table.csv" --series "$out/series.csv" \
      > "$out/stdout" 2> "$out/stderr")
  status=$?
  [[ $status -eq 0 ]] || return $status
  golden_table_columns "$out/table.csv"
}

# The table is kept without its last GOLDEN_TABLE_UNKEPT columns, the
# coordinates: the host's placement, checked by the export tests, and the
# bulk of the stored tables once compressed.
GOLDEN_TABLE_UNKEPT=6
golden_table_columns() {
  awk -F, -v OFS=, -v n="$GOLDEN_TABLE_UNKEPT" '{ NF -= n; print }' "$1" > "$1.kept" && mv "$1.kept" "$1"
}

# An absolute form of a path, for use after a cd.
golden_absolute() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
  esac
}
