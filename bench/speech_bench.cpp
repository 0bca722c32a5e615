// Speech: the time from a selection's text entering the speech pipeline to the
// first PCM sample handed to the audio sink, and eSpeak NG's synthesis speed as
// a real-time factor (synthesis time / duration of the sound).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <espeak-ng/speak_lib.h>

#include "bench/pairs.h"
#include "bench/timing_sink.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/tts.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "speech/speech.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Speech {
  TimingSink sink;
  std::unique_ptr<plat::TtsEngine> engine = plat::MakeEspeakEngine(&sink);
  Speech() {
    plat::SetTtsEngine(engine.get());
    status.set_main_voice(0x4220);
    status.set_prompt_voice(0x3121);
    StartSynthesizer();
    RegisterSpeechMessages();
    InitSpeechBuffers();
  }
  ~Speech() {
    StopSynthesizer();
    plat::SetTtsEngine(nullptr);
  }
  void WaitIdle() {
    while (engine->bBusy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    plat::ClearMessages();
    StopSpeech();
  }
};

// Beside it, alternately, its limit: eSpeak NG called directly with the same
// words, in the state the engine left it (voice, parameters, the same sound
// callback into the same sink), until its first sample.
void BM_SelectionToFirstSample(benchmark::State& state) {
  Speech s;
  SpeakString("warm up");
  FlushSpeechBuffer(1);
  s.WaitIdle();
  auto first_sample = [&](auto&& start) {
    s.sink.first = false;
    auto t0 = Clock::now();
    start();
    while (!s.sink.first.load()) std::this_thread::yield();
    double took = std::chrono::duration<double>(s.sink.first_at - t0).count();
    s.WaitIdle();
    return took;
  };
  Pairs pairs;
  for (auto _ : state) {
    double a = first_sample([] {
      SpeakString("hello world");
      FlushSpeechBuffer(1);
    });
    double b = first_sample([] {
      static const char text[] = "hello world";
      espeak_Synth(text, sizeof text, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
    });
    pairs.Add(a, b);
    state.SetIterationTime(a);
  }
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_SelectionToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SynthesisRealTimeFactor(benchmark::State& state) {
  Speech s;
  const char* text =
      "[:np :rate 175 :dv ap 120 pr 100]The quick brown fox jumps over the lazy dog. "
      "She sells sea shells by the sea shore, and the shells she sells are surely sea shells.";
  double synth = 0, audio = 0;
  for (auto _ : state) {
    int64_t before = s.sink.Written();
    auto t0 = Clock::now();
    plat::TtsSpeak(speech_engine, text, 1);
    while (s.engine->bBusy()) std::this_thread::yield();
    synth += std::chrono::duration<double>(Clock::now() - t0).count();
    audio += static_cast<double>(s.sink.Written() - before) / 22050.0;
  }
  state.counters["rtf"] = audio > 0 ? synth / audio : 0;
  state.counters["audio_s"] = audio / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SynthesisRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
