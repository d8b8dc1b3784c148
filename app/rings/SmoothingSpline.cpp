#include "app/rings/SmoothingSpline.h"

#include <cmath>

std::vector<double> smoothingSpline(const std::vector<double>& y, double period) {
  const std::size_t n = y.size();
  if (n < 3 || !(period > 0.0)) return y;
  const double w = 2.0 * 3.14159265358979323846 / period;
  const double c = std::cos(w);
  const double lambda = (2.0 + c) / (12.0 * (1.0 - c) * (1.0 - c));
  // The second derivatives m at the n - 2 inner points solve
  // (R + lambda Q'Q) m = Q'y, with R tridiagonal (2/3 on the diagonal, 1/6
  // beside it) and Q' the second difference; the matrix is symmetric and
  // five-banded: d0 on the diagonal, d1 and d2 beside it.
  const std::size_t m = n - 2;
  const double d0 = 2.0 / 3.0 + 6.0 * lambda, d1 = 1.0 / 6.0 - 4.0 * lambda, d2 = lambda;
  // L D L' by rows: l1[i] = L(i, i-1), l2[i] = L(i, i-2).
  std::vector<double> d(m), l1(m, 0.0), l2(m, 0.0), z(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double rhs = y[i] - 2.0 * y[i + 1] + y[i + 2];
    if (i >= 2) l2[i] = d2 / d[i - 2];
    if (i >= 1) l1[i] = (d1 - (i >= 2 ? l2[i] * l1[i - 1] * d[i - 2] : 0.0)) / d[i - 1];
    d[i] = d0 - (i >= 1 ? l1[i] * l1[i] * d[i - 1] : 0.0) - (i >= 2 ? l2[i] * l2[i] * d[i - 2] : 0.0);
    z[i] = rhs - (i >= 1 ? l1[i] * z[i - 1] : 0.0) - (i >= 2 ? l2[i] * z[i - 2] : 0.0);
  }
  std::vector<double> mm(m);
  for (std::size_t k = m; k-- > 0;) {
    mm[k] = z[k] / d[k] - (k + 1 < m ? l1[k + 1] * mm[k + 1] : 0.0) - (k + 2 < m ? l2[k + 2] * mm[k + 2] : 0.0);
  }
  // g = y - lambda Q m, where (Q m)_j = m_(j-1) - 2 m_j + m_(j+1) over the
  // inner points, zero beyond them.
  auto at = [&](std::size_t j) { return j >= 1 && j <= m ? mm[j - 1] : 0.0; };
  std::vector<double> g(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double q = (j >= 1 ? at(j - 1) : 0.0) - 2.0 * at(j) + at(j + 1);
    g[j] = y[j] - lambda * q;
  }
  return g;
}
