#pragma once

#include <QString>
#include <stdexcept>

// The error numbers the program's handlers choose their messages by.
namespace ErrorNumber {
constexpr int FileNotFound = 53;
constexpr int DiskFull = 61;
constexpr int DeviceUnavailable = 68;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int InvalidFileFormat = 321;
constexpr int InvalidPropertyValue = 380;
}  // namespace ErrorNumber

// A failure that travels to a handler by number, with a description for the user.
class NumberedError : public std::runtime_error {
 public:
  NumberedError(int number, const QString& description);

  int number() const { return number_; }
  const QString& description() const { return description_; }

 private:
  int number_;
  QString description_;
};

// What the user is shown for a failure that no handler expects: "error ? " and the number.
QString unexpectedErrorText(int number);

// Maps an errno value of a file-system call onto the program's error numbers.
// `onFolder` says whether the path was a folder (76) or a file (53) when it is missing.
int errorNumberFromErrno(int err, bool onFolder);

// Builds a NumberedError from errno, naming the path and the system's own text.
NumberedError errorFromErrno(int err, const QString& path, bool onFolder);
