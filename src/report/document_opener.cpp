/*
 * Turns the numeric result of a desktop open request into success, a built-in text view, or a
 * titled error box with a message from a fixed code table.
 */
#include "report/document_opener.h"

#include "platform/desktop_services.h"
#include "platform/open_with.h"

namespace RunFileModule {

QString messageForCode(int code) {
  struct Message {
    int code;
    const char* text;
  };
  static constexpr Message messages[] = {
      {0, "The file could not be run due to insufficient system memory or a corrupt program file"},
      {2, "File Not Found"},
      {3, "Invalid Path"},
      {5, "Sharing or protection error"},
      {6, "Separate data segments are required for each task "},
      {8, "Insufficient memory to run the program"},
      {10, "Incorrect Windows version"},
      {11, "Invalid Program File"},
      {12, "Program file requires a different operating System "},
      {13, "Program requires MS-DOS 4.0"},
      {14, "Unknown program file type"},
      {15, "Windows prgram does not support protected memory mode"},
      {16, "Invalid use of data segments when loading a second instance of a program"},
      {19, "Attempt to run a compressed program file"},
      {20, "Invalid dynamic link library"},
      {21, "Program requires Windows 32-bit extensions"},
      {31, "No application found for this file"},
  };
  // Linear search over the table; unlisted codes, 1 or 4 for example, give an empty message and so
  // an empty box text.
  for (const Message& m : messages)
    if (m.code == code) return QString::fromUtf8(m.text);
  return {};
}

void RunFile(const QString& file, const QString& folder, int /*show: always a normal window here*/) {
  const int result = desktop().openWith(file, folder);
  // Results of 32 and above count as success and end here silently.
  if (result >= 32) return;
  if (result == OpenResult::NeedsTerminal) {
    // The desktop's program for it needs a terminal, and there is none: shown here instead.
    desktop().showText(pathToOpen(file, folder));
    return;
  }
  // Any other result, including codes the table lacks, shows the box with a Stop icon; the caller
  // learns nothing of it.
  desktop().messageBox(messageForCode(result), QStringLiteral("Error Message"), DesktopServices::Icon::Stop,
                       true);
}

}  // namespace RunFileModule
