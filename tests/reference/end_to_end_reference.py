#!/usr/bin/env python3
"""Expected report lines and diameters of the plug-in end-to-end test
(tests/plugin_end_to_end_test.cpp), worked from the pipe model's rules in
float32 (struct rounding) and float64, without the C++ code.

The plant: a stem of 3 internodes (a 4th from clock 3), a woody branch on
stem internode 2 with 2 internodes, and leaves on stem internodes 0 and 2
(a third on internode 3 from clock 3) and on branch internodes 0 and 1.
It grows twice, with the parameters and dimensions of each of RUNS.
"""
import math
import struct

PI = 3.141592653589793


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits64(x):
    return '0x%016xull' % struct.unpack('<Q', struct.pack('<d', x))[0]


# Parameters, as in the test's parameter file; set by run().
OPTION_BIOMASS = FORK = LEAF_COEFF = MIN_RINGS = SLOPE = None


class Law:
    def __init__(self, initial, final, approach):
        self.initial, self.final, self.approach = f32(initial), f32(final), f32(approach)

    def after(self, start, tests):
        n = max(tests, 0)
        remaining = f32(f32(1.0 - self.approach) ** n)  # exact for approach 0 and 0.5
        return f32(self.final - f32(f32(self.final - start) * remaining))


class Cls:
    def __init__(self, leaf, length, diameter):
        self.leaf, self.length, self.diameter = leaf, length, diameter


STEM = BRANCH = LEAF = None  # set by run()


class Internode:
    def __init__(self):
        self.rec = {}


class Axis:
    def __init__(self, cls, bearer=None, index=0, bud=0.0):
        self.cls, self.bearer, self.index, self.bud = cls, bearer, index, bud
        self.internodes = []
        self.rec = {}
        self.borne = []
        if bearer:
            bearer.borne.append(self)


def decompose(axis, e):
    if axis.cls.leaf:
        return
    e.rec['ring number'] = 0
    e.rec.setdefault('length', 0.0)
    e.rec['volume'] = 0.0
    e.rec['ring surface'] = []
    for k in ('us', 'cs'):
        if k in e.rec:
            e.rec[k] = 0.0


def grow(axis):
    e = Internode()
    axis.internodes.append(e)
    decompose(axis, e)
    return e


def forest(stem):
    order = []

    def visit(a):
        order.append(a)
        for b in a.borne:
            visit(b)
    visit(stem)
    return order


def test_count(axis, clock):
    t = f32(axis.bud)
    n = 0
    while clock - 1e-6 > t:
        n += 1
        t = f32(t + f32((1.0 / 1.0) / 1.0))
    return n


def conductivity(axis, clock, last):
    if not axis.internodes:
        return 0.0
    n = test_count(axis, clock)
    length = axis.cls.length.after(axis.cls.length.initial, n)
    diameter = axis.cls.diameter.after(axis.cls.diameter.initial, n)
    k = f32(f32(length * LEAF_COEFF) * diameter)
    return f32((clock - last) * k)


def effective(n):
    m = f32(n)
    if MIN_RINGS > m:
        return n
    t4 = f32(f32(m - f32(f32(m - MIN_RINGS) * SLOPE)) - 1.0)
    return int(t4)


def create_ring(axis, i, clock):
    e = axis.internodes[i]
    n_tests = test_count(axis, clock)
    l0, d0 = axis.cls.length.initial, axis.cls.diameter.initial
    r = f32(0.5 * d0)
    a0 = f32(f32(r * r) * PI)
    length = axis.cls.length.after(l0, n_tests)
    if e.rec['length'] == 0.0:
        e.rec['length'] = length
    n = e.rec['ring number']
    k = effective(n)
    rings = e.rec['ring surface']
    cs = 0.0
    for j in range(n - 1, n - k - 1, -1):
        cs = f32(cs + rings[j])
    e.rec['cs'] = cs
    if i > 0:
        target = axis.internodes[i - 1]
    elif axis.bearer is not None:
        target = axis.bearer.internodes[axis.index]
    else:
        target = None
    if target is not None and 'us' in target.rec:
        target.rec['us'] = f32(target.rec['us'] + cs)
    e.rec['ring number'] = n + 1
    rings.append(a0 if n == 0 else 0.0)


