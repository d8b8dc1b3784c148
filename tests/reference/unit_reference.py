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
