#pragma once

#include <QString>
#include <cstdint>

// Writes the benchmark's archives, the same bytes for the same seed. Entry data is generated while
// libzip compresses it, so even the 1 GiB entry never sits in memory.
namespace Corpus {

// Game packages (maps, textures, sounds, code: about 2.5:1 under deflate), music modules (about
// 1.4:1) and readme text.
enum class Kind { Package, Music, Text };

// The add-on set: `count` archives of 5–25 MB each (uncompressed), maps, textures, music, sounds,
// system files, voice packs and a readme, some inside a top folder. Returns the bytes that an
// install writes (readmes excluded).
uint64_t writeAddOnSet(const QString& folder, int count, uint64_t seed);
// One archive of `entries` textures of 8 KiB each.
void writeSameTypeArchive(const QString& path, int entries, uint64_t seed);
// `count` small add-ons (a map and a texture package of 16 KiB each) in archives of their own.
void writeSmallAddons(const QString& folder, int count, uint64_t seed);
// A game folder of `count` packages, each with a few hundred names and imports of others, the
// game's own Core and Engine among them.
void writeGameFolder(const QString& folder, int count, uint64_t seed);
// Makes a game folder written by writeGameFolder() a server's: every tenth package gone, every
// fiftieth another version (another GUID).
void varyServer(const QString& folder, uint64_t seed);
// Add-on-like archives made of real files of this machine: libraries, pictures, documents and
// translations, each under a game file's name and folder, 5–25 MB to an archive.
struct RealFileSet {
  uint64_t bytes = 0;         // what an install writes
  uint64_t archiveBytes = 0;  // the archives' size on the disk
};
RealFileSet writeRealFileSet(const QString& folder, int count, uint64_t seed);
// One archive holding a single map of `bytes`.
void writeBigEntryArchive(const QString& path, uint64_t bytes, uint64_t seed);

}  // namespace Corpus
