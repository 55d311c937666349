/*
 * Holds the process-wide DesktopServices, created on first use as the real desktop and replaceable
 * by tests.
 */
#include "platform/desktop_services.h"

#include <utility>

#include "platform/real_desktop.h"

namespace {
std::unique_ptr<DesktopServices>& installed() {
  static std::unique_ptr<DesktopServices> services;
  return services;
}
}  // namespace

DesktopServices& desktop() {
  auto& services = installed();
  // After setDesktop(nullptr), the next call here builds a fresh real desktop.
  if (!services) services = std::make_unique<RealDesktop>();
  return *services;
}

void setDesktop(std::unique_ptr<DesktopServices> services) { installed() = std::move(services); }

void showMessage(const QString& text) {
  desktop().messageBox(text, QStringLiteral("Vorlund"), DesktopServices::Icon::None, false);
}
