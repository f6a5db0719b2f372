#pragma once
// One figure of a benchmark: the values of its rounds, shown as the median
// with the min and max, so that the noise of a shared machine stays visible.
#include <algorithm>
#include <cstdio>
#include <vector>

struct Figure {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// "  WHAT  median min max UNIT", each value times scale, WHAT in a column of
// width characters.
inline void PrintFigure(int width, const char* what, const Figure& f, const char* unit, double scale) {
  std::printf("  %-*s %9.2f %9.2f %9.2f %s\n", width, what, f.Median() * scale, f.Min() * scale, f.Max() * scale, unit);
}
