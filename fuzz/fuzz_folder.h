#pragma once

// The scratch folder a fuzz target writes its input into and extracts into, and the check that
// nothing was written anywhere else.

#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

class FuzzFolder {
 public:
  // A fresh folder under the system's temporary folder for the whole fuzzing run.
  explicit FuzzFolder(const char* kind) {
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/vorlund-fuzz-" + kind + "-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    root_ = QDir(QString::fromLocal8Bit(folder));
  }

  // Writes the input as `name` in the folder and returns its path.
  QString writeInput(const QString& name, const uint8_t* data, size_t size) {
    input_ = name;
    QFile out(root_.filePath(name));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return out.fileName();
  }
  // The folder entries are extracted into.
  QString target() const { return root_.filePath(QStringLiteral("out")); }

  // Only the input and the extract folder may exist, and the extract folder holds plain files of
  // their own names; then the extract folder goes, for the next input.
  void checkAndClear() const {
    const QStringList top =
        root_.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : top)
      if (name != input_ && name != QLatin1String("out")) std::abort();
    QDirIterator it(target(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
      const QFileInfo info(it.next());
      if (!info.isFile() || info.isSymLink() || info.fileName().startsWith(QLatin1String(".vorlund-")))
        std::abort();
    }
    QDir(target()).removeRecursively();
  }

 private:
  QDir root_;
  QString input_;
};
