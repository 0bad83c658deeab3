// Handle tables: the records a layer hands out to its callers as numbers.
//
// Every layer of the platform keeps such a table (threads, modules, files, profiles, windows,
// presentation spaces, pointers, switch entries, drag strings). They share the rules that make
// a handle safe to pass around:
//  - 0 is never a handle, and a handle is handed out once: a stale handle is an unknown one and
//    fails, it never reaches a record opened later;
//  - a lookup gives a shared reference, so a record closed on one thread while another still
//    uses it lives until that use ends, and its destructor runs outside the table's lock;
//  - the table can live in storage that is never destroyed (Immortal), because detached threads
//    may still call in while the process runs its exit handlers.
#pragma once

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace os2 {

// An object that is built on first use and never destroyed: the destructor of Immortal is
// trivial, so no exit handler is registered for it and T stays usable until the process ends.
// Declare it as a function-local static; memory it holds stays reachable, so leak checkers
// do not count it.
template <class T>
class Immortal {
 public:
  template <class... Args>
  explicit Immortal(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;

  T& operator*() noexcept { return *get(); }
  T* operator->() noexcept { return get(); }

 private:
  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
  alignas(T) unsigned char storage_[sizeof(T)];
};

// The lock of a table that one thread uses alone (the window thread's tables): costs nothing.
struct NoLock {
  void lock() noexcept {}
  void unlock() noexcept {}
  bool try_lock() noexcept { return true; }
};

// What a table does once it has handed out its last value. Never: add() gives 0 from then on.
// AfterWrap: it starts again at its first value, stepping over handles still open, and gives 0
// only while every value is open; for short handle types (16-bit device ids), which a long
// session would otherwise use up. Either way a closed value comes back only after every other
// value of the range has been handed out.
enum class HandleReuse { Never, AfterWrap };

// Handles of type H (an unsigned integer) naming records of type T. Handles are handed out
// upwards from `first` to `last`. Kept in handle order, which (until a table wraps) is the
// order they were handed out in.
template <class H, class T, class Lock = std::mutex>
class HandleTable {
  static_assert(std::is_integral_v<H> && std::is_unsigned_v<H>, "handles are unsigned numbers");

 public:
  using Entry = std::shared_ptr<T>;

  // A fixed first value keeps the handles of different tables apart (and away from small
  // numbers a caller might pass by mistake); callers and tests may rely on it.
  explicit HandleTable(H first = 1, H last = std::numeric_limits<H>::max(),
                       HandleReuse reuse = HandleReuse::Never)
      : first_(first == 0 ? 1 : first), next_(first_), last_(last), reuse_(reuse) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A fresh handle for entry, or 0 when entry is null or no value is left (above). name(T&, H)
  // runs under the lock before any other thread can find the entry, for records that carry
  // their own handle.
  template <class Name>
  H add(Entry entry, Name&& name) {
    if (!entry) return 0;
    std::lock_guard guard(lock_);
    const H start = next_;
    for (;;) {
      if (exhausted_) return 0;
      const H h = next_;
      if (next_ != last_) {
        ++next_;
      } else if (reuse_ == HandleReuse::AfterWrap) {
        next_ = first_;
        wrapped_ = true;
      } else {
        exhausted_ = true;
      }
      // A handle still open (after a wrap, or one adopted) is stepped over, never replaced.
      if (!entries_.contains(h)) {
        name(*entry, h);
        entries_.emplace(h, std::move(entry));
        return h;
      }
      if (next_ == start) return 0;  // round the whole range: every value is open
    }
  }
  H add(Entry entry) {
    return add(std::move(entry), [](T&, H) {});
  }

  // Enters a handle somebody else chose (a loader's address). False for 0, for a null entry
  // and for a handle already in the table.
  bool adopt(H h, Entry entry) {
    if (h == 0 || !entry) return false;
    std::lock_guard guard(lock_);
    return entries_.emplace(h, std::move(entry)).second;
  }

  Entry find(H h) const {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(h);
    return it == entries_.end() ? nullptr : it->second;
  }
  // The first open record, in handle order, for which pred(const T&) holds: a lookup by
  // something other than the handle (a device's alias).
  template <class Pred>
  Entry findIf(Pred&& pred) const {
    std::lock_guard guard(lock_);
    for (const auto& [h, entry] : entries_)
      if (pred(std::as_const(*entry))) return entry;
    return nullptr;
  }
  bool contains(H h) const { return find(h) != nullptr; }

  // Takes the handle out of the table: later lookups fail at once. The record itself lives on
  // while anybody holds it; the caller's copy is released outside the lock.
  Entry remove(H h) {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(h);
    if (it == entries_.end()) return nullptr;
    Entry out = std::move(it->second);
    entries_.erase(it);
    return out;
  }

  // fn(T&) under the table's lock, for records whose fields the table's lock guards; otherwise
  // when the handle is not open.
  template <class F, class R>
  R visit(H h, F&& fn, R otherwise) const {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(h);
    if (it == entries_.end()) return otherwise;
    return fn(*it->second);
  }

  // fn(Entry& slot) under the lock, with the slot empty when the handle is not in the table;
  // the slot as fn leaves it is stored, and an empty slot removes the handle. For counts kept
  // per handle, where looking up and changing must be one step. Handle 0 is never stored.
  // A record dropped here is released outside the lock.
  template <class F>
  decltype(auto) update(H h, F&& fn) {
    Entry before;  // destroyed after the guard: a dropped record never dies under the lock
    std::lock_guard guard(lock_);
    const auto it = entries_.find(h);
    if (it != entries_.end()) before = it->second;
    Entry slot = before;
    const auto store = [&] {
      if (!slot || h == 0) {
        if (it != entries_.end()) entries_.erase(it);
      } else if (it != entries_.end()) {
        it->second = std::move(slot);
      } else {
        entries_.emplace(h, std::move(slot));
      }
    };
    if constexpr (std::is_void_v<std::invoke_result_t<F, Entry&>>) {
      fn(slot);
      store();
    } else {
      auto result = fn(slot);
      store();
      return result;
    }
  }

  // Whether add() has ever handed out h: a waiter can tell a record that has gone from one
  // that never was.
  bool issued(H h) const {
    std::lock_guard guard(lock_);
    return h >= first_ && (exhausted_ || wrapped_ ? h <= last_ : h < next_);
  }

  // The open handles and their records at this moment, in handle order: closing them one by
  // one (at exit, or with their owner) cannot disturb the walk.
  std::vector<std::pair<H, Entry>> entries() const {
    std::lock_guard guard(lock_);
    return {entries_.begin(), entries_.end()};
  }

  std::size_t size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
  }

 private:
  mutable Lock lock_;
  std::map<H, Entry> entries_;
  const H first_;
  H next_;
  const H last_;
  const HandleReuse reuse_;
  bool exhausted_ = false;
  bool wrapped_ = false;
};

}  // namespace os2
