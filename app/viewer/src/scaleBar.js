// The scale bar's length: the longest of 1, 2 or 5 times a power of ten
// metres that fits in `maxPixels` at `metresPerPixel`.
export function niceLength(metresPerPixel, maxPixels) {
  const most = metresPerPixel * maxPixels;
  if (!(most > 0) || !Number.isFinite(most)) return { metres: 0, label: '' };
  const power = 10 ** Math.floor(Math.log10(most));
  const metres = [5, 2, 1].map((m) => m * power).find((m) => m <= most) ?? power;
  const label = metres >= 1 ? `${metres} m` : metres >= 0.01 ? `${+(metres * 100).toPrecision(3)} cm` : `${+(metres * 1000).toPrecision(3)} mm`;
  return { metres, label };
}
