#!/usr/bin/env bash
# make-pictures.sh [PIPESIM]: remakes the pictures of the README and docs/
# from the built-in plant, 30 steps, the shipped parameters.
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
pipesim=${1:-$docs/../build/bin/pipesim}
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
"$pipesim" --steps 30 --quiet --out "$run/out" --write svg,chart,disc,ply > /dev/null
cp "$run/out/tree.svg" "$docs/young-tree.svg"
cp "$run/out/chart.svg" "$docs/young-tree-growth.svg"
cp "$run/out/disc.svg" "$docs/young-tree-disc.svg"
"$docs/render-ply.py" "$run/out/tree.ply" "$docs/young-tree-3d.png" --size 480
echo "pictures remade in $docs"
