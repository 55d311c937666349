/*
 * Plays the program's wave cues, found with DataFiles::locate, and gates each one on the session's
 * SoundsEnabled flag. That flag must equal -1 for a cue to sound. PlayWave checks the flag at play
 * time. LoadingWave and CompleteWave check it when asked, and give empty text while sounds are
 * off, so a thread that plays them later gets nothing to play.
 */
#include "session/sound_cues.h"

#include "platform/data_files.h"
#include "platform/desktop_services.h"
#include "session/session_state.h"

namespace modPlaySound {

QString waveFile(const char* name) { return DataFiles::locate(QString::fromUtf8(name)); }

void PlayWave(const QString& file, int mode) {
  // Any value but -1 counts as off, so a stored 1 would silence every cue.
  if (SessionState.SoundsEnabled != DeclareGlobalVariableMod::True) return;
  desktop().playWave(file, mode);
}

namespace {
QString waveIfSoundsOn(const char* name) {
  return SessionState.SoundsEnabled == DeclareGlobalVariableMod::True ? waveFile(name) : QString();
}
}  // namespace

QString LoadingWave() { return waveIfSoundsOn("loading.wav"); }
QString CompleteWave() { return waveIfSoundsOn("transfer of data is complete.wav"); }

void PlayClick() { PlayWave(waveFile("LittleSelect.wav"), 1); }
void PlayStart() { PlayWave(waveFile("BigSelect.wav"), 0); }
void PlayAssign() { PlayWave(waveFile("WeaponPickup.wav"), 0); }
void PlayLoading() { PlayWave(LoadingWave(), 0); }
void PlayComplete() { PlayWave(CompleteWave(), 0); }

}  // namespace modPlaySound
