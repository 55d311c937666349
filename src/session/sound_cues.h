#pragma once

#include <QString>

namespace modPlaySound {

// Plays a wave file while sounds are enabled: mode 0 waits for the end, mode 1 returns at once.
void PlayWave(const QString& file, int mode);
// The click cue, asynchronous.
void PlayClick();

// The other four cues, each synchronous.
void PlayStart();
void PlayAssign();
void PlayLoading();
void PlayComplete();

// The wave files of the run's two cues, or empty text while sounds are off. The run's own thread
// plays them to their end, so the window goes on answering while they sound.
QString LoadingWave();
QString CompleteWave();

// The full path of a wave file in the program's own folder.
QString waveFile(const char* name);

}  // namespace modPlaySound
