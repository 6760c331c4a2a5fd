// Figures printed the way bench/report.mjs prints them: name, value, unit and the budget.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kordel::bench {

inline void report(const std::string& name, double value, const char* unit, double budget = NAN, int digits = -1) {
  if (digits < 0) digits = std::fabs(value) < 10 ? 3 : 1;
  std::printf("%s: %.*f %s", name.c_str(), digits, value, unit);
  if (!std::isnan(budget)) std::printf("  (budget %g %s%s)", budget, unit, value > budget ? ", OVER" : "");
  std::printf("\n");
  std::fflush(stdout);
}

// The smallest value with at least p percent of the values at or below it.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * values.size()));
  return values[std::min(values.size() - 1, rank ? rank - 1 : 0)];
}

}  // namespace kordel::bench
