#include "platform/wave_player.h"

#include <SDL.h>

#include <QByteArray>
#include <QFile>
#include <chrono>
#include <cmath>
#include <thread>

namespace {
// A short two-note chime that stands in for any cue that cannot be played.
struct DefaultSound {
  SDL_AudioSpec audio{};
  std::vector<int16_t> samples;

  DefaultSound() {
    audio.freq = 22050;
    audio.format = AUDIO_S16SYS;
    audio.channels = 1;
    audio.samples = 1024;
    const int perNote = audio.freq / 8;
    for (double pitch : {880.0, 660.0}) {
      for (int i = 0; i < perNote; ++i) {
        const double fade = 1.0 - static_cast<double>(i) / perNote;
        samples.push_back(
            static_cast<int16_t>(8000.0 * fade * std::sin(2.0 * M_PI * pitch * i / audio.freq)));
      }
    }
  }
};

const DefaultSound& defaultSound() {
  static const DefaultSound sound;
  return sound;
}

// SDL keeps data of its own per thread (its error text); a thread SDL did not start must hand it
// back before it ends, or it is lost: each run's thread and each cue's helper play sounds.
struct SdlThreadData {
  ~SdlThreadData() { SDL_TLSCleanup(); }
};

void releaseSdlDataAtThreadEnd() {
  thread_local SdlThreadData data;
  (void)data;
}

double secondsOf(uint32_t bytes, const SDL_AudioSpec& audio) {
  const int frameBytes = SDL_AUDIO_BITSIZE(audio.format) / 8 * audio.channels;
  return frameBytes > 0 && audio.freq > 0 ? static_cast<double>(bytes) / frameBytes / audio.freq : 0.0;
}
}  // namespace

WavePlayer& WavePlayer::instance() {
  static WavePlayer player;
  return player;
}

WavePlayer::~WavePlayer() {
  stop();
  if (audioReady_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool WavePlayer::ensureAudio() {
  if (!triedInit_) {
    triedInit_ = true;
    audioReady_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  return audioReady_;
}

void WavePlayer::stop() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
}

bool WavePlayer::start(const uint8_t* data, uint32_t length, const void* audioPointer) {
  const auto* audio = static_cast<const SDL_AudioSpec*>(audioPointer);
  SDL_AudioSpec wanted = *audio;
  wanted.callback = nullptr;
  wanted.userdata = nullptr;
  // No allowed changes: SDL converts to the device's audio itself.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (device_ == 0) return false;
  if (SDL_QueueAudio(device_, data, length) != 0) {
    stop();
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  ++soundsStarted_;
  return true;
}

double WavePlayer::startFile(const QString& file) {
  stop();
  SDL_AudioSpec audio{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  const QByteArray path = QFile::encodeName(file);
  if (SDL_LoadWAV(path.constData(), &audio, &buffer, &length) != nullptr) {
    const bool started = start(buffer, length, &audio);
    SDL_FreeWAV(buffer);
    if (started) return secondsOf(length, audio);
  }
  const DefaultSound& fallback = defaultSound();
  const auto bytes = static_cast<uint32_t>(fallback.samples.size() * sizeof(int16_t));
  if (!start(reinterpret_cast<const uint8_t*>(fallback.samples.data()), bytes, &fallback.audio)) return -1.0;
  return secondsOf(bytes, fallback.audio);
}

void WavePlayer::waitForEnd(int sound, double seconds) {
  // Wait for the queue to drain, then for the device to play out what it holds; bounded so a
  // stalled device can never hang the program.
  using Clock = std::chrono::steady_clock;
  const auto begun = Clock::now();
  const auto length = std::chrono::milliseconds(static_cast<int>(seconds * 1000.0));
  const auto limit = begun + length + std::chrono::milliseconds(1000);
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (soundsStarted_ != sound || device_ == 0) return;  // replaced by a newer sound
      const auto now = Clock::now();
      if (now >= limit || (SDL_GetQueuedAudioSize(device_) == 0 && now - begun >= length)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void WavePlayer::play(const QString& file, int mode) {
  double seconds = -1.0;
  int sound = 0;
  releaseSdlDataAtThreadEnd();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureAudio()) return;  // no audio at all: silent, never an error
    seconds = startFile(file);
    sound = soundsStarted_;
  }
  if (seconds >= 0.0 && mode == 0) waitForEnd(sound, seconds);
}
