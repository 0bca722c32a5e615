// Compressing a full infrared capture (57,600 words, 0.5 s at the sample
// clock): a remote's frame repeated after short pauses (a carrier record), and
// line noise, the worst case (every run short, the raw record given up after
// its pair limit). Each reports milliseconds beside its limit measured in the
// same run: one bare pass over the same words counting the level changes with
// popcount, the least any reader of every run must do.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <random>
#include <vector>

#include "comm/irsignal.h"
#include "runtime/buffers.h"

namespace {

using Clock = std::chrono::steady_clock;

void SetRun(std::vector<uint32_t>& words, int64_t& at, int64_t n, bool mark) {
  const int64_t end = std::min<int64_t>(at + n, static_cast<int64_t>(words.size()) * 32);
  if (mark)
    for (int64_t i = at; i < end; i++) words[static_cast<size_t>(i / 32)] |= 0x80000000u >> (i % 32);
  at = end;
}

// The built-in record of unit 1, frame after frame with 40 ms between them.
std::vector<uint32_t> RepeatedFrames() {
  std::vector<uint32_t> words(LIR_MAX_SIGNAL, 0);
  int len = 0;
  const uint8_t* rec = BuiltInIrSignal(0, &len);
  const int n = IrRecordInt(rec, 1), period = IrRecordInt(rec, 2), mark = IrRecordInt(rec, 3);
  int64_t at = IrRecordInt(rec, 5);
  const int64_t limit = static_cast<int64_t>(LIR_MAX_SIGNAL) * 32 - 200000;
  while (at < limit) {
    for (int i = IR_CARRIER_HEADER; i < n; i++) {
      uint32_t w = static_cast<uint32_t>(IrRecordInt(rec, i));
      int pulses = static_cast<int>(w & IR_COUNT_MASK);
      bool end = (w & ~IR_COUNT_MASK) == IR_END_MARK;
      int gap = end ? IR_SAMPLE_HZ / 25 : IrRecordInt(rec, ++i);
      for (int p = 0; p < pulses; p++) {
        SetRun(words, at, mark, true);
        SetRun(words, at, p + 1 < pulses ? period - mark : gap, false);
      }
      if (end) break;
    }
  }
  return words;
}

std::vector<uint32_t> Noise() {
  std::mt19937 g(7);
  std::vector<uint32_t> words(LIR_MAX_SIGNAL);
  for (uint32_t& w : words) w = static_cast<uint32_t>(g());
  return words;
}

// The bare pass: level changes between neighbouring samples, over every word.
double BareScanSeconds(const std::vector<uint32_t>& words, int64_t* changes) {
  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    auto t = Clock::now();
    int64_t n = 0;
    uint32_t carry = 0;
    for (uint32_t w : words) {
      n += std::popcount(w ^ (w >> 1 | carry << 31));
      carry = w & 1;
    }
    benchmark::DoNotOptimize(n);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t).count());
    *changes = n;
  }
  return best;
}

void Compress(benchmark::State& state, const std::vector<uint32_t>& words, int want_kind) {
  InitBufferPools();
  double total = 0;
  int kind = -2;
  for (auto _ : state) {
    auto t = Clock::now();
    char* rec = CompressIrSignal(words.data(), static_cast<int>(words.size()));
    double s = std::chrono::duration<double>(Clock::now() - t).count();
    state.SetIterationTime(s);
    total += s;
    kind = rec ? IrRecordInt(rec, 0) : -1;
    if (rec) BufFree(&rec);
  }
  if (kind != want_kind) state.SkipWithError("the capture did not give the record it stands for");
  int64_t changes = 0;
  double bare = BareScanSeconds(words, &changes);
  double mean = total / static_cast<double>(state.iterations());
  state.counters["ms"] = mean * 1000;
  state.counters["limit_aim_ms"] = 10;
  state.counters["bare_scan_ms"] = bare * 1000;
  state.counters["x_bare_scan"] = mean / bare;
  state.counters["level_changes"] = static_cast<double>(changes);
}

void BM_CompressRepeatedFrames(benchmark::State& state) {
  static const std::vector<uint32_t> words = RepeatedFrames();
  Compress(state, words, IR_CARRIER_RECORD);
}
BENCHMARK(BM_CompressRepeatedFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_CompressNoise(benchmark::State& state) {
  static const std::vector<uint32_t> words = Noise();
  Compress(state, words, -1);
}
BENCHMARK(BM_CompressNoise)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
