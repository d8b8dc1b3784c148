#!/usr/bin/env bash
# check.sh PIPESIM CASE OUTDIR: runs one golden case and compares its
# outputs byte for byte with expected/. On a mismatch the new outputs stay
# in OUTDIR and the first differing line of each file is shown.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/golden-lib.sh"

if [[ $# -ne 3 ]]; then
  echo "usage: $0 PIPESIM CASE OUTDIR" >&2
  exit 2
fi
pipesim=$(golden_absolute "$1")
case=$2
out=$(golden_absolute "$3")
golden_args "$case" || exit 2

rm -rf "$out"
golden_run "$pipesim" "$case" "$out"
status=$?
if [[ $status -ne 0 ]]; then
  echo "golden $case: pipesim exited with $status; its standard error:"
  cat "$out/stderr" 2>/dev/null
  exit 1
fi

# The first line at which two files differ, from cmp's message: "differ:
# byte B, line L" names it; "EOF on F after byte B, line L" means F holds L
# whole lines and the other file goes on.
first_differing_line() {
  local message
  message=$(cmp "$1" "$2" 2>&1)
  if [[ $message =~ EOF\ on\ .*\ after\ byte\ [0-9]+,\ line\ ([0-9]+) ]]; then
    echo $((BASH_REMATCH[1] + 1))
  elif [[ $message =~ line\ ([0-9]+) ]]; then
    echo "${BASH_REMATCH[1]}"
  else
    echo 1
  fi
}

show_line() {
  local text
  text=$(sed -n "$2{p;q}" "$1")
  if [[ -z $text && $(wc -l < "$1") -lt $2 ]]; then echo "(the file ends before)"; else echo "$text"; fi
}

failed=0
for output in "${GOLDEN_OUTPUTS[@]}"; do
  stored="$GOLDEN_DIR/expected/$case.$output"
  expected=$stored
  if [[ -f $stored.gz ]]; then
    stored=$stored.gz
    expected="$out/expected.$output"
    gzip -dc "$stored" > "$expected" || { failed=1; continue; }
  fi
  if [[ ! -f $expected ]]; then
    echo "golden $case: no expected output $stored"
    failed=1
    continue
  fi
  if ! cmp -s "$expected" "$out/$output"; then
    line=$(first_differing_line "$expected" "$out/$output")
    echo "golden $case: $output differs from ${stored#"$GOLDEN_DIR/"}, first at line $line"
    echo "  expected: $(show_line "$expected" "$line")"
    echo "  got:      $(show_line "$out/$output" "$line")"
    failed=1
  fi
done

if [[ $failed -ne 0 ]]; then
  echo "golden $case: the new outputs are in $out"
  echo "(only if an issue says these results may change: tests/golden/regenerate.sh PIPESIM $case)"
  exit 1
fi
rm -rf "$out"
