#pragma once

#include <QWidget>
#include <functional>
#include <typeindex>
#include <utility>

// Windows other than the splash and the main window are created hidden the first time any
// routine touches them and then live until the end. `win<Form5>()` does exactly that.
namespace WindowRegistry {
QWidget* find(std::type_index type);
void adopt(std::type_index type, QWidget* window);
// Whether a window of this type has been created.
bool exists(std::type_index type);
// Destroys every window, newest first (shutdown, and between tests).
void destroyAll();
// Has `connect` called on every window of this type as it is created, before its own load steps:
// the program above a window answers what it reports with signals, whoever first touched it.
void whenCreated(std::type_index type, std::function<void(QWidget*)> connect);
// What was asked to happen to a window of this type as it is created.
void created(std::type_index type, QWidget* window);
}  // namespace WindowRegistry

template <class W>
void whenCreated(std::function<void(W&)> connect) {
  WindowRegistry::whenCreated(
      typeid(W), [connect = std::move(connect)](QWidget* window) { connect(*static_cast<W*>(window)); });
}

template <class W>
W& win() {
  if (QWidget* existing = WindowRegistry::find(typeid(W))) return *static_cast<W*>(existing);
  auto* window = new W();
  WindowRegistry::adopt(typeid(W), window);
  WindowRegistry::created(typeid(W), window);
  // A window's own load steps may touch other windows, so they run after it is registered.
  if constexpr (requires { window->Form_Load(); }) window->Form_Load();
  return *window;
}

template <class W>
bool isLoaded() {
  return WindowRegistry::exists(typeid(W));
}
