/*
 * Checks the sound cues of modPlaySound against SDL. The fixture sends SDL's output to its disk
 * driver, which writes a file in the temporary folder, and installs the real desktop. WavePlayer's
 * count of sounds started shows what reached the audio layer. Mode 0 blocks until the sound ends
 * and mode 1 returns at once. A new cue cuts off one that is still playing.
 */
#include "session/sound_cues.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>

#include "platform/desktop_services.h"
#include "platform/wave_player.h"
#include "session/session_state.h"
#include "support/recording_desktop.h"
#include "support/zip_builder.h"

namespace {

// A silent 16-bit mono wave file of the given length.
void writeWave(const QString& path, int milliseconds) {
  // For 400 ms this gives 22050 * 400 / 1000 = 8820 samples, or 17640 data bytes. The RIFF size is
  // then 36 + 17640 = 17676, where 36 covers "WAVE", the 24-byte fmt chunk and the 8-byte data
  // header.
  const int rate = 22050;
  const quint32 samples = static_cast<quint32>(rate) * static_cast<quint32>(milliseconds) / 1000;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  out << quint32(36 + samples * 2);
  out.writeRawData("WAVEfmt ", 8);
  // The fmt fields are: chunk size 16, PCM format 1, one channel, the sample rate, a byte rate of
  // two bytes per sample, a block align of 2 and 16 bits per sample.
  out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
      << quint16(16);
  out.writeRawData("data", 4);
  out << quint32(samples * 2);
  bytes.append(QByteArray(static_cast<qsizetype>(samples) * 2, '\0'));
  writeFile(path, bytes);
}

// Sounds go through SDL's disk driver, which plays in real time into a file.
class SoundCuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir.filePath(QStringLiteral("out.raw"))));
    setDesktop(nullptr);  // the real desktop: SDL
    SessionState = {};
    // -1 turns sounds on. The third test shows that 0 and 1 both keep them off.
    SessionState.SoundsEnabled = -1;
  }
  // Returns how long PlayWave blocked the caller, in milliseconds.
  qint64 timed(const QString& file, int mode) {
    QElapsedTimer timer;
    timer.start();
    modPlaySound::PlayWave(file, mode);
    return timer.elapsed();
  }
  QTemporaryDir dir;
};

TEST_F(SoundCuesTest, ASynchronousCueLastsAsLongAsItsSoundAndAnAsynchronousOneReturnsAtOnce) {
  const QString shortWave = dir.filePath(QStringLiteral("short.wav"));
  const QString longWave = dir.filePath(QStringLiteral("long.wav"));
  writeWave(shortWave, 400);
  writeWave(longWave, 3000);
  EXPECT_GE(timed(shortWave, 0), 400);
  EXPECT_LT(timed(longWave, 1), 1500);
  // The next cue stops the one still playing instead of waiting behind it.
  EXPECT_LT(timed(shortWave, 0), 1500);
  // All three cues count, including the one that was cut off.
  EXPECT_EQ(WavePlayer::instance().soundsStarted(), 3);
}

TEST_F(SoundCuesTest, AMissingFilePlaysTheDefaultSound) {
  const qint64 took = timed(dir.filePath(QStringLiteral("missing.wav")), 0);
  EXPECT_EQ(WavePlayer::instance().soundsStarted(), 1);
  EXPECT_GE(took, 200);  // the built-in chime lasts a quarter of a second
}

TEST_F(SoundCuesTest, WithSoundsOffNothingReachesTheAudioLayer) {
  const QString wave = dir.filePath(QStringLiteral("short.wav"));
  writeWave(wave, 400);
  for (int16_t off : {int16_t(0), int16_t(1)}) {
    SessionState.SoundsEnabled = off;
    modPlaySound::PlayWave(wave, 0);
  }
  EXPECT_EQ(WavePlayer::instance().soundsStarted(), 0);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.raw"))));
}

// With an unknown driver, no sound starts and the calls still return within two seconds.
TEST(SoundCuesWithoutDevice, AreSilentAndNeverHang) {
  qputenv("SDL_AUDIODRIVER", "no-such-driver");
  setDesktop(nullptr);
  SessionState = {};
  SessionState.SoundsEnabled = -1;
  QElapsedTimer timer;
  timer.start();
  modPlaySound::PlayStart();
  modPlaySound::PlayClick();
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_EQ(WavePlayer::instance().soundsStarted(), 0);
}

TEST(SoundCueNames, EachCuePlaysItsFileFromTheProgramFolderInItsMode) {
  RecordingDesktop& desk = installRecordingDesktop();
  SessionState = {};
  SessionState.SoundsEnabled = -1;
  modPlaySound::PlayClick();
  modPlaySound::PlayStart();
  modPlaySound::PlayAssign();
  modPlaySound::PlayLoading();
  modPlaySound::PlayComplete();
  // Each entry reads "wave:file:mode". Only the click plays in mode 1.
  EXPECT_EQ(desk.events,
            (QStringList{"wave:LittleSelect.wav:1", "wave:BigSelect.wav:0", "wave:WeaponPickup.wav:0",
                         "wave:loading.wav:0", "wave:transfer of data is complete.wav:0"}));
  // Puts the real desktop back so that the recording one does not leak into later tests.
  setDesktop(nullptr);
}

}  // namespace
