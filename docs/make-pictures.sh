#!/usr/bin/env bash
# make-pictures.sh [PIPESIM [DIR]]: remakes the pictures of the README and
# docs/ into DIR (default: docs/), each plant with the shipped parameters
# unless said: the built-in young conifer 30 steps (its side view at 100, and
# its disc at 100 with data/heartwood.par), the open-grown oak 60, four
# conifers of 30 in a plot, coloured by their light, with the plot's light
# map, and the DBH picture of docs/python.md by that page's own example; the
# spacing trial of docs/stands.md.
# PIPESIM defaults to build/bin/pipesim; the Python module is taken from
# beside it (build/python), or from PYTHONPATH when that is set; PYTHON (the
# interpreter the module is built for) defaults to /usr/bin/python3.
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
data="$docs/../data"
pipesim=$(realpath "${1:-$docs/../build/bin/pipesim}")
out=$(mkdir -p "${2:-$docs}" && cd "${2:-$docs}" && pwd)
python=${PYTHON:-/usr/bin/python3}
export PYTHONPATH=${PYTHONPATH:-$(dirname "$pipesim")/../python}
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
"$pipesim" --steps 30 --quiet --out "$run/conifer" --write svg,chart,disc > /dev/null
cp "$run/conifer/tree.svg" "$out/young-conifer.svg"
cp "$run/conifer/chart.svg" "$out/young-conifer-growth.svg"
cp "$run/conifer/disc.svg" "$out/young-conifer-disc.svg"
"$pipesim" --plant "$data/open-grown-oak.json" --steps 60 --quiet --out "$run/oak" --write svg > /dev/null
cp "$run/oak/tree.svg" "$out/open-grown-oak.svg"
"$pipesim" --steps 100 --quiet --out "$run/conifer100" --write svg > /dev/null
cp "$run/conifer100/tree.svg" "$out/young-conifer-100.svg"
# docs/model.md's disc of the conifer at 100 with a sapwood of 30 rings.
"$pipesim" --steps 100 --params "$data/heartwood.par" --quiet --disc "$run/heartwood-disc.svg" > /dev/null
cp "$run/heartwood-disc.svg" "$out/young-conifer-heartwood-disc.svg"
c="$data/young-conifer.json"
"$pipesim" --plot 1000,1000 --plant "$c" --plant "$c" --plant "$c" --plant "$c" --steps 30 --colour light --quiet \
  --out "$run/plot" --write svg,light-map > /dev/null
cp "$run/plot/tree.svg" "$out/stand-light.svg"
cp "$run/plot/light-map.svg" "$out/stand-light-map.svg"
# docs/stands.md's spacing trial: a row of four conifers of 60 years in a
# periodic plot one tree deep (so an endless stand at that spacing), and one
# alone in the open.
conifer="$data/young-conifer.json"
printf 'plant,x,y\n1,125,125\n2,375,125\n3,625,125\n4,875,125\n' > "$run/row-250.csv"
printf 'plant,x,y\n1,300,300\n2,900,300\n3,1500,300\n4,2100,300\n' > "$run/row-600.csv"
"$pipesim" --steps 60 --quiet --plant "$conifer" --plant "$conifer" --plant "$conifer" --plant "$conifer" \
  --plot 1000,250 --stand "$run/row-250.csv" --svg "$run/trial-250.svg" > /dev/null
"$pipesim" --steps 60 --quiet --plant "$conifer" --plant "$conifer" --plant "$conifer" --plant "$conifer" \
  --plot 2400,600 --stand "$run/row-600.csv" --svg "$run/trial-600.svg" > /dev/null
"$pipesim" --steps 60 --quiet --plant "$conifer" --svg "$run/trial-open.svg" > /dev/null
for trial in 250 600 open; do cp "$run/trial-$trial.svg" "$out/stand-trial-$trial.svg"; done
# The python.md block that saves the picture, run as the doc test runs it.
mkdir "$run/dbh"
awk '/^```python$/ { block = ""; inside = 1; next }
     inside && /^```$/ { if (block ~ /young-conifer-dbh\.png/) printf "%s", block; inside = 0; next }
     inside { block = block $0 "\n" }' "$docs/python.md" > "$run/dbh.py"
(cd "$run/dbh" && MPLBACKEND=Agg "$python" "$run/dbh.py" > /dev/null)
cp "$run/dbh/young-conifer-dbh.png" "$out/"
# The viewer page's pictures (docs/viewing.md), in the browser and with the
# code the viewer tests use; the npm packages from the build beside PIPESIM.
# Without chromium they are left out, unless PIPEMODEL_REQUIRE_BROWSER is set.
if command -v chromium > /dev/null; then
  PIPEMODEL_NODE_MODULES=${PIPEMODEL_NODE_MODULES:-$(dirname "$pipesim")/../app/viewer/node_modules} \
    node "$docs/../tests/viewer/pictures.mjs" "$pipesim" "$out"
elif [ -n "${PIPEMODEL_REQUIRE_BROWSER:-}" ]; then
  echo "make-pictures.sh: chromium is not on PATH (Debian: chromium)" >&2
  exit 1
else
  echo "make-pictures.sh: chromium is not on PATH: the viewer pictures are left out" >&2
fi
echo "pictures remade in $out"
