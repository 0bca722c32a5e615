// A figure and its limit measured alternately in one run: each iteration times
// the program, then the limit, and the counters give the medians of both and
// the median of the per-pair ratios, which a loaded machine disturbs least.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

class PairedTimes {
 public:
  void Add(double program, double limit) {
    program_.push_back(program);
    limit_.push_back(limit);
    if (limit > 0) ratio_.push_back(program / limit);
  }
  void Report(benchmark::State& state) const {
    state.counters["program_ms"] = Median(program_) * 1000;
    state.counters["limit_ms"] = Median(limit_) * 1000;
    state.counters["ratio"] = Median(ratio_);
  }

 private:
  static double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::vector<double> program_, limit_, ratio_;
};
