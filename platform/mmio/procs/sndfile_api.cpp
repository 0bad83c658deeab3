// Loading libsndfile on first need (see sndfile_api.h).
#include "sndfile_api.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace mmio::procs {
namespace {

// Resolves libsndfile's functions at run time and publishes them through one atomic pointer. The
// first loadSndfile call opens the library under the lock, fills a local table and stores the
// pointer only when every symbol was found; later calls return it without locking. A failed
// attempt is remembered with its reason. sndfile() dereferences the pointer unchecked, so a
// successful loadSndfile must come before it.
struct Loader {
  std::mutex lock;
  bool tried = false;
  std::string soname = "libsndfile.so.1";
  std::string failure;
  SndfileCalls calls{};
  std::atomic<const SndfileCalls*> ready{nullptr};
};

Loader& loader() {
  static Loader* l = new Loader;  // never destroyed: files may still close while the process exits
  return *l;
}

// On a missing symbol, leaves the target untouched and records the name only if no earlier one is
// recorded.
template <typename Call>
bool take(void* lib, const char* name, Call& into, std::string& failure) {
  void* at = ::dlsym(lib, name);
  if (at == nullptr) {
    if (failure.empty()) failure = std::string("it has no ") + name;
    return false;
  }
  into = reinterpret_cast<Call>(at);
  return true;
}

// The &= does not short-circuit: every lookup runs even after a miss, and one miss makes the
// result false.
bool fill(void* lib, SndfileCalls& c, std::string& failure) {
  bool ok = true;
  ok &= take(lib, "sf_open_virtual", c.open_virtual, failure);
  ok &= take(lib, "sf_close", c.close, failure);
  ok &= take(lib, "sf_command", c.command, failure);
  ok &= take(lib, "sf_format_check", c.format_check, failure);
  ok &= take(lib, "sf_seek", c.seek, failure);
  ok &= take(lib, "sf_read_raw", c.read_raw, failure);
  ok &= take(lib, "sf_write_raw", c.write_raw, failure);
  ok &= take(lib, "sf_readf_short", c.readf_short, failure);
  ok &= take(lib, "sf_readf_int", c.readf_int, failure);
  ok &= take(lib, "sf_readf_float", c.readf_float, failure);
  ok &= take(lib, "sf_readf_double", c.readf_double, failure);
  ok &= take(lib, "sf_writef_short", c.writef_short, failure);
  ok &= take(lib, "sf_writef_int", c.writef_int, failure);
  ok &= take(lib, "sf_writef_float", c.writef_float, failure);
  ok &= take(lib, "sf_writef_double", c.writef_double, failure);
  return ok;
}

}  // namespace

const SndfileCalls* loadSndfile() {
  Loader& l = loader();
  if (const SndfileCalls* c = l.ready.load(std::memory_order_acquire)) return c;
  std::lock_guard<std::mutex> hold(l.lock);
  // A thread that waited for the lock finds the other's result here, null after a failure; the
  // mutex already orders this load, so relaxed is enough.
  if (l.tried) return l.ready.load(std::memory_order_relaxed);
  l.tried = true;
  // Loaded for good: open files hold its state, and it stays until the process ends.
  void* lib = ::dlopen(l.soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    // dlerror clears its message when read, so it is called once and the pointer kept.
    const char* why = ::dlerror();
    l.failure = l.soname + " cannot be loaded: " + (why != nullptr ? why : "no reason given");
    return nullptr;
  }
  std::string missing;
  SndfileCalls calls{};
  if (!fill(lib, calls, missing)) {
    l.failure = l.soname + " cannot be used: " + missing;
    ::dlclose(lib);
    return nullptr;
  }
  l.calls = calls;
  // Pairs with the acquire loads: whoever sees the pointer also sees the table copied above.
  l.ready.store(&l.calls, std::memory_order_release);
  return &l.calls;
}

std::string sndfileFailure() {
  Loader& l = loader();
  std::lock_guard<std::mutex> hold(l.lock);
  return l.failure;
}

const SndfileCalls& sndfile() { return *loader().ready.load(std::memory_order_acquire); }

void testing::loadSndfileFrom(const char* soname) {
  Loader& l = loader();
  std::lock_guard<std::mutex> hold(l.lock);
  l.soname = soname;
  // Without this reset the next load would return the null stored below and never reach dlopen.
  l.tried = false;
  l.failure.clear();
  l.ready.store(nullptr, std::memory_order_release);
}

}  // namespace mmio::procs
