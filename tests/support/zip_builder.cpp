/*
 * Test helpers that write zip archives through libzip, and read, write, patch and collect files
 * with Qt. writeZip adds each ZipEntry as a buffer source, then sets its compression, symlink mode
 * and encryption before closing. readFile returns empty data when a file cannot be opened, while
 * writeFile fails the test.
 */
#include "support/zip_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMap>
#include <list>

void writeZip(const QString& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "zip_open " << error;
  // libzip reads the buffers only at zip_close, so they live until then.
  std::list<QByteArray> buffers;
  for (const ZipEntry& e : entries) {
    // A std::list keeps each copy at the same address as more are added, so the pointer handed to
    // libzip stays valid; the final 0 tells libzip not to free it.
    const QByteArray& copy = buffers.emplace_back(e.data);
    zip_source_t* source =
        zip_source_buffer(archive, copy.constData(), static_cast<zip_uint64_t>(copy.size()), 0);
    ASSERT_NE(source, nullptr);
    // Raw encoding stores the name bytes as given, and with OVERWRITE a repeated name replaces the
    // earlier entry instead of failing.
    const zip_int64_t index =
        zip_file_add(archive, e.name.constData(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, i, e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    // The Unix file mode sits in the upper 16 bits of the external attributes.
    if (e.symlink)
      zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    if (e.encrypted) {
      ASSERT_EQ(zip_file_set_encryption(archive, i, ZIP_EM_AES_256, "secret"), 0) << zip_strerror(archive);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

ZipEntry entry(const char* name) {
  ZipEntry e;
  e.name = name;
  e.data = QByteArray(name) + " content";
  return e;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

void patchFile(const QString& path, const QByteArray& from, const QByteArray& to) {
  QByteArray bytes = readFile(path);
  const qsizetype at = bytes.indexOf(from);
  ASSERT_GE(at, 0) << "pattern not found in " << path.toStdString();
  // Overwrites to.size() bytes at the first match: patching "cd" to "XY" in "abcdef" gives
  // "abXYef".
  bytes.replace(at, to.size(), to);
  writeFile(path, bytes);
}

QMap<QString, QByteArray> gameFilesOf(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString relative = QDir(folder).relativeFilePath(file);
    // Files whose relative path lies under Vorlund-Backup/ are left out.
    if (!relative.startsWith(QStringLiteral("Vorlund-Backup/"))) files.insert(relative, readFile(file));
  }
  return files;
}
