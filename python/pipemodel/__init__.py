"""Grow plants with the pipe-model plug-in from Python.

    import pipemodel
    r = pipemodel.run(plants=["oak.json"], steps=30)
    r.report      # the plug-in's report lines, one per plant and step
    r.series      # one row per plant and step (pipesim's series.csv)
    r = pipemodel.run(plants=["oak.json"], tables=["table", "rings"])
    r.table       # one row per internode at the end (table.csv)
    r.rings       # one row per ring of every woody internode (rings.csv)

Each table is a pandas DataFrame when pandas can be imported, else a dict
of NumPy arrays by column, with the types the tables declare: text as
categoricals, whole numbers int64 (pandas' nullable Int64 where a cell may
be empty), other numbers float64 (NaN where empty). A number is the value
pipesim's CSV file prints: formatted as the file formats it, it gives the
file's text.
"""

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


def _frame(made):
    """The compiled run's columns as a DataFrame, or a dict of NumPy arrays
    without pandas: text as categoricals (str objects), nullable whole
    numbers as pandas' Int64 (masked arrays), other numbers float64."""
    if made is None:
        return None
    try:
        import pandas
    except ImportError:
        pandas = None
    columns = {}
    for name, kind, column in zip(made["names"], made["kinds"], made["columns"]):
        if kind == "text":
            categories = np.array(column["categories"], dtype=object)
            if pandas is not None:
                columns[name] = pandas.Categorical.from_codes(column["codes"], categories=pandas.Index(categories, dtype=object))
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
    return pandas.DataFrame(columns, columns=made["names"])


@dataclass
class RunResult:
    report: List[str]
    series: Any = None
    table: Any = None
    rings: Any = None
    cylinders: Any = None
    warnings: List[str] = field(default_factory=list)


def run(plants: Sequence[str] = (), params=None, steps: int = 30, seed: Optional[int] = None,
        plugin: Optional[str] = None, sets: Sequence[str] = (), tables: Sequence[str] = ("series",)) -> RunResult:
    """Grows the plants as `pipesim --plant ... --params ... --steps N` does.

    plants: plant description files (none: the built-in plant, data/young-conifer.json).
    params: one parameter file for all plants, or a list of one per plant
            (default: the shipped parameters).
    seed:   of the plants' random streams (default: pipesim's).
    plugin: the plug-in module (default: the one installed with the module).
    sets:   "KEY=VALUE" parameters over the files, as pipesim's --set.
    tables: which tables to make, of "series", "table", "rings" and
            "cylinders" (default: the series); the others are None.

    Bad input raises InputError (a ValueError) with pipesim's message. With
    a plug-in other than the pipe model, series and rings are None.
    """
    a = _arguments.checked(plants, params, steps, seed, plugin, sets, tables)
    try:
        out = _pipemodel.run(a["plants"], _default_params() if a["params"] is None else a["params"], a["steps"],
                             a["seed"], _default_plugin() if a["plugin"] is None else a["plugin"], a["sets"],
                             a["tables"])
    except InputError as e:
        raise InputError(_arguments.in_arguments(str(e))) from None
    made = out["tables"]
    return RunResult(report=out["report"], warnings=out["warnings"],
                     **{name: _frame(made[name]) for name in made})
