"""The Python module against pipesim: the same run gives the same report
lines and, column by column, the same figures as pipesim's CSV files, to
the bit. Run as: python3 python_module_test.py (PIPESIM, STEMWATCH_PLUGIN,
PIPEMODEL_SOURCE_DIR and WORK_DIR in the environment, the module on
PYTHONPATH)."""

import csv
import json
import math
import os
import shutil
import subprocess
import sys
import unittest

import pandas

import pipemodel

PIPESIM = os.environ["PIPESIM"]
SOURCE = os.environ["PIPEMODEL_SOURCE_DIR"]
WORK = os.environ["WORK_DIR"]
PLANTS = [os.path.join(SOURCE, "tests", "golden", "young-tree.json"), os.path.join(SOURCE, "tests", "golden", "shrub.json")]
PARAMS = os.path.join(SOURCE, "data", "pipemodel.par")
STEPS = 12
SEED = 7


TABLES = ("table", "series", "rings", "cylinders")
# Significant digits of a column's numbers in pipesim's CSV: seventeen in the
# cylinder table, nine elsewhere.
DIGITS = {"cylinders": 17}


def as_printed(value, digits):
    """A module's value as pipesim's CSV prints its cell."""
    if value is None or value is pandas.NA or (isinstance(value, float) and math.isnan(value)):
        return ""
    if isinstance(value, str):
        return value
    if isinstance(value, int):
        return str(value)
    return "%.*g" % (digits, value)


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


class PythonModuleAgainstPipesim(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        args = [PIPESIM, "--quiet", "--steps", str(STEPS), "--seed", str(SEED), "--params", PARAMS]
        for p in PLANTS:
            args += ["--plant", p]
        args += ["--out", os.path.join(WORK, "out"), "--write", ",".join(TABLES)]
        cls.pipesim = subprocess.run(args, capture_output=True, text=True, check=True)
        cls.result = pipemodel.run(plants=PLANTS, params=PARAMS, steps=STEPS, seed=SEED, tables=TABLES)

    def test_report_lines_are_pipesims_stdout(self):
        self.assertEqual(self.result.report, self.pipesim.stdout.splitlines())

    def test_every_cell_formatted_as_the_csv_gives_pipesims_text(self):
        for name in TABLES:
            header, rows = read_csv(os.path.join(WORK, "out", name + ".csv"))
            frame = getattr(self.result, name)
            self.assertEqual(list(frame.columns), header, name)
            self.assertEqual(len(frame), len(rows), name)
            self.assertGreater(len(rows), 0, name)
            for i, column in enumerate(header):
                values = [as_printed(v, DIGITS.get(name, 9)) for v in frame[column].tolist()]
                self.assertSameList(values, [r[i] for r in rows], (name, column))

    def test_columns_have_their_declared_types(self):
        declared = {
            "category": {"plant", "axis_class"},
            "Int64": {"rings", "element_id", "bearer_axis", "bearer_internode_index", "step_appeared", "parent_id"},
            "int64": {"plant_index", "axis", "order", "internode_index", "ring", "age", "step", "living_woody_axes",
                      "shed_woody_axes", "cylinder_id", "branch_id", "branch_order", "position_in_branch"},
        }
        for name in TABLES:
            for column, dtype in getattr(self.result, name).dtypes.items():
                expected = next((d for d, names in declared.items() if column in names), "float64")
                self.assertEqual(str(dtype), expected, (name, column))

    def test_only_the_tables_asked_for_are_made_the_series_by_default(self):
        r = pipemodel.run(plants=PLANTS[:1], params=PARAMS, steps=2)
        self.assertEqual([t for t in TABLES if getattr(r, t) is not None], ["series"])
        r = pipemodel.run(plants=PLANTS[:1], params=PARAMS, steps=2, tables=["rings", "cylinders"])
        self.assertEqual([t for t in TABLES if getattr(r, t) is not None], ["rings", "cylinders"])
        with self.assertRaises(pipemodel.InputError) as raised:
            pipemodel.run(steps=2, tables=["series", "trees"])
        self.assertIn("'trees' is not a table", str(raised.exception))

    def test_plant_names_stay_text_whatever_they_look_like(self):
        with open(PLANTS[0]) as f:
            description = json.loads("".join(line for line in f if not line.lstrip().startswith("//")))
        # Each alone, as a column of one name: what a guess would read as a
        # number, a float or not a number.
        for k, plant_name in enumerate(["007", "1e5", "nan", "\u00b2"]):
            with self.subTest(name=plant_name):
                description["name"] = plant_name
                path = os.path.join(WORK, "named-%d.json" % k)
                with open(path, "w") as f:
                    json.dump(description, f)
                r = pipemodel.run(plants=[path], params=PARAMS, steps=2, tables=["series", "table"])
                for frame in (r.series, r.table):
                    self.assertEqual(set(frame["plant"].tolist()), {plant_name})

    def assertSameList(self, got, expected, what):
        # The first difference only: a diff of thousands of rows takes minutes.
        for row, (g, e) in enumerate(zip(got, expected)):
            if g != e:
                self.fail("%s row %d: the module has %r, pipesim's file %r" % (what, row, g, e))
        self.assertEqual(len(got), len(expected), what)

    def test_a_second_run_in_the_same_interpreter_is_the_same(self):
        again = pipemodel.run(plants=PLANTS, params=PARAMS, steps=STEPS, seed=SEED, tables=TABLES)
        self.assertEqual(again.report, self.result.report)
        for name in TABLES:
            self.assertTrue(getattr(again, name).equals(getattr(self.result, name)), name)
        self.assertEqual(again.warnings, [])

    def test_bad_input_raises_pipesims_message(self):
        # The same message, naming the function's argument where pipesim's
        # names its option.
        missing = os.path.join(WORK, "none.json")
        cases = [(["--plant", missing], dict(plants=[missing]), None),
                 (["--steps", "0"], dict(steps=0), ("--steps ", "steps=")),
                 (["--seed", "-1"], dict(seed=-1), ("--seed ", "seed="))]
        for args, kwargs, renamed in cases:
            with self.subTest(args=args):
                cli = subprocess.run([PIPESIM, "--quiet"] + args, capture_output=True, text=True)
                self.assertEqual(cli.returncode, 2)
                expected = cli.stderr.strip()
                if renamed:
                    expected = expected.replace(*renamed, 1)
                with self.assertRaises(pipemodel.InputError) as raised:
                    pipemodel.run(**kwargs)
                self.assertEqual("pipesim: " + str(raised.exception), expected)

    def test_another_plugin_runs_without_the_pipe_models_tables(self):
        r = pipemodel.run(steps=2, plugin=os.environ["STEMWATCH_PLUGIN"], tables=["series", "rings", "table"])
        self.assertEqual(r.report[1:], ["stemwatch: step %d: added wood volume not recorded (no pipe model on this plant)" % s
                                        for s in (1, 2)])
        self.assertIsNone(r.series)
        self.assertIsNone(r.rings)
        self.assertGreater(len(r.table), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
