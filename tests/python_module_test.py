"""The Python module against pipesim: the same run gives the same report
lines and, column by column, the same figures as pipesim's CSV files, to
the bit. Run as: python3 python_module_test.py (PIPESIM, STEMWATCH_PLUGIN,
PIPEMODEL_SOURCE_DIR and WORK_DIR in the environment, the module on
PYTHONPATH)."""

import csv
import json
import math
import os
import pickle
import shutil
import subprocess
import sys
import threading
import time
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

    def assertSameList(self, got, expected, what, source="pipesim's file"):
        # The first difference only: a diff of thousands of rows takes minutes.
        for row, (g, e) in enumerate(zip(got, expected)):
            if g != e:
                self.fail("%s row %d: the module has %r, %s %r" % (what, row, g, source, e))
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

    def test_names_past_a_byte_of_category_codes(self):
        # 130 plants: more names than one byte of codes holds.
        tiny = {"stem": "s", "classes": [{"name": "s", "kind": "woody", "rhythm": 1, "testsPerGu": 1,
                                          "maxGrowthUnits": 2, "length": {"initial": 1, "final": 1, "approach": 0},
                                          "diameter": {"initial": 1, "final": 1, "approach": 0}}]}
        names = ["p%03d" % k for k in range(130)]
        paths = []
        for name in names:
            paths.append(os.path.join(WORK, "tiny-%s.json" % name))
            with open(paths[-1], "w") as f:
                json.dump(dict(tiny, name=name), f)
        r = pipemodel.run(plants=paths, params=PARAMS, steps=2, tables=["series", "table"])
        self.assertSameList(r.series["plant"].tolist(), [n for n in names for _ in range(2)], "series", "the names")
        self.assertSameList(r.table["plant"].tolist(), [names[i - 1] for i in r.table["plant_index"]], "table",
                            "the names")

    def test_without_pandas_the_same_columns_as_numpy_arrays(self):
        # pandas made unimportable in a fresh interpreter.
        script = ("import json, sys\n"
                  "sys.modules['pandas'] = None\n"
                  "import numpy, pipemodel\n"
                  "t = pipemodel.run(plants=%r, params=%r, steps=%d, seed=%d, tables=['table']).table\n"
                  "print(json.dumps({'types': {k: [type(v).__name__, str(v.dtype)] for k, v in t.items()},\n"
                  "                  'plant': t['plant'].tolist(), 'axis_class': t['axis_class'].tolist(),\n"
                  "                  'rings': [None if m else int(v) for v, m in\n"
                  "                            zip(t['rings'].data, numpy.ma.getmaskarray(t['rings']))],\n"
                  "                  'length_cm': t['length_cm'].tolist()}))\n" % (PLANTS, PARAMS, STEPS, SEED))
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
        got = json.loads(out.stdout)
        table = self.result.table
        for column in table.columns:
            expected = {"category": ["ndarray", "object"], "Int64": ["MaskedArray", "int64"]}.get(
                str(table[column].dtype), ["ndarray", str(table[column].dtype)])
            self.assertEqual(got["types"][column], expected, column)
        for column in ("plant", "axis_class", "rings", "length_cm"):
            self.assertSameList(got[column], [None if v is pandas.NA else v for v in table[column].tolist()], column,
                                "the DataFrame")
        self.assertIn(None, got["rings"])

    def test_a_fresh_interpreter_gets_the_same_dataframes(self):
        # pandas not imported before the run: the run imports it while the
        # plants are released.
        path = os.path.join(WORK, "fresh.pickle")
        script = ("import sys, pickle, pipemodel\n"
                  "assert 'pandas' not in sys.modules\n"
                  "r = pipemodel.run(plants=%r, params=%r, steps=%d, seed=%d, tables=['table', 'rings'])\n"
                  "pickle.dump((type(r.table).__name__, r.table, r.rings), open(%r, 'wb'))\n"
                  % (PLANTS, PARAMS, STEPS, SEED, path))
        subprocess.run([sys.executable, "-c", script], check=True)
        with open(path, "rb") as f:
            kind, table, rings = pickle.load(f)
        self.assertEqual(kind, "DataFrame")
        self.assertTrue(table.equals(self.result.table))
        self.assertTrue(rings.equals(self.result.rings))

    def test_other_threads_go_on_while_the_plants_grow(self):
        # A little Python work, let go the moment the run is called: with a
        # switch interval far beyond the run, neither thread takes the
        # interpreter from the other, so the work ends before the run returns
        # only if the run let go of the interpreter, whatever the machine's
        # speed or load. The interval only keeps a fault from hanging.
        ended = []
        go = threading.Event()

        def work():
            go.wait()
            n = 0
            for i in range(100000):
                n += i
            ended.append(time.perf_counter())

        worker = threading.Thread(target=work)
        worker.start()
        interval = sys.getswitchinterval()
        sys.setswitchinterval(600)
        try:
            go.set()
            pipemodel.run(plants=PLANTS, params=PARAMS, steps=30, seed=SEED, tables=[])
            returned = time.perf_counter()
        finally:
            sys.setswitchinterval(interval)
        worker.join()
        self.assertLess(ended[0], returned)

    def test_runs_asked_from_two_threads_at_once_are_as_alone(self):
        alone = [pipemodel.run(plants=[p], params=PARAMS, steps=STEPS, seed=SEED, tables=["series", "rings"])
                 for p in PLANTS]
        together = [None, None]

        def grow(k):
            together[k] = pipemodel.run(plants=[PLANTS[k]], params=PARAMS, steps=STEPS, seed=SEED,
                                        tables=["series", "rings"])

        threads = [threading.Thread(target=grow, args=(k,)) for k in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for a, b in zip(alone, together):
            self.assertEqual(b.report, a.report)
            self.assertTrue(b.series.equals(a.series))
            self.assertTrue(b.rings.equals(a.rings))

    def test_pipesims_years_cores_plant_fields_and_stand_give_pipesims_run(self):
        years = os.path.join(WORK, "years.csv")
        with open(years, "w") as f:
            f.write("year,factor\n" + "".join("%d,%s\n" % (2001 + i, 0.6 + 0.1 * (i % 7)) for i in range(STEPS)))
        stand = os.path.join(WORK, "stand.csv")
        with open(stand, "w") as f:
            f.write("plant,x,y\n2,250.5,-40\n")
        csv_tables = ("ring-series", "ring-stats")
        runs = [
            (["--years", years, "--first-year", "2001", "--core", "20", "--core", "130", "--stand", stand,
              "--set-plant", "shrub/classes/0/angle=40"],
             dict(years=years, first_year=2001, cores=[20, 130], stand=stand, set_plant="shrub/classes/0/angle=40")),
            (["--years-random", "0.3,0.4,0.2", "--core", "130"], dict(years_random=(0.3, 0.4, 0.2), cores=130)),
            # A periodic plot: the plants in light, the series with their light.
            (["--plot", "600,400"], dict(plot=(600, 400))),
        ]
        for k, (options, arguments) in enumerate(runs):
            with self.subTest(arguments=arguments):
                out = os.path.join(WORK, "options-%d" % k)
                args = [PIPESIM, "--steps", str(STEPS), "--seed", str(SEED), "--params", PARAMS]
                for p in PLANTS:
                    args += ["--plant", p]
                args += options + ["--out", out, "--write", "table,series," + ",".join(csv_tables)]
                given = subprocess.run(args, capture_output=True, text=True, check=True)
                r = pipemodel.run(plants=PLANTS, params=PARAMS, steps=STEPS, seed=SEED,
                                  tables=("table", "series") + csv_tables, **arguments)
                self.assertEqual(r.report, given.stdout.splitlines())
                # The cores' statistics, which --core prints, among the warnings;
                # pipesim then says what it wrote.
                said = [line for line in given.stderr.splitlines() if not line.startswith("pipesim: wrote ")]
                self.assertEqual(r.warnings, said)
                for name in ("table", "series"):
                    header, rows = read_csv(os.path.join(out, name + ".csv"))
                    frame = getattr(r, name)
                    for i, column in enumerate(header):
                        self.assertSameList([as_printed(v, 9) for v in frame[column].tolist()],
                                            [row[i] for row in rows], (name, column))
                for name in csv_tables:
                    header, rows = read_csv(os.path.join(out, name + ".csv"))
                    frame = getattr(r, name.replace("-", "_"))
                    self.assertEqual(list(frame.columns), header, name)
                    self.assertGreater(len(rows), 0, name)
                    for i, column in enumerate(header):
                        for got, cell in zip(frame[column].tolist(), [row[i] for row in rows]):
                            if isinstance(got, str):
                                self.assertEqual(got, cell, (name, column))
                            elif cell == "":
                                self.assertTrue(math.isnan(got), (name, column))
                            else:
                                self.assertEqual(got, float(cell), (name, column))

    def test_another_plugin_runs_without_the_pipe_models_tables(self):
        r = pipemodel.run(steps=2, plugin=os.environ["STEMWATCH_PLUGIN"], tables=["series", "rings", "table"])
        self.assertEqual(r.report[1:], ["stemwatch: step %d: added wood volume not recorded (no pipe model on this plant)" % s
                                        for s in (1, 2)])
        self.assertIsNone(r.series)
        self.assertIsNone(r.rings)
        self.assertGreater(len(r.table), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
