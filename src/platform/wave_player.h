#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Plays wave files through SDL2 audio. A new sound stops one still playing; a file that cannot
// be played is replaced by a short built-in tone; with no audio device every call is silent.
class WavePlayer {
 public:
  static WavePlayer& instance();
  ~WavePlayer();

  // mode 0: returns when the sound has ended; mode 1: returns at once and the sound plays on.
  void play(const QString& file, int mode);

  // The number of sounds handed to the audio device so far (for diagnostics and tests).
  int soundsStarted() const { return soundsStarted_; }

 private:
  WavePlayer() = default;
  bool ensureAudio();
  void stop();
  bool start(const uint8_t* data, uint32_t length, const void* audio);

  bool triedInit_ = false;
  bool audioReady_ = false;
  uint32_t device_ = 0;
  int soundsStarted_ = 0;
};
