"""The Python module against pipesim: the same run gives the same report
lines and, column by column, the same figures as pipesim's CSV files, to
the bit. Run as: python3 python_module_test.py (PIPESIM, STEMWATCH_PLUGIN,
PIPEMODEL_SOURCE_DIR and WORK_DIR in the environment, the module on
PYTHONPATH)."""

import csv
import math
import os
import shutil
import struct
import subprocess
import sys
import unittest

import pipemodel

PIPESIM = os.environ["PIPESIM"]
SOURCE = os.environ["PIPEMODEL_SOURCE_DIR"]
WORK = os.environ["WORK_DIR"]
PLANTS = [os.path.join(SOURCE, "data", "young-tree.json"), os.path.join(SOURCE, "tests", "golden", "shrub.json")]
PARAMS = os.path.join(SOURCE, "data", "pipemodel.par")
STEPS = 12
SEED = 7


def bits(value):
    """A cell as pipesim's file gives it, or a module's value, as exact bits."""
    if isinstance(value, str):
        value = float(value) if value else math.nan
    value = float(value)
    return "nan" if math.isnan(value) else struct.pack("<d", value).hex()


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
        args += ["--out", os.path.join(WORK, "out"), "--write", "table,series,rings"]
        cls.pipesim = subprocess.run(args, capture_output=True, text=True, check=True)
        cls.result = pipemodel.run(plants=PLANTS, params=PARAMS, steps=STEPS, seed=SEED)

    def test_report_lines_are_pipesims_stdout(self):
        self.assertEqual(self.result.report, self.pipesim.stdout.splitlines())

    def test_every_column_equals_pipesims_csv_to_the_bit(self):
        for name in ("table", "series", "rings"):
            header, rows = read_csv(os.path.join(WORK, "out", name + ".csv"))
            frame = getattr(self.result, name)
            self.assertEqual(list(frame.columns), header, name)
            self.assertEqual(len(frame), len(rows), name)
            self.assertGreater(len(rows), 0, name)
            for i, column in enumerate(header):
                values = frame[column].tolist()
                cells = [r[i] for r in rows]
                if frame[column].dtype != object:
                    values, cells = [bits(v) for v in values], [bits(c) for c in cells]
                self.assertSameList(values, cells, (name, column))

    def assertSameList(self, got, expected, what):
        # The first difference only: a diff of thousands of rows takes minutes.
        for row, (g, e) in enumerate(zip(got, expected)):
            if g != e:
                self.fail("%s row %d: the module has %r, pipesim's file %r" % (what, row, g, e))
        self.assertEqual(len(got), len(expected), what)

    def test_a_second_run_in_the_same_interpreter_is_the_same(self):
        again = pipemodel.run(plants=PLANTS, params=PARAMS, steps=STEPS, seed=SEED)
        self.assertEqual(again.report, self.result.report)
        for name in ("table", "series", "rings"):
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
        r = pipemodel.run(steps=2, plugin=os.environ["STEMWATCH_PLUGIN"])
        self.assertEqual(r.report[1:], ["stemwatch: step %d: added wood volume not recorded (no pipe model on this plant)" % s
                                        for s in (1, 2)])
        self.assertIsNone(r.series)
        self.assertIsNone(r.rings)
        self.assertGreater(len(r.table), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
