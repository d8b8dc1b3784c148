"""pipemodel.run()'s arguments: whatever a caller passes gives the run or an
InputError naming the argument, never a TypeError, a crash or another
seed. Run as: python3 python_module_arguments_test.py (PIPESIM,
PIPEMODEL_PLUGIN, DATA_ENTRY_PLUGIN, EXIT_ON_LOAD_PLUGIN,
PIPEMODEL_SOURCE_DIR and WORK_DIR in the environment, the module on
PYTHONPATH)."""

import os
import pathlib
import shutil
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
        ]
        for kwargs, message in cases:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(pipemodel.InputError) as raised:
                    pipemodel.run(steps=kwargs.pop("steps", 1), **kwargs)
                self.assertEqual(str(raised.exception), message)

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
