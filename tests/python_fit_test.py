"""pipemodel.fit against pipesim fit: the same description, as a dict, gives
the same evaluations and best point to the byte; bad input is InputError
with pipesim's message. Run as: python3 python_fit_test.py (PIPESIM,
PIPEMODEL_SOURCE_DIR and WORK_DIR in the environment, the module on
PYTHONPATH)."""

import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
import warnings

import pipemodel

PIPESIM = os.environ["PIPESIM"]
SOURCE = os.environ["PIPEMODEL_SOURCE_DIR"]
WORK = os.environ["WORK_DIR"]
TREE = os.path.join(SOURCE, "tests", "fit", "small-tree.json")


class FitFromPython(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        os.chdir(WORK)
        with open("obs.csv", "w") as f:
            f.write("plant,age,height_cm,dbh_cm,dbh_cm_sd\n"
                    "small-tree,5,200,1.2,0.2\nsmall-tree,10,330,2.4,0.3\nsmall-tree,15,470,3.3,0.4\n")
        self.description = {
            "plants": [TREE], "observations": "obs.csv", "seeds": [1, 2],
            "fit": [{"key": "LeafConductiveCoeff", "min": 0.1, "max": 10, "scale": "log"},
                    {"key": "/classes/0/length/final", "min": 1, "max": 20}],
            "objective": "gaussian",
            "optimizer": {"method": "neldermead", "starts": 2, "maxEvaluations": 12},
        }

    def test_same_fit_as_pipesim(self):
        with open("fit.json", "w") as f:
            json.dump(self.description, f)
        subprocess.run([PIPESIM, "fit", "fit.json", "--out", "cli", "--quiet"], check=True)
        r = pipemodel.fit(self.description, out="py")
        with open("cli/fit.json") as f:
            cli = json.load(f)
        self.assertEqual(json.dumps(r.best), json.dumps(cli["best"]))
        self.assertEqual(r.objective, cli["objective"])
        self.assertEqual(r.evaluations, cli["evaluations"])
        self.assertEqual(r.stopped, cli["stopped"])
        self.assertFalse(r.interrupted)
        for name in ("trace.csv", "sensitivity.csv", "params.par", "plants/small-tree.json", "fit.svg"):
            with open(os.path.join("cli", name)) as a, open(os.path.join("py", name)) as b:
                self.assertEqual(a.read(), b.read(), name)
        self.assertEqual(len(r.trace["objective"]), r.evaluations)
        self.assertEqual(list(r.sensitivity["key"]), ["LeafConductiveCoeff", "/classes/0/length/final"])
        # Without a folder nothing is written, and the figures are the same.
        again = pipemodel.fit(self.description, jobs=1)
        self.assertEqual(again.best, r.best)
        self.assertEqual(again.record["best"], cli["best"])

    def test_warnings_are_issued_and_kept(self):
        # A range that stops short of the observed tree: the best at its bound.
        short = dict(self.description, seeds=[1], optimizer={"method": "bobyqa", "maxEvaluations": 10},
                     fit=[{"key": "LeafConductiveCoeff", "min": 0.01, "max": 0.02, "scale": "log"}])
        with warnings.catch_warnings(record=True) as issued:
            warnings.simplefilter("always")
            r = pipemodel.fit(short)
        self.assertEqual(r.best, {"LeafConductiveCoeff": 0.02})
        self.assertEqual(r.record["atBound"], ["LeafConductiveCoeff"])
        self.assertEqual(r.warnings, r.record["warnings"])
        self.assertTrue(r.warnings[0].startswith("LeafConductiveCoeff = 0.02 is at its upper bound"), r.warnings)
        self.assertEqual([str(w.message) for w in issued if w.category is pipemodel.FitWarning], r.warnings)
        with warnings.catch_warnings():
            warnings.simplefilter("error", pipemodel.FitWarning)
            with self.assertRaises(pipemodel.FitWarning):
                pipemodel.fit(short)

    def test_bad_input_is_input_error(self):
        bad = dict(self.description, fit=[{"key": "LeafConductiveCoef", "min": 0.1, "max": 10}])
        with self.assertRaises(pipemodel.InputError) as e:
            pipemodel.fit(bad)
        self.assertEqual(str(e.exception),
                         'description: /fit/0/key: unknown key "LeafConductiveCoef" (did you mean "LeafConductiveCoeff"?)')
        with self.assertRaises(pipemodel.InputError):
            pipemodel.fit(self.description, jobs=0)
        with self.assertRaises(pipemodel.InputError) as e:
            pipemodel.fit(dict(self.description, observations="missing.csv"))
        self.assertEqual(str(e.exception), "missing.csv: cannot open: No such file or directory")

    def test_ctrl_c_returns_the_best_so_far(self):
        long = dict(self.description, optimizer={"method": "crs2", "maxEvaluations": 100000, "tolerance": 1e-15})
        script = ("import json, sys, pipemodel\n"
                  "r = pipemodel.fit(json.loads(sys.argv[1]), out='stopped')\n"
                  "print(json.dumps([r.interrupted, r.stopped, r.evaluations, len(r.trace), r.sensitivity is None]))\n")
        child = subprocess.Popen([sys.executable, "-c", script, json.dumps(long)], stdout=subprocess.PIPE, text=True)
        time.sleep(2)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
        self.assertEqual(child.returncode, 0)
        interrupted, stopped, evaluations, rows, no_profile = json.loads(out)
        self.assertTrue(interrupted)
        self.assertEqual(stopped, "interrupted")
        self.assertGreater(evaluations, 0)
        self.assertEqual(rows, evaluations)
        self.assertTrue(no_profile)
        with open("stopped/fit.json") as f:
            self.assertTrue(json.load(f)["interrupted"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
