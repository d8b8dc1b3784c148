"""Grow plants with the pipe-model plug-in from Python.

    import pipemodel
    r = pipemodel.run(plants=["oak.json"], steps=30)
    r.report      # the plug-in's report lines, one per plant and step
    r.series      # one row per plant and step (pipesim's series.csv)
    r.table       # one row per internode at the end (table.csv)
    r.rings       # one row per ring of every woody internode (rings.csv)

Each table is a pandas DataFrame when pandas can be imported, else a dict
of NumPy arrays by column. The figures are those of pipesim's CSV files to
the bit: the same writers make them, and each cell is read back with
Python's correctly rounded float(). An empty cell is NaN.
"""

import csv
import io
import os
from dataclasses import dataclass, field
from typing import Any, List, Optional, Sequence

import numpy as np

from . import _pipemodel
from . import _arguments

InputError = _pipemodel.InputError

__all__ = ["run", "RunResult", "InputError"]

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


def _column(cells: List[str]):
    """Whole numbers as int64, other numbers as float64 (empty cells NaN), text as str."""
    if cells and all(c and (c.isdigit() or (c[0] == "-" and c[1:].isdigit())) for c in cells):
        return np.array([int(c) for c in cells], dtype=np.int64)
    try:
        return np.array([float(c) if c else float("nan") for c in cells], dtype=np.float64)
    except ValueError:
        return np.array(cells, dtype=object)


def _table(text: Optional[str]):
    if text is None:
        return None
    rows = list(csv.reader(io.StringIO(text)))
    header, body = rows[0], rows[1:]
    columns = {name: _column([r[i] for r in body]) for i, name in enumerate(header)}
    try:
        import pandas
    except ImportError:
        return columns
    return pandas.DataFrame(columns, columns=header)


@dataclass
class RunResult:
    report: List[str]
    series: Any = None
    table: Any = None
    rings: Any = None
    warnings: List[str] = field(default_factory=list)


def run(plants: Sequence[str] = (), params=None, steps: int = 30, seed: Optional[int] = None,
        plugin: Optional[str] = None, sets: Sequence[str] = ()) -> RunResult:
    """Grows the plants as `pipesim --plant ... --params ... --steps N` does.

    plants: plant description files (none: the built-in plant, data/young-conifer.json).
    params: one parameter file for all plants, or a list of one per plant
            (default: the shipped parameters).
    seed:   of the plants' random streams (default: pipesim's).
    plugin: the plug-in module (default: the one installed with the module).
    sets:   "KEY=VALUE" parameters over the files, as pipesim's --set.

    Bad input raises InputError (a ValueError) with pipesim's message. With
    a plug-in other than the pipe model, series and rings are None.
    """
    a = _arguments.checked(plants, params, steps, seed, plugin, sets)
    try:
        out = _pipemodel.run(a["plants"], _default_params() if a["params"] is None else a["params"], a["steps"],
                             a["seed"], _default_plugin() if a["plugin"] is None else a["plugin"], a["sets"])
    except InputError as e:
        raise InputError(_arguments.in_arguments(str(e))) from None
    return RunResult(report=out["report"], series=_table(out["series"]), table=_table(out["table"]),
                     rings=_table(out["rings"]), warnings=out["warnings"])
