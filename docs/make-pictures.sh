#!/usr/bin/env bash
# make-pictures.sh [PIPESIM]: remakes the pictures of the README and docs/,
# each plant with the shipped parameters: the built-in young conifer and the
# young tree 30 steps, the open-grown oak 60.
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
data="$docs/../data"
pipesim=${1:-$docs/../build/bin/pipesim}
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
"$pipesim" --steps 30 --quiet --out "$run/conifer" --write svg,chart > /dev/null
cp "$run/conifer/tree.svg" "$docs/young-conifer.svg"
cp "$run/conifer/chart.svg" "$docs/young-conifer-growth.svg"
"$pipesim" --plant "$data/open-grown-oak.json" --steps 60 --quiet --out "$run/oak" --write svg > /dev/null
cp "$run/oak/tree.svg" "$docs/open-grown-oak.svg"
"$pipesim" --plant "$data/young-tree.json" --steps 30 --quiet --out "$run/tree" --write svg,chart,disc,ply > /dev/null
cp "$run/tree/tree.svg" "$docs/young-tree.svg"
cp "$run/tree/chart.svg" "$docs/young-tree-growth.svg"
cp "$run/tree/disc.svg" "$docs/young-tree-disc.svg"
"$docs/render-ply.py" "$run/tree/tree.ply" "$docs/young-tree-3d.png" --size 480
echo "pictures remade in $docs"
