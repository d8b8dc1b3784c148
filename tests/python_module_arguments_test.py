"""pipemodel.run()'s arguments: whatever a caller passes gives the run or an
InputError naming the argument, never a TypeError, a crash or another
seed. Run as: python3 python_module_arguments_test.py (PIPESIM,
PIPEMODEL_PLUGIN, DATA_ENTRY_PLUGIN, EXIT_ON_LOAD_PLUGIN,
PIPEMODEL_SOURCE_DIR and WORK_DIR in the environment, the module on
PYTHONPATH)."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import unittest

import pipemodel

PIPESIM = os.environ["PIPESIM"]
SOURCE = os.environ["PIPEMODEL_SOURCE_DIR"]
WORK = os.environ["WORK_DIR"]
SHRUB = os.path.join(SOURCE, "tests", "golden", "shrub.json")


class Arguments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)

    def test_bad_arguments_name_the_argument(self):
        cases = [
            (dict(plants=[123]), "plants[0]=123: must be a path (str, bytes or os.PathLike)"),
            (dict(plants=123), "plants=123: must be a path or a list of paths"),
            (dict(plants=[""]), "plants[0]='': must not be empty"),
            (dict(params=[None]), "params[0]=None: must be a path (str, bytes or os.PathLike)"),
            (dict(plugin=""), "plugin='': must not be empty"),
            (dict(steps=2 ** 63), "steps=9223372036854775808: must be a whole number from 1 to 100000"),
            (dict(steps=2 ** 31), "steps=2147483648: must be a whole number from 1 to 100000"),
            (dict(steps=-1), "steps=-1: must be a whole number from 1 to 100000"),
            (dict(steps=2.0), "steps=2.0: must be a whole number"),
            (dict(steps=True), "steps=True: must be a whole number"),
            (dict(seed=2 ** 64), "seed=18446744073709551616: must be a whole number from 0 to 999999999999999999"),
            (dict(sets=[1]), "sets[0]=1: must be a \"KEY=VALUE\" string"),
            (dict(sets="L"), "sets: L: must be KEY=VALUE"),
            (dict(plants={SHRUB: 1}), "plants={%r: 1}: must be a path or a list of paths" % SHRUB),
            (dict(tables=b"series"), "tables=b'series': must be a table name or a list of them"),
            (dict(tables=["rwl"]), "tables: 'rwl' is not a table (table, series, rings, cylinders, stand, "
                                   "ring-series, ring-stats)"),
            (dict(set_plant=[1]), "set_plant[0]=1: must be a \"[PLANT]/POINTER=VALUE\" string"),
            (dict(set_plant="angle=4"), "set_plant: angle=4: must be [PLANT]/POINTER=VALUE, as /classes/0/length/final=20"),
            (dict(years=5), "years=5: must be a path (str, bytes or os.PathLike)"),
            (dict(years="missing.csv"), "missing.csv: cannot open: No such file or directory"),
            (dict(years_random=(0.3, 0.4)), "years_random=(0.3, 0.4): must be \"SD,AC,OWN\" or three numbers "
                                            "(sd, ac, own)"),
            (dict(years_random="0.3,0.4"), "years_random=0.3,0.4: expected three numbers SD,AC,OWN"),
            (dict(years="missing.csv", years_random="0.3,0.4,0.2"),
             "years and years_random: give the years one way, not both"),
            (dict(first_year=0), "first_year=0: must be a whole number from 1 to 9999"),
            (dict(cores="130"), "cores='130': must be a whole number of cm or a list of them"),
            (dict(cores=[130.5]), "cores[0]=130.5: must be a whole number"),
            (dict(cores=[-1]), "cores: -1: must be a whole number of cm from 0 to 100000"),
            (dict(stand=b""), "stand=b'': must not be empty"),
            # Bytes would unpack to their byte values: a 49 x 50 cm plot.
            (dict(plot=b"12"), "plot=b'12': must be (width, depth) in cm"),
            (dict(plot={600: 1, 400: 2}), "plot={600: 1, 400: 2}: must be (width, depth) in cm"),
            (dict(plot=(600,)), "plot=(600,): must be (width, depth) in cm"),
            (dict(plot=(True, 400)), "plot=(True, 400): must be (width, depth) in cm, two numbers"),
            (dict(plot="600"), "plot=600: must be WIDTH,DEPTH in cm, each a number > 0, at most 1e6"),
            (dict(progress=5), "progress=5: must be a function of (step, steps)"),
        ]
        for kwargs, message in cases:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(pipemodel.InputError) as raised:
                    pipemodel.run(steps=kwargs.pop("steps", 1), **kwargs)
                self.assertEqual(str(raised.exception), message)

    def test_steps_are_thirty_unless_given(self):
        self.assertEqual(len(pipemodel.run().series), 30)
        self.assertEqual(len(pipemodel.run(steps=2).series), 2)

    def test_a_progress_function_sees_every_step_and_can_stop_the_run(self):
        class Enough(Exception):
            pass
        seen = []

        def stop_at_three(step, steps):
            seen.append((step, steps))
            if step == 3:
                raise Enough()

        def ctrl_c_at_two(step, steps):
            seen.append((step, steps))
            if step == 2:
                os.kill(os.getpid(), signal.SIGINT)

        for progress, raised, steps in ((stop_at_three, Enough, 3), (ctrl_c_at_two, KeyboardInterrupt, 2)):
            with self.subTest(raised=raised):
                seen.clear()
                with self.assertRaises(raised):
                    pipemodel.run(plants=[SHRUB], steps=50, progress=progress)
                self.assertEqual(seen, [(s, 50) for s in range(1, steps + 1)])
        seen.clear()
        pipemodel.run(plants=[SHRUB], steps=4, progress=lambda step, steps: seen.append((step, steps)))
        self.assertEqual(seen, [(1, 4), (2, 4), (3, 4), (4, 4)])

    def test_one_setting_as_a_string_and_a_path_object_are_taken(self):
        listed = pipemodel.run(plants=[SHRUB], steps=3, sets=["LeafConductiveCoeff=2"])
        one = pipemodel.run(plants=pathlib.Path(SHRUB), steps=3, sets="LeafConductiveCoeff=2")
        # Past the lines naming the merged parameter file, a temporary.
        self.assertEqual(one.report[2:], listed.report[2:])
        plain = pipemodel.run(plants=[SHRUB], steps=3)
        self.assertNotEqual(listed.report[2:], plain.report[2:])

    def test_seed_zero_is_seed_zero(self):
        # The built-in plant branches at random.
        def report(*args):
            return subprocess.run([PIPESIM, "--quiet", "--steps", "8"] + list(args),
                                  capture_output=True, text=True, check=True).stdout.splitlines()
        self.assertNotEqual(report("--seed", "0"), report())
        self.assertEqual(pipemodel.run(steps=8, seed=0).report, report("--seed", "0"))
        self.assertEqual(pipemodel.run(steps=8).report, report())

    def test_ctrl_c_stops_a_run_at_the_end_of_its_step(self):
        # A thread presses Ctrl-C once the first step is seen. The progress
        # function, a dict's own method, runs no Python code: the signal must
        # reach the run through the interpreter's check after the step. In
        # an interpreter of its own, whose bound only keeps a fault from
        # hanging the suite.
        script = ("import os, signal, sys, threading, time, pipemodel\n"
                  "seen = {}\n"
                  "def press_ctrl_c():\n"
                  "    while not seen:\n"
                  "        time.sleep(0.001)\n"
                  "    os.kill(os.getpid(), signal.SIGINT)\n"
                  "threading.Thread(target=press_ctrl_c).start()\n"
                  "try:\n"
                  "    pipemodel.run(plants=[sys.argv[1]], steps=100000, progress=seen.__setitem__, tables=[])\n"
                  "except KeyboardInterrupt:\n"
                  "    print('stopped', max(seen) < 100000)\n")
        child = subprocess.Popen([sys.executable, "-c", script, os.path.join(SOURCE, "data", "open-grown-oak.json")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            out, err = child.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            self.fail("Ctrl-C did not stop the run")
        self.assertEqual((out, child.returncode), ("stopped True\n", 0), err)

    def test_a_path_that_is_not_utf8_reaches_the_file_system(self):
        # The plant names itself: a name from this file's name would be refused.
        name = os.path.join(os.fsencode(WORK), b"pl\xffnt.json")
        with open(name, "wb") as f:
            f.write(b'{"name": "plant", "stem": "s", "classes": [{"name": "s", "kind": "woody", "rhythm": 1, '
                    b'"testsPerGu": 1, "maxGrowthUnits": 3, "length": {"initial": 1, "final": 1, "approach": 0}, '
                    b'"diameter": {"initial": 1, "final": 1, "approach": 0}}]}')
        for given in (name, os.fsdecode(name)):
            with self.subTest(given=given):
                self.assertTrue(pipemodel.run(plants=[given], steps=2).report[-1].endswith("plant = plant age = 2"))

    def test_modules_that_would_crash_the_interpreter_are_refused(self):
        cut = os.path.join(WORK, "cut.so")
        with open(os.environ["PIPEMODEL_PLUGIN"], "rb") as f, open(cut, "wb") as out:
            out.write(f.read(8192))
        for module, why in ((cut, "cut short: 8192 bytes"),
                            (os.environ["DATA_ENTRY_PLUGIN"], "its StartPlugin is not a function")):
            with self.subTest(module=module):
                with self.assertRaises(pipemodel.InputError) as raised:
                    pipemodel.run(steps=1, plugin=module)
                self.assertIn(why, str(raised.exception))
        # One that ends the process while it loads cannot be refused before:
        # the interpreter ends with exit 2 and says why, not with the module's 0.
        ended = subprocess.run([sys.executable, "-c", "import pipemodel, sys; pipemodel.run(steps=1, plugin=sys.argv[1])",
                                os.environ["EXIT_ON_LOAD_PLUGIN"]], capture_output=True, text=True)
        self.assertEqual(ended.returncode, 2)
        self.assertIn("ended the program while it was being loaded", ended.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
