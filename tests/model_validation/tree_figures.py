"""What a forester reads off a grown plant: pipesim's table and series of one
run, turned into the figures the model-validation suite checks."""

import csv
import json
import re
from collections import defaultdict


def plant_kinds(path):
    """Class name -> "woody" or "leaf", from a plant description."""
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"^\s*//.*$", "", text, flags=re.M)
    return {c["name"]: c["kind"] for c in json.loads(text)["classes"]}


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def figures(table, series, kinds, age):
    """The figures at `age`, the last step of the run that wrote `table`."""
    by_age = {int(r["age"]): r for r in series}
    now = by_age[age]
    height = float(now["stem_length_cm"])
    dbh = float(now["dbh_cm"] or 0)
    leaves = set()
    leaf_area = 0.0
    woody_zero = 0
    lowest = float("inf")
    xs, ys = [], []
    base_of = {}  # axis -> its first internode, where it joins its bearer
    bearer = {}
    for r in table:
        axis = int(r["axis"])
        leaf = kinds[r["axis_class"]] == "leaf"
        if int(r["internode_index"]) == 0:
            base_of[axis] = r
        if r["bearer_axis"]:
            bearer[axis] = int(r["bearer_axis"])
        for k in ("start_z_cm", "end_z_cm"):
            lowest = min(lowest, float(r[k]))
        if leaf:
            leaves.add(axis)
            xs.append(float(r["end_x_cm"]))
            ys.append(float(r["end_y_cm"]))
            leaf_area += float(r["length_cm"]) * float(r["diameter_cm"])
        elif float(r["diameter_cm"]) == 0.0 and int(r["step_appeared"]) < age:
            woody_zero += 1
    # The crown starts where the lowest first-order branch with a living
    # leaf on it or on what it bears joins the stem.
    crown_base = height
    for leaf in leaves:
        a = bearer.get(leaf)
        while a is not None and a in bearer and bearer[a] != 1:
            a = bearer[a]
        if a is None or a == 1:
            continue
        crown_base = min(crown_base, float(base_of[a]["start_z_cm"]))
    merchantable = sum(float(r["volume_cm3"]) for r in table
                       if kinds[r["axis_class"]] == "woody" and float(r["diameter_cm"]) >= MERCHANTABLE_CM)
    top = max((float(r["end_z_cm"]) for r in table), default=0.0)
    basal = 3.14159265 / 4 * dbh * dbh
    projection = hull_area(list(zip(xs, ys))) / 1e4
    gain = None
    if age >= 60 and 50 in by_age:
        gain = float(by_age[60]["dbh_cm"]) - float(by_age[50]["dbh_cm"])
    return {
        "age": age,
        "height_m": height / 100.0,
        "dbh_cm": dbh,
        "hd": float(now["h_over_d"] or 0),
        "live_crown_ratio": (height - crown_base) / height if height > 0 else 0.0,
        "leaves": len(leaves),
        "leaf_area_m2": leaf_area / 1e4,
        # Crown diameter: the mean of its spread along x and along y.
        "crown_m": ((max(xs) - min(xs)) + (max(ys) - min(ys))) / 200.0 if xs else 0.0,
        "woody_zero": woody_zero,
        "lowest_cm": lowest,
        "shed": int(now["shed_woody_axes"]),
        "internodes": len(table),
        "dbh_gain_50_60": gain,
        # The tree's height as a forester reads it: its highest point.
        "top_m": top / 100.0,
        # The crown's projection: the outline of its leaves seen from above.
        "projection_m2": projection,
        "lai": leaf_area / 1e4 / projection if projection > 0 else 0.0,
        # Merchantable wood (stem and limbs at least 7 cm across) over basal
        # area x height: the form factor of a broadleaf that parts into limbs.
        "form_factor": merchantable / (basal * top) if basal > 0 and top > 0 else 0.0,
        "parting": parting(table, kinds),
    }


