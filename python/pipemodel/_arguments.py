"""run()'s arguments checked and put in the form the compiled run takes.

Every problem raises InputError naming the argument as the caller wrote it,
never one of pipesim's command-line options, and never a TypeError from the
binding. Paths go down as bytes (os.fsencode), so a name that is not UTF-8
reaches the file system unchanged.
"""

import os

# pipesim's messages begin with the option; the function's caller wrote these.
_OPTION_OF = (("--steps ", "steps="), ("--seed ", "seed="), ("--set ", "sets: "), ("--set-plant ", "set_plant: "),
              ("--years and --years-random:", "years and years_random:"), ("--years-random ", "years_random="),
              ("--first-year ", "first_year="), ("--core ", "cores: "), ("--out ", "out="), ("--plugin ", "plugin="),
              ("--plot ", "plot="))


def _is_path(value):
    return isinstance(value, (str, bytes, os.PathLike))


def _path(name, value):
    if not _is_path(value):
        raise _error("%s=%r: must be a path (str, bytes or os.PathLike)" % (name, value))
    encoded = os.fsencode(value)
    if not isinstance(encoded, bytes):
        raise _error("%s=%r: must be a path (str, bytes or os.PathLike)" % (name, value))
    if not encoded:
        raise _error("%s=%r: must not be empty" % (name, value))
    return encoded


def path_text(name, value):
    """One path argument as the compiled module takes it (bytes)."""
    return _path(name, value)


def _paths(name, value):
    """One path or a list (or any iterable that is not a mapping) of paths."""
    if _is_path(value):
        return [_path(name, value)]
    if isinstance(value, dict):
        raise _error("%s=%r: must be a path or a list of paths" % (name, value))
    try:
        items = list(value)
    except TypeError:
        raise _error("%s=%r: must be a path or a list of paths" % (name, value)) from None
    return [_path("%s[%d]" % (name, i), item) for i, item in enumerate(items)]


def _whole(name, value):
    """A whole number as decimal text; pipesim's own check gives its range."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise _error("%s=%r: must be a whole number" % (name, value))
    return str(value)


def _strings(name, value, what):
    """One string or a list (any iterable but bytes or a mapping) of them."""
    if isinstance(value, str):
        return [value]
    if isinstance(value, (bytes, dict)):
        raise _error("%s=%r: must be %s or a list of them" % (name, value, what))
    try:
        items = list(value)
    except TypeError:
        raise _error("%s=%r: must be %s or a list of them" % (name, value, what)) from None
    for i, item in enumerate(items):
        if not isinstance(item, str):
            raise _error("%s[%d]=%r: must be %s" % (name, i, item, what))
    return items


def _settings(value):
    return _strings("sets", value, "a \"KEY=VALUE\" string")


def _number_items(value, count, message, not_numbers):
    """The count items of a sequence, each a number (a bool is not one).
    Bytes and a mapping are refused: unpacked, they would give byte values
    or keys."""
    if isinstance(value, (bytes, dict)):
        raise _error(message)
    try:
        items = list(value)
    except TypeError:
        raise _error(message) from None
    if len(items) != count:
        raise _error(message)
    if any(isinstance(v, bool) or not isinstance(v, (int, float)) for v in items):
        raise _error(not_numbers)
    return items


def _random_years(value):
    """SD,AC,OWN as pipesim's --years-random takes it: the text itself, or
    three numbers, each as the shortest decimal that reads back to it."""
    if isinstance(value, str):
        return value
    message = "years_random=%r: must be \"SD,AC,OWN\" or three numbers (sd, ac, own)" % (value,)
    items = _number_items(value, 3, message, message)
    return ",".join(repr(float(v)) for v in items)


def _plot(value):
    """--plot's WIDTH,DEPTH: the text itself, or a pair of numbers in cm."""
    if isinstance(value, str):
        return value
    message = "plot=%r: must be (width, depth) in cm" % (value,)
    width, depth = _number_items(value, 2, message, message + ", two numbers")
    return f"{width!r},{depth!r}"


def _heights(value):
    """Core heights in whole cm: one or a list."""
    items = [value] if isinstance(value, int) else None
    if items is None:
        if isinstance(value, (str, bytes, dict)):
            raise _error("cores=%r: must be a whole number of cm or a list of them" % (value,))
        try:
            items = list(value)
        except TypeError:
            raise _error("cores=%r: must be a whole number of cm or a list of them" % (value,)) from None
    return [_whole("cores[%d]" % i, h) for i, h in enumerate(items)]


def _table_names(value):
    # Each once, in the order asked.
    return list(dict.fromkeys(_strings("tables", value, "a table name")))


def _error(message):
    from . import InputError
    return InputError(message)


def checked(plants, params, steps, seed, plugin, sets, tables=("series",)):
    """The arguments as the compiled run takes them; params None and plugin
    None are left for the caller's defaults."""
    return dict(plants=_paths("plants", plants),
                params=None if params is None else _paths("params", params),
                steps=_whole("steps", steps),
                seed=None if seed is None else _whole("seed", seed),
                plugin=None if plugin is None else _path("plugin", plugin),
                sets=_settings(sets),
                tables=_table_names(tables))


def checked_more(set_plant, years, years_random, first_year, cores, stand, plot, progress):
    """The rest of pipesim's options as the compiled run takes them, by
    name; those not given are left out."""
    more = {}
    if set_plant:
        more["set_plant"] = _strings("set_plant", set_plant, "a \"[PLANT]/POINTER=VALUE\" string")
    if years is not None:
        more["years"] = _path("years", years)
    if years_random is not None:
        more["years_random"] = _random_years(years_random)
    if first_year is not None:
        more["first_year"] = _whole("first_year", first_year)
    if cores is not None:
        more["cores"] = _heights(cores)
    if stand is not None:
        more["stand"] = _path("stand", stand)
    if plot is not None:
        more["plot"] = _plot(plot)
    if progress is not None:
        if not callable(progress):
            raise _error("progress=%r: must be a function of (step, steps)" % (progress,))
        more["progress"] = progress
    return more


def in_arguments(message):
    """pipesim's message with its leading option named as run()'s argument."""
    for option, argument in _OPTION_OF:
        if message.startswith(option):
            return argument + message[len(option):]
    return message