def path(axis):
    walked = [(e, True) for e in reversed(axis.internodes)]
    below, index = axis.bearer, axis.index
    while below is not None:
        walked += [(below.internodes[j], False) for j in range(index, -1, -1)]
        below, index = below.bearer, below.index
    return walked


def rings_surface(axis, plant):
    s = axis.rec.get('leaf surface', 0.0)
    walk = path(axis)
    if OPTION_BIOMASS:
        total = 0.0
        for e, _ in walk:
            if 'length' in e.rec:
                total = f32(total + e.rec['length'])
        if total == 0.0:
            return
        s = f32(s / total)
    r = 0.0
    for e, on_start in walk:
        rec = e.rec
        if FORK != 1.0 and not on_start and 'fc' not in rec:
            rec['fc'] = FORK
        rec.setdefault('us', 0.0)
        u = f32(rec['us'] + r)
        rec['us'] = u
        if 'length' not in rec:
            continue
        if 'cs' not in rec or rec['cs'] == 0.0:
            rec['cs'] = s
            r = s
            CASES['restart'] += 1
        elif u > rec['cs']:
            c = rec['cs']
            if f32(r + c) > u:
                r = f32(u - c)
                rec['cs'] = f32(c + f32(u - c))
                CASES['clamped'] += 1
            else:
                rec['cs'] = f32(r + c)
                if f32(r + c) == u:
                    CASES['on the boundary'] += 1
                else:
                    CASES['unclamped' if r > 0 else 'open, nothing arriving'] += 1
        else:
            r = 0.0
            CASES['covered'] += 1
        v = f32(rec['length'] * r)
        plant['addedWoodVolume'] = f32(plant['addedWoodVolume'] + v)
        rec['volume'] = f32(rec['volume'] + v)
        youngest = rec['ring number'] - 1
        rec['ring surface'][youngest] = f32(rec['ring surface'][youngest] + r)


CASES = {'restart': 0, 'clamped': 0, 'on the boundary': 0, 'unclamped': 0, 'open, nothing arriving': 0,
         'covered': 0}


def fmt(x):
    return '%g' % x


def growth_step(stem, plant, clock, state):
    if f32(state['last']) == clock:
        return None
    plant['addedWoodVolume'] = 0.0
    axes = forest(stem)
    woody = [a for a in axes if not a.cls.leaf]
    for a in woody:
        a.rec['leaf surface'] = 0.0
        for e in a.internodes:
            if 'us' in e.rec:
                e.rec['us'] = 0.0
    for a in axes:
        if a.cls.leaf:
            c = conductivity(a, clock, state['last'])
            a.bearer.rec['leaf surface'] = f32(c + a.bearer.rec['leaf surface'])
    for a in woody:
        for i in range(len(a.internodes) - 1, -1, -1):
            create_ring(a, i, clock)
    for a in woody:
        if a.internodes:
            rings_surface(a, plant)
    wood = 0.0
    for a in woody:
        for e in a.internodes:
            wood = f32(wood + e.rec['volume'])
    height, dbh = 0.0, 0.0
    for e in stem.internodes:
        height = f32(height + e.rec['length'])
        if height >= 130.0 and dbh == 0.0:
            dbh = f32(math.sqrt(f32(4.0 * e.rec['volume']) / PI / e.rec['length']))
            if 'fc' in e.rec:
                dbh = f32(dbh * e.rec['fc'])
    ratio = f32(height / dbh) if dbh != 0.0 else float('inf')
    line = 'stem lng = %s dbh = %s H/D %s woodvolume = %s plant = %s age = %s' % (
        fmt(height), fmt(dbh), fmt(ratio), fmt(f32(wood / f32(1e6))), 'oak', fmt(f32(clock)))
    state['last'] = f32(clock)
    return line


