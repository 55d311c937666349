#include "engine/remote/ssh_address.h"

#include <QLatin1Char>
#include <QLatin1String>

namespace {
constexpr QLatin1String kScheme("ssh://");

// Letters, digits and the few marks host and user names hold; never a leading "-", which ssh
// would read as an option.
bool isSafeName(const QString& name, const QString& marks) {
  // A leading '-' is refused because ssh would take the word as an option; the check below also
  // refuses non-ASCII letters and digits, which isLetterOrNumber alone would let through.
  if (name.isEmpty() || name.startsWith(QLatin1Char('-'))) return false;
  for (const QChar c : name)
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && !marks.contains(c)) return false;
  return true;
}
}  // namespace

bool SshAddress::looksLikeOne(const QString& text) { return text.startsWith(kScheme, Qt::CaseInsensitive); }

std::optional<SshAddress> SshAddress::parse(const QString& text, QString* why) {
  const auto refuse = [&](const QString& reason) {
    *why = text + QStringLiteral(": ") + reason;
    return std::nullopt;
  };
  if (!looksLikeOne(text)) return refuse(QStringLiteral("not an ssh:// address"));
  const QString rest = text.mid(kScheme.size());
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  if (slash < 0) return refuse(QStringLiteral("no game folder after the host (ssh://host/path/to/game)"));
  QString authority = rest.left(slash);
  SshAddress address;
  address.path = rest.mid(slash);
  if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
    address.user = authority.left(at);
    authority = authority.mid(at + 1);
    if (!isSafeName(address.user, QStringLiteral("._-")))
      return refuse(QStringLiteral("the user name may hold letters, digits, '.', '_' and '-' only"));
  }
  if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0) {
    bool number = false;
    // A text that is no number leaves `number` false; 0 and anything above 65535 are refused as
    // well, so a parsed port is never 0.
    address.port = authority.mid(colon + 1).toInt(&number);
    if (!number || address.port < 1 || address.port > 65535)
      return refuse(QStringLiteral("the port is no number from 1 to 65535"));
    authority = authority.left(colon);
  }
  address.host = authority;
  if (!isSafeName(address.host, QStringLiteral(".-_")))
    return refuse(QStringLiteral("the host may hold letters, digits, '.', '_' and '-' only"));
  for (const QString& part : address.path.split(QLatin1Char('/')))
    if (part == QLatin1String(".."))
      return refuse(QStringLiteral("the game folder's path may not climb with '..'"));
  for (const QChar c : address.path)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      return refuse(QStringLiteral("the game folder's path holds a control character"));
  while (address.path.size() > 1 && address.path.endsWith(QLatin1Char('/'))) address.path.chop(1);
  return address;
}

QString SshAddress::shown() const {
  QString text = kScheme;
  if (!user.isEmpty()) text += user + QLatin1Char('@');
  text += host;
  // Port 0 means ssh chooses it, so no ":port" is shown.
  if (port != 0) text += QLatin1Char(':') + QString::number(port);
  return text + path;
}

QStringList SshAddress::sshArguments() const {
  QStringList words;
  if (port != 0) words << QStringLiteral("-p") << QString::number(port);
  if (!user.isEmpty()) words << QStringLiteral("-l") << user;
  // "-s" names "sftp" as a subsystem rather than a command; "--" ends ssh's options, so the host
  // is never read as one.
  words << QStringLiteral("-s") << QStringLiteral("--") << host << QStringLiteral("sftp");
  return words;
}
