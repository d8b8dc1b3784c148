"""A small MTG reader, written from the format's rules alone, to check pipesim's MTG.

    python3 mtg_reader.py FILE

Parses the five sections and the topology, rebuilds the tree, checks it
(every internode chain, every branching, every internode's end as far from
the end of the one below it as the internode is long) and prints one line
per axis:

    plant axis bearer_axis bearer_position internodes length...

(bearer 0 0 for a stem; positions 1-based). Any fault: a message on
standard error and exit status 1.
"""

import math
import re
import sys

SECTIONS = ["CODE:", "CLASSES:", "DESCRIPTION:", "FEATURES:", "MTG:"]
STEP = re.compile(r"([/<+])([A-Za-z$][A-Za-z0-9_]*?)(\d+)")


def fail(message):
    sys.stderr.write("mtg_reader: " + message + "\n")
    sys.exit(1)


class Vertex:
    def __init__(self, symbol, index, scale):
        self.symbol, self.index, self.scale = symbol, index, scale
        self.parent = None     # at the same scale
        self.edge = None       # '<' or '+'
        self.complex = None    # at the scale above
        self.components = []
        self.features = {}
        self.bearer = None     # for a branch's first component: the vertex it grew from


def read(path):
    with open(path, encoding="utf-8") as f:
        raw = [line.rstrip("\n") for line in f]
    lines = [l for l in raw if l.strip() and not l.lstrip().startswith("#")]
    starts = {}
    for i, l in enumerate(lines):
        head = l.split("\t")[0]
        if head in SECTIONS:
            starts[head] = i
    if list(sorted(starts, key=starts.get)) != SECTIONS:
        fail("sections %s, expected %s in that order" % (sorted(starts, key=starts.get), SECTIONS))

    def table(name):
        begin = starts[name] + 1
        later = [starts[s] for s in SECTIONS if starts[s] > starts[name]]
        end = min(later) if later else len(lines)
        return [l.split("\t") for l in lines[begin:end]]

    code = lines[starts["CODE:"]].split("\t")
    if len(code) < 2 or code[1] != "FORM-A":
        fail("CODE must be FORM-A: %r" % lines[starts["CODE:"]])

    classes = table("CLASSES:")
    if classes[0][:5] != ["SYMBOL", "SCALE", "DECOMPOSITION", "INDEXATION", "DEFINITION"]:
        fail("CLASSES header %r" % classes[0])
    scale = {}
    for row in classes[1:]:
        if len(row) != 5:
            fail("CLASSES row %r" % row)
        if row[2] not in ("FREE", "CONNECTED", "LINEAR", "<-LINEAR", "+-LINEAR", "NONE"):
            fail("decomposition %r" % row[2])
        scale[row[0]] = int(row[1])
    if scale.get("$") != 0:
        fail("no scale-0 class $")

    description = table("DESCRIPTION:")
    if description[0][:4] != ["LEFT", "RIGHT", "RELTYPE", "MAX"]:
        fail("DESCRIPTION header %r" % description[0])
    for row in description[1:]:
        if len(row) != 4 or row[2] not in ("<", "+") or row[0] not in scale or row[1] not in scale:
            fail("DESCRIPTION row %r" % row)

    features = table("FEATURES:")
    if features[0][:2] != ["NAME", "TYPE"]:
        fail("FEATURES header %r" % features[0])
    names = [r[0] for r in features[1:]]
    types = {r[0]: r[1] for r in features[1:]}
    for n, t in types.items():
        if t not in ("INT", "REAL", "ALPHA") and not re.match(r"DD/MM", t):
            fail("feature %s has type %r" % (n, t))

    mtg = lines[starts["MTG:"] + 1:]
    header = mtg[0].split("\t")
    if header[0] != "ENTITY-CODE":
        fail("MTG header %r" % mtg[0])
    columns = 1
    while columns < len(header) and header[columns] == "":
        columns += 1
    if header[columns:] != names:
        fail("MTG feature columns %r, declared %r" % (header[columns:], names))

    root = Vertex("$", 0, 0)
    last = {}  # column -> last vertex written there
    for number, line in enumerate(mtg[1:], 2):
        cells = line.split("\t")
        topo = cells[:columns]
        filled = [i for i, c in enumerate(topo) if c != ""]
        if len(filled) != 1:
            fail("line %d: %d codes in the topology columns: %r" % (number, len(filled), line))
        column = filled[0]
        text = topo[column]
        if text.startswith("^"):
            if column not in last:
                fail("line %d: ^ with nothing before in column %d" % (number, column))
            at = last[column]
            text = text[1:]
        else:
            at = last[column - 1] if column > 0 else root
            if column > 0 and column - 1 not in last:
                fail("line %d: nothing to the left to branch from" % number)
        steps = STEP.findall(text)
        if "".join(s + c + i for s, c, i in steps) != text or not steps:
            fail("line %d: cannot read the code %r" % (number, text))
        pending_bearer = None
        for sign, symbol, index in steps:
            if symbol not in scale:
                fail("line %d: unknown class %s" % (number, symbol))
            v = Vertex(symbol, int(index), scale[symbol])
            if sign == "/":
                if v.scale != at.scale + 1:
                    fail("line %d: %s/%s%s crosses more than one scale" % (number, at.symbol, symbol, index))
                v.complex = at
                at.components.append(v)
                if pending_bearer is not None:
                    v.parent, v.edge, v.bearer = pending_bearer, "+", pending_bearer
                    pending_bearer = None
            elif v.scale == at.scale:
                v.parent, v.edge, v.complex = at, sign, at.complex
                if sign == "+":
                    v.bearer = at
                at.complex.components.append(v)
            elif v.scale == at.scale - 1 and sign == "+":
                # A branch borne by a component: it hangs on that component's
                # complex, and its first component on the component itself.
                v.parent, v.edge, v.complex = at.complex, "+", at.complex.complex
                v.complex.components.append(v)
                pending_bearer = at
            else:
                fail("line %d: %s%s%s cannot follow %s%d" % (number, sign, symbol, index, at.symbol, at.index))
            at = v
        for name, value in zip(names, cells[columns:]):
            if value == "":
                continue
            t = types[name]
            try:
                at.features[name] = int(value) if t == "INT" else float(value) if t == "REAL" else value
            except ValueError:
                fail("line %d: %s = %r is not %s" % (number, name, value, t))
        if len(cells) > columns + len(names):
            fail("line %d: more cells than features" % number)
        last[column] = at
        for deeper in [c for c in last if c > column]:
            del last[deeper]
    return root


