#!/usr/bin/env python3
"""Reference values for the plug-in's unit tests, worked from the model's
rules in float32 (struct rounding) and float64, independently of the C++."""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits32(x):
    return '0x%08x' % struct.unpack('<I', struct.pack('<f', x))[0]


def bits64(x):
    return '0x%016x' % struct.unpack('<Q', struct.pack('<d', x))[0]


PI = 3.141592653589793

# Leaf conductivity: length law 2 -> 10 with approach 0.5 after 3 tests,
# diameter 0.1, coefficient 1.5, clock 2.5, last step at 0.5.
L = f32(10 - f32(8 * f32(0.5 ** 3)))
D = f32(0.1)
k = f32(f32(L * f32(1.5)) * D)
c = f32((2.5 - f32(0.5)) * k)
print('conductivity', c, bits32(c))
# Fresh engine: the whole clock 2.5 is the elapsed time.
c0 = f32(2.5 * k)
print('conductivity fresh', c0, bits32(c0))

# First ring of an internode of initial diameter 0.3.
r = f32(0.5 * f32(0.3))
a0 = f32(f32(r * r) * PI)
print('a0(0.3)', a0, bits32(a0))

# Cylinder diameters.
for v, l in ((1.0, 1.0), (25.0, 4.0), (3.0, 7.0)):
    d = math.sqrt(f32(4.0 * f32(v)) / PI / f32(l))
    print('diameter', v, l, repr(d), bits64(d))

# Biomass 10/20 example: S = 3 / 30.
S = f32(f32(3.0) / f32(30.0))
print('S biomass', S, bits32(S), 'volumes', f32(10 * S), f32(20 * S),
      'added', f32(f32(0 + f32(10 * S)) + f32(20 * S)))


def g(x):
    """A float widened to double, printed as a stream does by default."""
    return '%g' % x


def dbh(volume, length, fc=None):
    d = f32(math.sqrt(f32(4.0 * f32(volume)) / PI / f32(length)))
    return f32(d * f32(fc)) if fc is not None else d


# Stem report: internodes of lengths 100, 50, 40 and volumes 1000, 3000, 5000;
# breast height is reached at the second one.
h = f32(f32(f32(100) + 50) + 40)
wv = f32(f32(f32(f32(1000) + 3000) + 5000) / f32(1e6))
wv3 = f32(f32(f32(1000) + 5000) / f32(1e6))  # the second without volume
for name, d, w in (('at 2nd', dbh(3000, 50), wv), ('at 2nd fc 0.5', dbh(3000, 50, 0.5), wv),
                   ('at 3rd', dbh(5000, 40), wv3)):
    print('report', name, 'stem lng = %s dbh = %s H/D %s woodvolume = %s' % (g(h), g(d), g(f32(h / d)), g(w)))
# Lengths 140 (no volume), none (volume 3000), 40 (volume 5000).
h2 = f32(f32(140) + 40)
wv2 = f32(f32(f32(3000) + 5000) / f32(1e6))
d2 = dbh(5000, 40)
print('report skip', 'stem lng = %s dbh = %s H/D %s woodvolume = %s' % (g(h2), g(d2), g(f32(h2 / d2)), g(wv2)))
print('age 0.1', g(f32(0.1)))

# Values a float does not hold exactly: every product and sum rounds, so an
# operation taken in double instead of float changes the last bit.

# Leaf conductivity of a leaf 1.1 long and 0.9 wide, coefficient 0.3:
# (1.1 x 0.3) x 0.9 per clock unit, over clock 3 since a step at 0.7.
k = f32(f32(f32(1.1) * f32(0.3)) * f32(0.9))
print('conductivity per unit 1.1 x 0.9 x 0.3', repr(k), bits32(k))
c = f32((3.0 - f32(0.7)) * k)
print('conductivity 1.1 x 0.9 x 0.3 over 3 - 0.7', repr(c), bits32(c))


def distribute(path, s, added):
    """The distribution down a root axis without the biomass option. path:
    the elements top first, each a dict of length, us, cs, volume and its
    youngest ring; gives the elements after the walk and the added wood."""
    r = 0.0
    walked = []
    for e in path:
        e = dict(e)
        u = f32(e['us'] + r)
        e['us'] = u
        c = e['cs']
        if c == 0.0:
            e['cs'] = s
            r = s
        elif u > c:
            if f32(r + c) > u:
                r = f32(u - c)
                e['cs'] = f32(c + f32(u - c))
            else:
                e['cs'] = f32(r + c)
        else:
            r = 0.0
        v = f32(e['length'] * r)
        added = f32(added + v)
        e['volume'] = f32(e['volume'] + v)
        e['ring'] = f32(e['ring'] + r)
        walked.append(e)
    return walked, added


# Leaf surface 0.3 down a root axis of lengths 7.3 (top), 2.9, 5.1 with
# volumes from earlier growth. The middle element's "us" equals its "cs", so
# r + cs lands exactly on u = us + r: the clamp's boundary, not taken.
path = [dict(length=f32(7.3), us=0.0, cs=0.0, volume=f32(0.1), ring=f32(0.5)),
        dict(length=f32(2.9), us=f32(1.1), cs=f32(1.1), volume=f32(0.7), ring=f32(0.5)),
        dict(length=f32(5.1), us=f32(0.6), cs=f32(0.2), volume=f32(0.1), ring=f32(0.5))]
walked, added = distribute(path, f32(0.3), f32(0.1))
for name, e in zip(('top', 'middle', 'base'), walked):
    print('distribution', name, ' '.join('%s %s' % (key, bits32(e[key]))
                                         for key in ('us', 'cs', 'volume', 'ring')))
print('distribution added', bits32(added))
