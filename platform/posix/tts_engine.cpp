// The engine calls of the device over the installed engine.
#include <atomic>

#include "platform/tts.h"

namespace plat {

namespace {
// A borrowed pointer. Installing another engine changes what TtsStartup hands out, but a handle
// already given keeps pointing at the earlier one.
std::atomic<TtsEngine*> g_engine{nullptr};
}

void SetTtsEngine(TtsEngine* engine) { g_engine.store(engine); }
TtsEngine* InstalledTtsEngine() { return g_engine.load(); }

int TtsStartup(TtsHandle* handle, int device, int options) {
  if (handle) *handle = nullptr;
  TtsEngine* e = g_engine.load();
  if (!e || !handle) return TTS_FAILED;
  int r = e->Start(device, options);
  // The handle is the engine pointer itself. After any other result it stays null, so later calls
  // on it answer without reaching the engine.
  if (r == TTS_STARTED) *handle = e;
  return r;
}

int TtsSpeak(TtsHandle handle, const char* text, int force) {
  if (!handle || !text) return 1;
  return handle->Speak(text, force);
}

int TtsReset(TtsHandle handle, int purge) { return handle ? handle->Reset(purge) : 1; }

int TtsShutdown(TtsHandle handle) { return handle ? handle->Shutdown() : 1; }

uint32_t TtsVersion(TtsHandle handle) {
  TtsEngine* e = handle ? handle : g_engine.load();
  return e ? e->Version() : 0;
}

bool bTtsBusy(TtsHandle handle) { return handle && handle->bBusy(); }

bool bTtsMarkCurrent(TtsHandle handle, int32_t lparam) {
  // Generation 0 counts as current without asking the engine, even on a null handle.
  if (TtsGenerationOf(lparam) == 0) return true;
  return handle && handle->bMarkCurrent(lparam);
}

}  // namespace plat
