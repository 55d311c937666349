/*
 * Keeps one process-wide list of created windows by type, in creation order, and one creation
 * callback per type, which the templates in the header use.
 */
#include "platform/window_registry.h"

#include <QPointer>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {
std::vector<std::pair<std::type_index, QPointer<QWidget>>>& windows() {
  static std::vector<std::pair<std::type_index, QPointer<QWidget>>> list;
  return list;
}
std::map<std::type_index, std::function<void(QWidget*)>>& connections() {
  static std::map<std::type_index, std::function<void(QWidget*)>> byType;
  return byType;
}
}  // namespace

namespace WindowRegistry {
QWidget* find(std::type_index type) {
  for (auto& [t, w] : windows())
    if (t == type) return w.data();
  return nullptr;
}

bool exists(std::type_index type) { return find(type) != nullptr; }

void adopt(std::type_index type, QWidget* window) { windows().emplace_back(type, window); }

void whenCreated(std::type_index type, std::function<void(QWidget*)> connect) {
  // A second registration for a type replaces the first.
  connections().insert_or_assign(type, std::move(connect));
}

void created(std::type_index type, QWidget* window) {
  if (const auto found = connections().find(type); found != connections().end()) found->second(window);
}

void destroyAll() {
  auto& list = windows();
  while (!list.empty()) {
    QPointer<QWidget> w = list.back().second;
    // Popped before the delete, so a destructor that reaches the registry no longer sees its own
    // entry.
    list.pop_back();
    delete w.data();
  }
}
}  // namespace WindowRegistry
