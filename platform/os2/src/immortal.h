// Process-wide state that outlives static destruction.
//
// Detached threads may still make platform calls while the process runs its exit handlers, so
// the tables they use are never destroyed. Their contents stay reachable from static storage.
#pragma once

#include <memory>

namespace os2::detail {

template <class T>
T& immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = std::construct_at(reinterpret_cast<T*>(storage));
  return *object;
}

}  // namespace os2::detail
