#pragma once

#include <sys/types.h>

#include <QString>

// Why `folder` cannot take add-ons, or nothing when it can: it must exist and hold one of the
// game's own folders (Maps, Textures, Music, Sounds or System, in any letter case). An empty mount
// point whose share is not mounted holds none. `device` is set to the file system it is on.
QString whyNotAGameFolder(const QString& folder, dev_t& device);
