#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// A game folder on a server reached through the admin's own OpenSSH client:
// "ssh://[user@]host[:port]/path/to/game". The host may be a name of the admin's ~/.ssh/config.
struct SshAddress {
  QString user;  // none: the one ssh chooses (its config, or the login name)
  QString host;
  int port = 0;  // none: the one ssh chooses
  QString path;  // absolute, on the server

  // Whether `text` is meant as one (it begins with "ssh://"), well formed or not.
  static bool looksLikeOne(const QString& text);
  // The address `text` gives; none, with why, when it is not one that can be used safely: a user
  // or host that could be taken for an option of ssh, a character no host name holds, a port out
  // of range, or a path that is not absolute or climbs with "..".
  static std::optional<SshAddress> parse(const QString& text, QString* why);

  // As the user writes it.
  QString shown() const;
  // The words after `ssh` that start the server's SFTP subsystem: options first, "--" before the
  // host, so nothing of the address is ever read as an option.
  QStringList sshArguments() const;
};
