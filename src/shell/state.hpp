#pragma once
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace shell {

// One piece of shared state: a value behind one mutex.
template <class T>
struct Managed {
  std::mutex mutex;
  T value;
};

// Type-keyed managed state: registered once, looked up by type for the life of the process.
class StateMap {
 public:
  // Registers T with its initial value; a second registration of the same type is ignored
  // and returns false.
  template <class T>
  bool manage(T initial) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)));
    if (inserted) {
      auto m = std::make_shared<Managed<T>>();
      m->value = std::move(initial);
      it->second = std::move(m);
    }
    return inserted;
  }

  // The registered state of type T, or nullptr when none was registered.
  template <class T>
  Managed<T>* get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<Managed<T>*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace shell
