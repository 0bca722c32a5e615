// A figure and its limit measured alternately in the same run, so that a load
// from elsewhere on the machine falls on both: each iteration times one run of
// each, and the counters give the median of each and the median of the
// per-pair ratios (figure / limit).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

class Pairs {
 public:
  // Seconds that f took.
  template <class F>
  static double Time(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  // Times figure, then limit, each `batch` times in a row; the iteration's time
  // is the figure's per run.
  template <class F, class L>
  void Run(benchmark::State& state, int batch, F&& figure, L&& limit) {
    double a = Time([&] {
      for (int i = 0; i < batch; i++) figure();
    });
    double b = Time([&] {
      for (int i = 0; i < batch; i++) limit();
    });
    Add(a / batch, b / batch);
    state.SetIterationTime(a / batch);
  }

  void Add(double figure, double limit) {
    figures_.push_back(figure);
    limits_.push_back(limit);
    ratios_.push_back(limit > 0 ? figure / limit : 0);
  }

  // Counters in the given unit (1e3: ms, 1e6: us): figure_*, limit_* and x_limit.
  void Report(benchmark::State& state, double scale, const std::string& unit) {
    if (figures_.empty()) return;
    state.counters["figure_" + unit] = Median(figures_) * scale;
    state.counters["limit_" + unit] = Median(limits_) * scale;
    state.counters["x_limit"] = Median(ratios_);
  }

  static double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  std::vector<double> figures_, limits_, ratios_;
};