def diameters(stem, preset):
    answers = []
    for a in forest(stem):
        for e in a.internodes:
            rec = e.rec
            value = preset
            if 'volume' in rec:
                if rec['length'] > 0.0:
                    value = math.sqrt(f32(4.0 * rec['volume']) / PI / rec['length'])
                if 'fc' in rec:
                    value = rec['fc'] * value
                    del rec['fc']
            answers.append(value)
    return answers


# The two runs of the test. The first has coefficients and dimensions that a
# float holds exactly; the second has none that it does, so that a product
# or a sum taken in double where the model takes it in float, or the clamp
# moved onto its boundary (which this plant meets), shows in the bits.
RUNS = {
    'exact': dict(parameters=dict(OPTION_BIOMASS=True, FORK=0.8, LEAF_COEFF=1.0, MIN_RINGS=2.0, SLOPE=0.5),
                  stem=((50, 50, 0), (0.4, 0.4, 0)), branch=((20, 20, 0), (0.2, 0.2, 0)),
                  leaf=((2, 6, 0.5), (0.5, 0.5, 0))),
    'inexact': dict(parameters=dict(OPTION_BIOMASS=False, FORK=0.7, LEAF_COEFF=0.3, MIN_RINGS=1.0, SLOPE=0.3),
                    stem=((43.7, 43.7, 0), (0.3, 0.3, 0)), branch=((7.3, 7.3, 0), (0.7, 0.7, 0)),
                    leaf=((1.1, 3.7, 0.5), (0.9, 0.9, 0))),
}


def configure(run):
    global OPTION_BIOMASS, FORK, LEAF_COEFF, MIN_RINGS, SLOPE, STEM, BRANCH, LEAF
    p = run['parameters']
    OPTION_BIOMASS = p['OPTION_BIOMASS']
    FORK, LEAF_COEFF, MIN_RINGS, SLOPE = (f32(p[k]) for k in ('FORK', 'LEAF_COEFF', 'MIN_RINGS', 'SLOPE'))
    STEM, BRANCH, LEAF = (Cls(name == 'leaf', Law(*run[name][0]), Law(*run[name][1]))
                          for name in ('stem', 'branch', 'leaf'))
    for k in CASES:
        CASES[k] = 0


def simulate():
    """Yields (clock, report line or None, diameters) for each notification."""
    plant = {}
    state = {'last': 0.0}
    stem = Axis(STEM)
    for _ in range(3):
        grow(stem)
    # Attach order is the forest walk order: a leaf on stem 0, the branch on
    # stem 2 with a leaf on its internode 0 and two on 1, then a leaf on
    # stem 2. The branch's leaves outweigh the stem's, so that its surface
    # arriving on the stem exceeds what the stem's own call left there.
    grow(Axis(LEAF, stem, 0))
    branch = Axis(BRANCH, stem, 2)
    grow(branch)
    grow(branch)
    grow(Axis(LEAF, branch, 0))
    grow(Axis(LEAF, branch, 1))
    grow(Axis(LEAF, branch, 1))
    grow(Axis(LEAF, stem, 2))

    preset = -1.0
    for clock in (1.0, 2.0, 3.0, 4.0, 4.0):
        if clock == 3.0:
            grow(stem)
            grow(Axis(LEAF, stem, 3, bud=3.0))
        line = growth_step(stem, plant, clock, state)
        yield clock, line, diameters(stem, preset)


def main():
    for name, run in RUNS.items():
        configure(run)
        print('run %s' % name)
        for clock, line, answers in simulate():
            print('clock %g: %s' % (clock, line))
            for d in answers:
                print('    %s,  // %r' % (bits64(d), d))
        print('distribution cases met:', CASES)


if __name__ == '__main__':
    main()