def check(root):
    out = []
    for plant in root.components:
        if plant.symbol != "P":
            fail("a %s at scale 1" % plant.symbol)
        for axis in plant.components:
            if axis.symbol != "A":
                fail("a %s in a plant" % axis.symbol)
            chain = axis.components
            if not chain:
                fail("axis A%d of P%d has no internodes" % (axis.index, plant.index))
            for k, node in enumerate(chain):
                if node.symbol != "I" or node.index != k + 1:
                    fail("axis A%d: component %d is %s%d" % (axis.index, k + 1, node.symbol, node.index))
                if k > 0 and (node.parent is not chain[k - 1] or node.edge != "<"):
                    fail("axis A%d: I%d does not follow I%d" % (axis.index, k + 1, k))
            first = chain[0]
            if axis.parent is None:
                # The stem from its plant's place, the origin unless given.
                below = tuple(plant.features.get(k, 0.0) for k in ("XX", "YY", "ZZ"))
                bearer, position = 0, 0
            else:
                b = first.bearer
                if b is None or first.edge != "+" or b.complex is not axis.parent:
                    fail("axis A%d: its first internode is not borne by its bearer axis" % axis.index)
                below = (b.features["XX"], b.features["YY"], b.features["ZZ"])
                bearer, position = axis.parent.index, b.index
            for node in chain:
                end = (node.features["XX"], node.features["YY"], node.features["ZZ"])
                length = node.features["Length"]
                # Nine significant digits of each coordinate and of the length.
                tolerance = 2e-8 * max(abs(x) for x in end + below) + 1e-8 * length + 1e-12
                if abs(math.dist(end, below) - length) > tolerance:
                    fail("A%d I%d ends %.12g from the end below it but is %.12g long" %
                         (axis.index, node.index, math.dist(end, below), length))
                below = end
            out.append("%d %d %d %d %d %s" % (plant.index, axis.index, bearer, position, len(chain),
                                               " ".join(repr(n.features["Length"]) for n in chain)))
    return out


if __name__ == "__main__":
    if len(sys.argv) != 2:
        fail("usage: mtg_reader.py FILE")
    print("\n".join(check(read(sys.argv[1]))))
