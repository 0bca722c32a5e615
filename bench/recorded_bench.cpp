// Recorded speech: from the recorded request the main loop queues after a
// key's selection to the first sample of the recording in the audio sink,
// against the bare work of opening the file, reading its format and handing a
// first decoded piece to the sink from a thread started for it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing_sink.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "speech/speech.h"
#include "speech/wav.h"

namespace {

using Clock = std::chrono::steady_clock;

// A data root holding RSP\1\M04.WAV: two seconds of an 11,025 Hz A-law recording.
struct Fixture {
  std::string root = (std::filesystem::temp_directory_path() / "tessary-bench-recorded").string();
  TimingSink sink;
  Fixture() {
    std::filesystem::create_directories(root + "/RSP/1");
    plat::SetDataRoot(root);
    user_area = 1;
    std::vector<uint8_t> file(REC_HEADER_SIZE + 2 * REC_RATE);
    RecordingHeader(file.data(), 2 * REC_RATE);
    for (size_t i = REC_HEADER_SIZE; i < file.size(); i++) file[i] = LinearToAlaw(static_cast<int16_t>((i % 50) * 500));
    FILE* f = std::fopen((root + "/RSP/1/M04.WAV").c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    sink.Open(22050);
    plat::SetAudioOut(&sink);
    status.set_speech_on(1);
    status.set_volume(10);
  }
  ~Fixture() {
    StopSpeech();
    plat::SetAudioOut(nullptr);
    std::filesystem::remove_all(root);
  }
};

void BM_RecordedRequestToFirstSample(benchmark::State& state) {
  Fixture fx;
  const uint8_t icon[] = {4};
  for (auto _ : state) {
    fx.sink.first = false;
    auto t0 = Clock::now();
    QueueRecordedSpeech(icon, 1, 'M');
    while (!fx.sink.first.load()) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(fx.sink.first_at - t0).count());
    StopSpeech();
    plat::ClearMessages();
  }
}
BENCHMARK(BM_RecordedRequestToFirstSample)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The limit: the same file opened, its format read, a first piece decoded and
// written to the sink on a thread started for it, with no queue and no player.
void BM_BareFileToFirstSample(benchmark::State& state) {
  Fixture fx;
  std::vector<uint8_t> head(65536), part(4096);
  std::vector<int16_t> pcm(4096);
  for (auto _ : state) {
    fx.sink.first = false;
    auto t0 = Clock::now();
    auto host = plat::ResolvePath("RSP\\1\\M04.WAV");
    FILE* f = std::fopen(host->c_str(), "rb");
    size_t got = std::fread(head.data(), 1, head.size(), f);
    SoundFormat fmt = ReadSoundFormat(head.data(), got, got);
    std::thread t([&] {
      std::fseek(f, static_cast<long>(fmt.data_offset), SEEK_SET);
      size_t n = std::fread(part.data(), 1, part.size(), f);
      size_t s = DecodeSamples(fmt, part.data(), n, pcm.data());
      fx.sink.Write(pcm.data(), static_cast<int>(s));
    });
    while (!fx.sink.first.load()) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(fx.sink.first_at - t0).count());
    t.join();
    std::fclose(f);
  }
}
BENCHMARK(BM_BareFileToFirstSample)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
