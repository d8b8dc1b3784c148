"""pipemodel.fit against pipesim fit: the same description, as a dict, gives
the same evaluations and best point to the byte; bad input is InputError
with pipesim's message. Run as: python3 python_fit_test.py (PIPESIM,
PIPEMODEL_SOURCE_DIR and WORK_DIR in the environment, the module on
PYTHONPATH)."""

import json
import math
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

    def test_ctrl_c_returns_the_best_so_far_and_other_threads_go_on_meanwhile(self):
        # A thread of the fitting interpreter waits, in Python, until a start
        # of the search has had a point evaluated and gone on to the next,
        # then presses Ctrl-C: it can do so only if the search let go of the
        # interpreter lock, and the search must then stop and return the best
        # so far. The bound only keeps a fault from hanging the suite.
        long = dict(self.description, optimizer={"method": "crs2", "maxEvaluations": 100000, "tolerance": 1e-15})
        script = ("import json, os, signal, sys, threading, time, pipemodel\n"
                  "sys.path.insert(0, sys.argv[2])\n"
                  "from python_fit_test import Evaluations\n"
                  "def stop_once_searching():\n"
                  "    evaluations = Evaluations(os.getpid(), runs_per_point=2)\n"
                  "    while not evaluations.one_done():\n"
                  "        time.sleep(0.001)\n"
                  "    print('searching', flush=True)\n"
                  "    os.kill(os.getpid(), signal.SIGINT)\n"
                  "threading.Thread(target=stop_once_searching, daemon=True).start()\n"
                  "r = pipemodel.fit(json.loads(sys.argv[1]), out='stopped')\n"
                  "print(json.dumps([r.interrupted, r.stopped, r.evaluations, len(r.trace), r.sensitivity is None]))\n")
        child = subprocess.Popen([sys.executable, "-c", script, json.dumps(long), os.path.dirname(__file__)],
                                 stdout=subprocess.PIPE, text=True)
        try:
            out, _ = child.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            self.fail("the fit held the interpreter lock, or did not stop on Ctrl-C")
        self.assertEqual(child.returncode, 0)
        searching, result = out.splitlines()
        self.assertEqual(searching, "searching")
        interrupted, stopped, evaluations, rows, no_profile = json.loads(result)
        self.assertTrue(interrupted)
        self.assertEqual(stopped, "interrupted")
        self.assertGreater(evaluations, 0)
        self.assertEqual(rows, evaluations)
        self.assertTrue(no_profile)
        with open("stopped/fit.json") as f:
            self.assertTrue(json.load(f)["interrupted"])

    def test_a_killed_interpreter_leaves_no_process_of_its_fit(self):
        long = dict(self.description, optimizer={"method": "crs2", "maxEvaluations": 100000, "tolerance": 1e-15})
        child = subprocess.Popen([sys.executable, "-c", "import json, sys, pipemodel\n"
                                  "pipemodel.fit(json.loads(sys.argv[1]))\n", json.dumps(long)])
        started = {}  # pid -> its start time: pids are reused, and a run may end at any moment
        try:
            deadline = time.monotonic() + 60
            while not started and time.monotonic() < deadline and child.poll() is None:
                started = {pid: born for pid, born in ((p, start_time(p)) for p in descendants(child.pid)) if born}
            self.assertTrue(started, "the fit started no process")
            # The interpreter ignores SIGPIPE; the fit's processes do not, once
            # past their first instructions.
            self.assertTrue(ignores_sigpipe(child.pid))
            deadline = time.monotonic() + 30
            while any(alive(p, started[p]) and ignores_sigpipe(p) for p in started) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual([p for p in started if alive(p, started[p]) and ignores_sigpipe(p)], [])
            # Stopped, the starts cannot end by writing to a pipe no one reads:
            # they must end with their parent, and their runs with them. (Only
            # the starts, which the SIGPIPE above shows past their first
            # instructions; a run inherits its start's SIGPIPE.)
            starts = [pid for pid in children(child.pid) if pid in started]
            self.assertTrue(starts)
            for pid in starts:
                signal_if_alive(pid, signal.SIGSTOP, started[pid])
            child.kill()
            child.wait()
            deadline = time.monotonic() + 30
            while any(alive(pid, started[pid]) for pid in started) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual([pid for pid in started if alive(pid, started[pid])], [])
        finally:
            child.kill()
            child.wait()
            for pid in started:
                signal_if_alive(pid, signal.SIGKILL, started[pid])

    def test_bad_paths_name_their_argument(self):
        os.makedirs("full")
        with open("full/earlier.txt", "w") as f:
            f.write("x")
        for kwargs, message in ((dict(out=5), "out=5: must be a path (str, bytes or os.PathLike)"),
                                (dict(plugin=5), "plugin=5: must be a path (str, bytes or os.PathLike)"),
                                (dict(out=""), "out='': must not be empty"),
                                (dict(out="full"), "out=full: the folder must be new or empty")):
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(pipemodel.InputError) as e:
                    pipemodel.fit(self.description, **kwargs)
                self.assertEqual(str(e.exception), message)

    def test_an_empty_cell_is_nan_not_zero(self):
        # sensitivity.csv leaves the curvature empty where it is not finite.
        frame = pipemodel._csv_frame("key,value,curvature\nA,1,\nB,2,0.5\n")
        self.assertEqual(list(frame["key"]), ["A", "B"])
        self.assertTrue(math.isnan(frame["curvature"][0]))
        self.assertEqual(frame["curvature"][1], 0.5)


def descendants(pid):
    """Every process below `pid`, from /proc."""
    found, todo = [], [pid]
    while todo:
        kids = children(todo.pop())
        found += kids
        todo += kids
    return found


class Evaluations:
    """The fit's evaluations as seen from /proc: each start of the search is
    a child of the interpreter, each run of a point (one per seed) a child
    of its start."""

    def __init__(self, pid, runs_per_point):
        self.pid = pid
        self.runs_per_point = runs_per_point
        self.seen = {}  # start -> every run seen under it

    def one_done(self):
        """Whether a start has begun a run past its first point's: that point
        is then in the search's trace (a start reports each point before it
        asks for the next)."""
        for start in children(self.pid):
            runs = self.seen.setdefault(start, set())
            runs.update(children(start))
            if len(runs) > self.runs_per_point:
                return True
        return False


def children(pid):
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for t in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, t)) as f:
                found += [int(k) for k in f.read().split()]
        except OSError:
            pass
    return found


def ignores_sigpipe(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            mask = next(line for line in f if line.startswith("SigIgn:")).split()[1]
    except OSError:
        return False
    return bool(int(mask, 16) & (1 << (signal.SIGPIPE - 1)))


def start_time(pid):
    """When `pid` started (clock ticks after boot), or None where it is gone:
    with the pid, it names one process even after the pid is reused."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def signal_if_alive(pid, number, born=None):
    if born is not None and start_time(pid) != born:
        return  # that process has ended; the pid may be another's now
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        pass


def alive(pid, born=None):
    """Running: neither gone nor a zombie waiting for its parent. Given its
    start time, a process that took over the pid does not count."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return False
    return fields[0] != "Z" and (born is None or fields[19] == born)

if __name__ == "__main__":
    unittest.main(verbosity=2)
