"""Grow plants with the pipe-model plug-in from Python.

    import pipemodel
    r = pipemodel.run(plants=["oak.json"], steps=30)
    r.report      # the plug-in's report lines, one per plant and step
    r.series      # one row per plant and step (pipesim's series.csv)
    r = pipemodel.run(plants=["oak.json"], tables=["table", "rings"])
    r.table       # one row per internode at the end (table.csv)
    r.rings       # one row per ring of every woody internode (rings.csv)

    f = pipemodel.fit({"plants": ["oak.json"], "observations": "obs.csv",
                       "fit": [{"key": "LeafConductiveCoeff", "min": 0.005, "max": 0.05, "scale": "log"}]})
    f.best        # each fitted key's value, as pipesim fit's fit.json has it

Each table is a pandas DataFrame when pandas can be imported, else a dict
of NumPy arrays by column, with the types the tables declare: text as
categoricals, whole numbers int64 (pandas' nullable Int64 where a cell may
be empty), other numbers float64 (NaN where empty). A number is the value
pipesim's CSV file prints: formatted as the file formats it, it gives the
file's text.
"""

import csv
import io
import json
import os
import sys
import threading
import warnings
from dataclasses import dataclass, field
from typing import Any, List, Optional, Sequence

from . import _pipemodel
from . import _arguments

InputError = _pipemodel.InputError

__all__ = ["run", "RunResult", "fit", "FitResult", "FitWarning", "InputError"]

_HERE = os.path.dirname(os.path.abspath(__file__))


def _first_file(candidates):
    for c in candidates:
        if os.path.isfile(c):
            return os.path.normpath(c)
    return None


def _default_plugin():
    # Installed: <prefix>/lib/python3/dist-packages/pipemodel; in the build
    # tree: build/python/pipemodel beside build/lib.
    found = _first_file([os.path.join(_HERE, "..", "..", "..", "libpipemodel.so"),
                         os.path.join(_HERE, "..", "..", "lib", "libpipemodel.so")])
    if found is None:
        raise InputError("cannot find the plug-in beside the module in " + _HERE + "; name it with plugin=")
    return found


def _default_params():
    # Installed beside the module; otherwise pipesim's own search applies.
    found = _first_file([os.path.join(_HERE, "..", "..", "..", "..", "share", "pipemodel", "pipemodel.par")])
    return [found] if found else []


def _import_pandas():
    try:
        import pandas  # noqa: F401
    except Exception:
        # _frame imports it again and goes without pandas, or raises as it would.
        pass


def _importing_pandas():
    """pandas imported in a thread of its own while the plants grow (the run
    does not hold the interpreter lock), instead of before or after them: the
    thread, to be joined before the tables are made, or None when it is
    there. NumPy is imported here, in the caller's thread: the compiled run
    makes its arrays as soon as a small plant has grown, and NumPy imported
    by two threads at once can fail half-way ("Something is wrong with the
    numpy installation")."""
    try:
        import numpy  # noqa: F401
    except ImportError:
        pass  # the compiled run raises its own error for the arrays
    if "pandas" in sys.modules:
        return None
    importer = threading.Thread(target=_import_pandas, name="pipemodel-import-pandas", daemon=True)
    importer.start()
    return importer


def _frame(made):
    """The compiled run's columns as a DataFrame, or a dict of NumPy arrays
    without pandas: text as categoricals (str objects), nullable whole
    numbers as pandas' Int64 (masked arrays), other numbers float64. The
    DataFrame holds the compiled run's arrays themselves, not copies."""
    if made is None:
        return None
    import numpy as np
    try:
        import pandas
    except ImportError:
        pandas = None
    columns = {}
    for name, kind, column in zip(made["names"], made["kinds"], made["columns"]):
        if kind == "text":
            categories = np.array(column["categories"], dtype=object)
            if pandas is not None:
                dtype = pandas.CategoricalDtype(pandas.Index(categories, dtype=object))
                columns[name] = pandas.Categorical.from_codes(column["codes"], dtype=dtype)
            else:
                columns[name] = categories[column["codes"]] if len(categories) else np.array([], dtype=object)
        elif kind == "integer" and "mask" in column:
            if pandas is not None:
                columns[name] = pandas.arrays.IntegerArray(column["values"], column["mask"])
            else:
                columns[name] = np.ma.masked_array(column["values"], mask=column["mask"])
        else:
            columns[name] = column["values"]
    if pandas is None:
        return columns
    # Not copied: a copy would stand beside the arrays at the peak, and
    # pandas would gather the columns of one type into a block of their own.
    return pandas.DataFrame(columns, copy=False)


@dataclass
class RunResult:
    report: List[str]
    series: Any = None
    table: Any = None
    rings: Any = None
    cylinders: Any = None
    stand: Any = None
    ring_series: Any = None  # one row per ring of every core (ring-series.csv)
    ring_stats: Any = None   # one row per core (ring-stats.csv)
    warnings: List[str] = field(default_factory=list)


