#pragma once

#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

// Plays wave files through SDL2 audio, from any thread. A new sound stops one still playing (a
// caller waiting for that one returns then); a file that cannot be played is replaced by a short
// built-in tone; with no audio device every call is silent.
class WavePlayer {
 public:
  static WavePlayer& instance();
  ~WavePlayer();

  // mode 0: returns when the sound has ended; mode 1: returns at once and the sound plays on.
  void play(const QString& file, int mode);

  // The number of sounds handed to the audio device so far (for diagnostics and tests).
  int soundsStarted() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return soundsStarted_;
  }

 private:
  WavePlayer() = default;
  bool ensureAudio();
  void stop();
  bool start(const uint8_t* data, uint32_t length, const void* audio);
  // Starts the file (or the built-in tone); the sound's length in seconds, negative when none started.
  double startFile(const QString& file);
  // Waits until the sound started as `sound` has played out or another has replaced it.
  void waitForEnd(int sound, double seconds);

  // Guards the device and the counts; never held while a caller waits for a sound's end.
  mutable std::mutex mutex_;

  bool triedInit_ = false;
  bool audioReady_ = false;
  uint32_t device_ = 0;
  int soundsStarted_ = 0;
};
