// Audio out: a sink takes 16-bit mono PCM and reports how much of it has been
// played. Three kinds: the sound device (the sound server), a silent sink
// that keeps time as a device would, and a capturing sink that keeps the
// samples and can stream them to a WAV file (headless runs and tests).
// The output volume is the sink's own gain on our samples; the system mixer is
// left alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Prepares the sink for sample_rate Hz, 16-bit mono. False when it cannot play.
  virtual bool Open(int sample_rate) = 0;
  virtual void Close() = 0;
  // Queues samples, scaled by the gain. Returns how many were taken: fewer than
  // count while the sink's buffer is full (the caller offers the rest later).
  virtual int Write(const int16_t* samples, int count) = 0;
  // Samples played since Open; never more than Written(). Samples dropped by
  // Flush count as played.
  virtual int64_t Played() = 0;
  // Drops what has been queued and not yet played.
  virtual void Flush() = 0;

  int64_t Written() const { return written_.load(); }
  int SampleRate() const { return rate_; }
  // 0.0 (silence) .. 1.0 (our samples as they are).
  void SetGain(float gain);
  float Gain() const { return gain_.load(); }

 protected:
  // Copies n samples from in to out scaled by the gain.
  void Scale(const int16_t* in, int16_t* out, int n) const;
  std::atomic<int64_t> written_{0};
  std::atomic<float> gain_{1.0f};
  int rate_ = 0;
};

// Keeps time without sound: samples are "played" at the sample rate from the
// moment they are written, one after the other.
std::unique_ptr<AudioSink> MakeSilentSink();

// Plays at once: every sample written counts as played. Keeps the samples when
// keep is set, and streams them to wav_path (a RIFF WAVE file whose sizes are
// brought up to date after every write, so it is whole whenever the process ends).
class CaptureSink : public AudioSink {
 public:
  CaptureSink(const std::string& wav_path, bool keep);
  ~CaptureSink() override;
  bool Open(int sample_rate) override;
  void Close() override;
  int Write(const int16_t* samples, int count) override;
  int64_t Played() override { return written_.load(); }
  void Flush() override {}
  std::vector<int16_t> Samples();
  void ClearSamples();
  // False when the WAV file could not be created or written.
  bool bWavOk() const { return wav_ok_; }

 private:
  void UpdateWavSizes();
  std::mutex m_;
  std::vector<int16_t> samples_;
  std::string path_;
  bool keep_;
  int fd_ = -1;
  bool wav_ok_ = true;
  int64_t wav_bytes_ = 0;
};

// The 44-byte header of a 16-bit mono PCM WAVE file holding data_bytes of samples.
void WavHeader(uint8_t out[44], int sample_rate, uint32_t data_bytes);

// The sound device: the user's PulseAudio (or PipeWire) server, else ALSA's
// default device, opened by the sink's own playback thread when the sink is
// opened (Open does not wait for it). A device that fails is opened again at
// once; where none opens the sink keeps time as the silent sink does (what
// was written meanwhile is never played later), stderr says so once with the
// reason, and the device is tried again at the next utterance and, once one
// was heard, between utterances after half a second, then less often (at
// least every 8 s), so the first word after a sound server came back is
// heard as soon as any other.
std::unique_ptr<AudioSink> MakeDeviceSink();
// What the user is to be told when the sound that was heard is lost, once
// each time; empty when there is nothing new to tell. Taken by the window.
// heard_again is set when the sound has been heard again since the last
// notice taken: that notice is over.
std::string TakeSoundNotice(bool* heard_again = nullptr);

// The program's audio out (installed by main; nullptr until then).
void SetAudioOut(AudioSink* sink);
AudioSink* AudioOut();
// The device volume as a value 0..65535, applied as the gain of the audio out
// (and kept for a sink installed later).
void SetOutputVolume(int value);
int OutputVolume();

// Audio in: 16-bit mono PCM from a microphone, taken by the recorder as it
// comes.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Starts capturing at sample_rate Hz. False when there is nothing to capture from.
  virtual bool Open(int sample_rate) = 0;
  virtual void Close() = 0;
  // Takes up to max captured samples; 0 when none are waiting.
  virtual int Read(int16_t* out, int max) = 0;
};

// The microphone: ALSA's default capture device, opened at Open (which fails
// when there is none).
std::unique_ptr<AudioSource> MakeDeviceSource();
// A pretended microphone that has captured the samples of a WAV file (16-bit
// or 8-bit PCM, any rate, mixed to mono and brought to the rate asked for),
// all at once: Read hands them out, then nothing. Open fails when the file
// cannot be read as such a WAV file.
std::unique_ptr<AudioSource> MakeWavFileSource(const std::string& wav_path);

// The program's audio in (installed by main; nullptr: no microphone).
void SetAudioIn(AudioSource* source);
AudioSource* AudioIn();

}  // namespace plat