def run(plants: Sequence[str] = (), params=None, steps: int = 30, seed: Optional[int] = None,
        plugin: Optional[str] = None, sets: Sequence[str] = (), tables: Sequence[str] = ("series",), *,
        set_plant: Sequence[str] = (), years=None, years_random=None, first_year: Optional[int] = None,
        cores=None, stand=None, plot=None, progress=None) -> RunResult:
    """Grows the plants as `pipesim --plant ... --params ... --steps N` does.

    plants: plant description files (none: the built-in plant, data/young-conifer.json).
    params: one parameter file for all plants, or a list of one per plant
            (default: the shipped parameters).
    seed:   of the plants' random streams (default: pipesim's).
    plugin: the plug-in module (default: the one installed with the module).
    sets:   "KEY=VALUE" parameters over the files, as pipesim's --set.
    tables: which tables to make, of "series", "table", "rings",
            "cylinders", "stand", "ring-series" and "ring-stats" (default:
            the series); the others are None.
    set_plant:    "[PLANT]/POINTER=VALUE" fields of the descriptions, as --set-plant.
    years:        a years file, as --years; years_random: (sd, ac, own) or
                  "SD,AC,OWN", as --years-random; first_year: as --first-year.
    cores:        the cores' heights in cm (one or a list), as --core.
    stand:        a stand file of plant,x,y in cm, as --stand.
    plot:         (width, depth) in cm of a periodic plot, as --plot; the
                  stand table (tables=["stand"]) gives it per hectare.
    progress:     called as progress(step, steps) after each step; an
                  exception it raises stops the run and is raised again.

    Bad input raises InputError (a ValueError) with pipesim's message. With
    a plug-in other than the pipe model, series and rings are None. Ctrl-C
    stops the run at the end of the step and raises KeyboardInterrupt.
    """
    a = _arguments.checked(plants, params, steps, seed, plugin, sets, tables)
    more = _arguments.checked_more(set_plant, years, years_random, first_year, cores, stand, plot, progress)
    plugin = _default_plugin() if a["plugin"] is None else a["plugin"]
    params = _default_params() if a["params"] is None else a["params"]
    importer = _importing_pandas() if a["tables"] else None
    try:
        out = _pipemodel.run(a["plants"], params, a["steps"], a["seed"], plugin, a["sets"], a["tables"], more)
    except InputError as e:
        raise InputError(_arguments.in_arguments(str(e))) from None
    finally:
        if importer is not None:
            importer.join()
    made = out["tables"]
    csv_made = {name.replace("-", "_"): _csv_frame(text.decode("utf-8", "surrogateescape"))
                for name, text in out["csv"].items()}
    return RunResult(report=out["report"], warnings=out["warnings"],
                     **{name: _frame(made[name]) for name in made}, **csv_made)


@dataclass
class FitResult:
    best: dict
    objective: float
    evaluations: int
    stopped: str
    interrupted: bool
    trace: Any = None        # every evaluation (trace.csv)
    sensitivity: Any = None  # the profile around the best point (sensitivity.csv); None when interrupted
    record: dict = field(default_factory=dict)  # fit.json as a dict
    # A best value at a bound, observations out of reach, an implausible
    # fitted tree: fit.json's "warnings", each also issued as a FitWarning.
    warnings: List[str] = field(default_factory=list)


class FitWarning(UserWarning):
    """A fit whose result is not to be trusted as it stands (fitting.md, Warnings)."""


def fit(description: dict, out=None, plugin: Optional[str] = None, jobs: Optional[int] = None) -> FitResult:
    """Fits as `pipesim fit FILE --out DIR` does, from the description as a dict.

    description: the fit description of docs/fitting.md; its file names are
                 relative to the current folder.
    out:         a new or empty folder for pipesim fit's files (default: none written).
    plugin:      the plug-in module (default: the one installed with the module).
    jobs:        runs side by side (default: every core).

    Each run goes in a process of its own. Bad input raises InputError with
    pipesim's message; a run lost without a word (killed, out of memory)
    raises RuntimeError; Ctrl-C stops the search and returns the best point
    so far, with interrupted True. Each of the fit's warnings (a best value
    at a bound, observations out of reach, an implausible fitted tree) is
    issued as a FitWarning and kept in the result's warnings.
    """
    if not isinstance(description, dict):
        raise InputError("description: must be a dict, as the fit description's JSON object")
    out = None if out is None else _arguments.path_text("out", out)
    plugin = _default_plugin() if plugin is None else _arguments.path_text("plugin", plugin)
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or not 1 <= jobs <= 4096):
        raise InputError("jobs=%r: must be a whole number from 1 to 4096" % (jobs,))
    d = dict(description)
    if "params" not in d and _default_params():
        d["params"] = _default_params()[0]
    try:
        text = json.dumps(d, allow_nan=False)
    except (TypeError, ValueError) as e:
        raise InputError("description: cannot be written as JSON: " + str(e)) from None
    try:
        r = _pipemodel.fit(text, b"" if out is None else out, plugin, 0 if jobs is None else jobs)
    except InputError as e:
        raise InputError(_arguments.in_arguments(str(e))) from None
    record = json.loads(r["fit"])
    for w in record["warnings"]:
        warnings.warn(w, FitWarning, stacklevel=2)
    return FitResult(best=dict(r["best"]), objective=r["objective"], evaluations=r["evaluations"],
                     stopped=r["stopped"], interrupted=r["interrupted"], trace=_csv_frame(r["trace"]),
                     sensitivity=_csv_frame(r["sensitivity"]) if r["sensitivity"] else None,
                     record=record, warnings=list(record["warnings"]))


def _csv_frame(text: str):
    """A fit's CSV text (trace.csv, sensitivity.csv) as columns: numbers as
    float64 (exact: Python's float() is correctly rounded), else text; a
    DataFrame when pandas can be imported."""
    import numpy as np
    rows = list(csv.reader(io.StringIO(text)))
    header, body = rows[0], rows[1:]
    columns = {}
    for i, name in enumerate(header):
        cells = [r[i] for r in body]
        try:
            columns[name] = np.array([float(c) if c else float("nan") for c in cells], dtype=np.float64)
        except ValueError:
            columns[name] = np.array(cells, dtype=object)
    try:
        import pandas
    except ImportError:
        return columns
    return pandas.DataFrame(columns, columns=header)
