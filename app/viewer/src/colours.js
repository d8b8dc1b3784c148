// Colour scales of the viewer: a value between two ends to an RGB byte
// triple, along a ramp from dark blue through green to yellow that stays
// readable in grey and for the common colour blindnesses.
const ramp = [
  [68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37],
];

// The ramp's colour at t in [0, 1] (clamped), into out[0..2].
export function rampColour(t, out) {
  const x = Math.min(1, Math.max(0, Number.isFinite(t) ? t : 0)) * (ramp.length - 1);
  const i = Math.min(ramp.length - 2, Math.floor(x));
  const f = x - i;
  for (let k = 0; k < 3; ++k) out[k] = Math.round(ramp[i][k] + f * (ramp[i + 1][k] - ramp[i][k]));
  return out;
}

// What each colouring shows: its title, its unit, and an element's value
// (NaN: keeps its own colour) from its primitive's columns and step.
export const colourings = {
  age: { title: 'age', unit: 'steps', value: (c, i, step) => step - c.step_appeared[i] },
  diameter: { title: 'diameter', unit: 'cm', value: (c, i) => (c.diameter_cm ? c.diameter_cm[i] : NaN) },
  light: { title: 'light', unit: 'of the open sky', value: (c, i) => (c.light ? c.light[i] : NaN) },
};

// The ends of a colouring over every primitive of every step, so that the
// colours of two steps compare.
export function rangeOf(colouring, primitives) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const p of primitives) {
    for (let i = 0; i < p.count; ++i) {
      const v = colouring.value(p.columns, i, p.step);
      if (Number.isFinite(v)) {
        lo = Math.min(lo, v);
        hi = Math.max(hi, v);
      }
    }
  }
  if (!Number.isFinite(lo)) return null;
  if (colouring === colourings.light) return [0, 1];
  if (colouring === colourings.age || colouring === colourings.diameter) lo = 0;
  return [lo, hi > lo ? hi : lo + 1];
}

// Text for a legend's end.
export function formatValue(v) {
  if (Math.abs(v) >= 100 || Number.isInteger(v)) return String(Math.round(v));
  return v.toPrecision(2);
}
