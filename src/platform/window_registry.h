#pragma once

#include <QWidget>
#include <typeindex>

// Windows other than the splash and the main window are created hidden the first time any
// routine touches them and then live until the end. `win<Form5>()` does exactly that.
namespace WindowRegistry {
QWidget* find(std::type_index type);
void adopt(std::type_index type, QWidget* window);
// Whether a window of this type has been created.
bool exists(std::type_index type);
// Destroys every window, newest first (shutdown, and between tests).
void destroyAll();
}  // namespace WindowRegistry

template <class W>
W& win() {
  if (QWidget* existing = WindowRegistry::find(typeid(W))) return *static_cast<W*>(existing);
  auto* window = new W();
  WindowRegistry::adopt(typeid(W), window);
  // A window's own load steps may touch other windows, so they run after it is registered.
  if constexpr (requires { window->Form_Load(); }) window->Form_Load();
  return *window;
}

template <class W>
bool isLoaded() {
  return WindowRegistry::exists(typeid(W));
}
