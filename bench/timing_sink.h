// An audio sink for benchmarks: plays at once and notes when the first sample
// arrived.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/audio.h"

class TimingSink : public plat::AudioSink {
 public:
  using Clock = std::chrono::steady_clock;
  bool Open(int rate) override {
    rate_ = rate;
    return true;
  }
  void Close() override {}
  int Write(const int16_t*, int n) override {
    if (!first.load()) first_at = Clock::now(), first = true;
    written_ += n;
    return n;
  }
  int64_t Played() override { return written_.load(); }
  void Flush() override {}
  std::atomic<bool> first{false};
  Clock::time_point first_at;
};
