#!/usr/bin/env bash
# doc_pictures_test.sh PIPESIM ROOT WORK: every picture README.md and
# docs/*.md show is one docs/make-pictures.sh makes, and the committed file
# is what it makes, byte for byte. What it made stays in WORK/made.
set -euo pipefail
pipesim=$1
root=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
PYTHON=${PYTHON:-/usr/bin/python3} "$root/docs/make-pictures.sh" "$pipesim" "$work/made" > /dev/null
failed=0
shown=$(cd "$root" && { grep -oE '\]\(docs/[^)]+\.(svg|png)\)' README.md | sed 's/^](docs\///; s/)$//'
                        grep -ohE '\]\([^)/]+\.(svg|png)\)' docs/*.md | sed 's/^](//; s/)$//'; } | sort -u)
# The viewer's pictures need chromium (make-pictures.sh says so).
if ! command -v chromium > /dev/null && [ -z "${PIPEMODEL_REQUIRE_BROWSER:-}" ]; then
  echo "chromium is not on PATH: the viewer pictures are not checked"
  shown=$(echo "$shown" | grep -v '^viewer-' || true)
fi
for picture in $shown; do
  if [ ! -e "$work/made/$picture" ]; then
    echo "docs/$picture is shown in the docs but docs/make-pictures.sh does not make it"
    failed=1
  fi
done
for made in "$work"/made/*; do
  picture=$(basename "$made")
  if ! cmp -s "$made" "$root/docs/$picture"; then
    echo "docs/$picture is not what docs/make-pictures.sh makes ($made): run docs/make-pictures.sh and commit"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "$(echo "$shown" | wc -w) pictures shown, each as docs/make-pictures.sh makes it"
exit "$failed"