# Wood thinner than this is not merchantable: the forester's limit for
# the stem and limbs that are measured as timber.
MERCHANTABLE_CM = 7.0


def hull_area(points):
    """The area of the convex hull of (x, y) points, in their units squared."""
    pts = sorted(set(points))
    if len(pts) < 3:
        return 0.0

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    def half(seq):
        out = []
        for p in seq:
            while len(out) >= 2 and cross(out[-2], out[-1], p) <= 0:
                out.pop()
            out.append(p)
        return out[:-1]

    hull = half(pts) + half(reversed(pts))
    return abs(sum(hull[i][0] * hull[i - 1][1] - hull[i - 1][0] * hull[i][1] for i in range(len(hull)))) / 2


def parting(table, kinds):
    """Where the stem parts: the heights (m) of the first-order woody
    laterals at their base at least half as thick as the stem just above
    them and a quarter of the stem at its foot (not the young shoots at the
    stem's top), lowest first."""
    stem = {int(r["internode_index"]): float(r["diameter_cm"]) for r in table if r["axis"] == "1"}
    out = []
    for r in table:
        if r["bearer_axis"] != "1" or r["internode_index"] != "0" or kinds[r["axis_class"]] != "woody":
            continue
        above = stem.get(int(r["bearer_internode_index"]) + 1)
        thick = float(r["diameter_cm"])
        if above and thick >= 0.5 * above and thick >= 0.25 * stem[0]:
            out.append(float(r["start_z_cm"]) / 100.0)
    return sorted(out)


def children(table):
    """(axis, internode index) -> its row, and each woody internode's
    successors: the next internode of its axis and the first internode of
    every woody lateral it bears."""
    at = {(int(r["axis"]), int(r["internode_index"])): r for r in table}
    borne = defaultdict(list)
    for r in table:
        if r["bearer_axis"] and r["internode_index"] == "0":
            borne[(int(r["bearer_axis"]), int(r["bearer_internode_index"]))].append(r)
    return at, borne


def leaf_surface_above(table, kinds):
    """Stem internode index -> the leaf surface (cm2) whose path to the base
    passes through it."""
    bearer = {}
    stem_index = {}
    for r in table:
        if r["internode_index"] == "0" and r["bearer_axis"]:
            bearer[int(r["axis"])] = (int(r["bearer_axis"]), int(r["bearer_internode_index"]))
    def on_stem(axis):
        # The stem internode through which the axis's path reaches the base.
        if axis in stem_index:
            return stem_index[axis]
        b, i = bearer[axis]
        stem_index[axis] = i if b == 1 else on_stem(b)
        return stem_index[axis]
    stem_length = sum(1 for r in table if r["axis"] == "1")
    through = [0.0] * (stem_length + 1)
    for r in table:
        if kinds[r["axis_class"]] != "leaf":
            continue
        through[on_stem(int(r["axis"]))] += float(r["length_cm"]) * float(r["diameter_cm"])
    # A leaf borne at stem internode i feeds internodes 0..i.
    above = [0.0] * stem_length
    running = 0.0
    for i in range(stem_length - 1, -1, -1):
        running += through[i]
        above[i] = running
    return above


def fork_area_ratios(table, kinds):
    """At every woody internode that bears a woody lateral: the children's
    cross-sections (the next internode of its axis and each woody lateral's
    first) over its own."""
    at, borne = children(table)
    out = []
    for (axis, index), laterals in borne.items():
        parent = at.get((axis, index))
        nxt = at.get((axis, index + 1))
        woody = [r for r in laterals if kinds[r["axis_class"]] != "leaf"]
        if not parent or not nxt or not woody or float(parent["diameter_cm"]) <= 0:
            continue
        children_area = float(nxt["diameter_cm"]) ** 2 + sum(float(r["diameter_cm"]) ** 2 for r in woody)
        out.append(children_area / float(parent["diameter_cm"]) ** 2)
    return out
