#include "convert/soxrlib.h"

#include <dlfcn.h>

#include <type_traits>

namespace telva {

SoxrLibrary loadSoxrLibrary(const char* name) {
  SoxrLibrary lib;
  void* module = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    lib.problem = std::string("the resampler library ") + name + " cannot be loaded (" +
                  (why != nullptr ? why : "unknown reason") +
                  "); install Debian's libsoxr0 to change the rate";
    return lib;
  }
  const auto entry = [&](const char* symbol, auto& fn) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(module, symbol));
    if (fn == nullptr && lib.problem.empty())
      lib.problem = std::string("the resampler library ") + name + " has no " + symbol;
  };
  entry("soxr_quality_spec", lib.qualitySpec);
  entry("soxr_io_spec", lib.ioSpec);
  entry("soxr_create", lib.create);
  entry("soxr_process", lib.process);
  entry("soxr_delete", lib.destroy);
  // The module stays loaded: the process may resample again, and dlclose of a library that
  // started OpenMP threads is not safe.
  return lib;
}

const SoxrLibrary& soxrLibrary() {
  static const SoxrLibrary loaded = loadSoxrLibrary(kSoxrLibraryName);
  return loaded;
}

}  // namespace telva
