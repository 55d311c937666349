#pragma once

#include <QString>

namespace RunFileModule {

// Asks the desktop to open `file` (relative names are taken in `folder`) with its program.
// A failure is reported in a box titled "Error Message"; nothing is returned to the caller.
void RunFile(const QString& file, const QString& folder, int show);

// The message for a failure code of the open request; empty for codes the table does not know.
QString messageForCode(int code);

}  // namespace RunFileModule
