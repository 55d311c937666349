#pragma once

#include <QString>

// Why `folder` cannot take add-ons, or nothing when it can: it must exist and hold one of the
// game's own folders (Maps, Textures, Music, Sounds or System, in any letter case). An empty mount
// point whose share is not mounted holds none.
QString whyNotAGameFolder(const QString& folder);
// Why `folder` cannot be used after a call on it failed with `error`, in words a user acts on: a
// folder that is gone, a share whose connection dropped or whose server does not answer, a disk
// that reports errors.
QString whyUnreachable(const QString& folder, int error);
