#!/usr/bin/env bash
# Regenerates seeds/<target>/ from the shipped data, the JSON examples of the
# docs and the plant descriptions of the test fixtures, plus a few parameter
# lines of the reader's own cases. The seeds are committed; run this when
# those sources change, then check the diff.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
exec python3 - "$root" "$here/seeds" <<'PY'
import pathlib, re, shutil, sys

root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
targets = ["param_set", "plant_description", "growth_run", "sweep_description", "merge_input"]
for t in targets:
    shutil.rmtree(out / t, ignore_errors=True)
    (out / t).mkdir(parents=True)

def save(target, name, data):
    if isinstance(data, str):
        data = data.encode()
    (out / target / name).write_bytes(data)

# Plant descriptions: the shipped plant, every ```json block of the docs, and
# every raw string of the tests that holds one.
plants = {"young-tree": (root / "tests/golden/young-tree.json").read_text()}
for doc in ["README.md", "docs/plant-description.md"]:
    for i, block in enumerate(re.findall(r"```json\n(.*?)```", (root / doc).read_text(), re.S)):
        plants[f"{pathlib.Path(doc).stem}-{i}"] = block
for source in sorted((root / "tests").glob("*.[ch]*")):
    for i, text in enumerate(re.findall(r'R"\((.*?)\)"', source.read_text(), re.S)):
        if '"classes"' in text:
            plants[f"{source.stem}-{i}"] = text

# Parameter files: the shipped one, and lines the reader treats each its own way.
shipped = (root / "data/pipemodel.par").read_text()
params = {
    "shipped": shipped,
    "threshold": shipped.replace("minEffectiveRingNumber 0", "minEffectiveRingNumber 10")
                        .replace("effectiveRingSlope 1", "effectiveRingSlope 0.5"),
    "bare": "optionBiomass 1\nforkConductiveCoeff 1\nLeafConductiveCoeff 1\nminEffectiveRingNumber 0\n"
            "effectiveRingSlope 1\n",
    "surface-no-eol": "optionBiomass 0\nforkConductiveCoeff 0.5\nLeafConductiveCoeff 2\n"
                      "minEffectiveRingNumber 3  # rings\neffectiveRingSlope 0",
    "numbers": "a 0x1p3\nb -Infinity\nc nan\nd 1e-07\r\ne +4\nf \t 7 \t\ng 1e555\n",
    "texts": "p two words\nq 1,5\nr 1#2\ns 1.5x\n",
    "missing-coefficient": "optionBiomass 1\nforkConductiveCoeff 1\n",
    "no-value": "a 1\n# c\nb\n",
    "twice": "\na 1\nb 2\n\na 3\n",
}
for name, text in params.items():
    save("param_set", name, text)

for name, text in plants.items():
    save("plant_description", name, text)
    save("growth_run", name, text)
# The run with its own parameters: description, NUL, parameter file.
for name in ["shipped", "threshold", "surface-no-eol", "missing-coefficient"]:
    save("growth_run", f"young-tree+{name}", plants["young-tree"] + "\0" + params[name])
save("growth_run", "leaves+numbers", plants["PipesimRun-0"] + "\0" + params["numbers"])

# Sweep descriptions: the docs' JSON blocks and the test's raw strings.
sweeps = {}
for i, block in enumerate(re.findall(r"```json\n(.*?)```", (root / "docs/sweeps.md").read_text(), re.S)):
    sweeps[f"sweeps-{i}"] = block
for i, text in enumerate(re.findall(r'R"\((.*?)\)"', (root / "tests/sweep_description_test.cpp").read_text(), re.S)):
    if text.lstrip().startswith("{"):
        sweeps[f"sweep_description_test-{i}"] = text
for name, text in sweeps.items():
    save("sweep_description", name, text)

# A run's series.csv, its first byte the steps asked (1 + byte % 8): one
# plant, a stand of two with a quoted name, empty cells and inf.
header = ("plant,plant_index,age,stem_length_cm,dbh_cm,h_over_d,wood_volume_m3,added_wood_volume_cm3,"
          "living_woody_axes,shed_woody_axes\n")
def rows(name, index, steps):
    return "".join(f"{name},{index},{a},{80.1 * a},{'' if a < 2 else 0.5 * a},{'' if a < 2 else 'inf'},"
                   f"{2.05e-05 * a},{20.48 * a},{a + 2},0\n" for a in range(1, steps + 1))
save("merge_input", "one-plant", bytes([2]) + (header + rows("young-tree", 1, 3)).encode())
save("merge_input", "stand", bytes([1]) + (header + rows("oak", 1, 2) + rows('"a, b"', 2, 2)).encode())
save("merge_input", "cut", bytes([2]) + (header + rows("oak", 1, 3))[:-7].encode())
PY
