// Modules on the dynamic loader.
//
// A module is named as the product names it ("TELVASET.DLL", "TELVASET", any letter case) and
// lives as lib<name>.so in one of the module directories: each entry of LIBPATH in turn, then
// the directory of this library. A name is never a path: a name holding a separator is
// refused, so no caller can load code from a place of its choosing, and an empty LIBPATH entry
// is skipped rather than read as the working directory.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "module.h"
#include "os2/dos.h"
#include "os2/handles.h"

namespace {

// The loader's own handles, each with the count of loads not yet freed.
using ModuleTable = os2::HandleTable<HMODULE, unsigned>;

ModuleTable& modules() {
  static os2::Immortal<ModuleTable> table;
  return *table;
}

void reportName(PSZ buffer, ULONG size, std::string_view name) {
  if (buffer == nullptr || size == 0) return;
  const std::size_t n = name.size() < size - 1 ? name.size() : size - 1;
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

namespace os2::detail {

std::string moduleFileName(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return {};
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() > 4 && lower.ends_with(".dll")) lower.resize(lower.size() - 4);
  if (lower.empty() || lower == "." || lower == ".." || lower == ".dll") return {};
  return "lib" + lower + ".so";
}

}  // namespace os2::detail

APIRET DosLoadModule(PSZ pszName, ULONG cbName, PCSZ pszModname, HMODULE* phmod) {
  os2::killPoint();
  if (pszModname == nullptr || phmod == nullptr) {
    reportName(pszName, cbName, pszModname ? pszModname : "");
    return ERROR_INVALID_PARAMETER;
  }
  const std::string file = os2::detail::moduleFileName(pszModname);
  if (file.empty()) {
    reportName(pszName, cbName, pszModname);
    return ERROR_INVALID_NAME;
  }

  std::string directories;
  if (const char* libpath = std::getenv("LIBPATH")) directories = libpath;
  if (*os2::moduleDirectory() != '\0') {
    if (!directories.empty()) directories += ':';
    directories += os2::moduleDirectory();
  }
  std::string_view rest = directories;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string path(dir);
    if (!path.ends_with('/')) path += '/';
    path += file;
    if (!isRegularFile(path)) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // A module that is there but cannot be loaded (a missing dependency, a damaged file) is
      // worth one line: the status alone would read as "not found".
      const char* why = dlerror();
      std::fprintf(stderr, "os2: module %s not loaded: %s\n", path.c_str(), why ? why : "?");
      continue;
    }
    modules().update(reinterpret_cast<HMODULE>(handle), [](std::shared_ptr<unsigned>& loads) {
      if (loads) {
        ++*loads;
      } else {
        loads = std::make_shared<unsigned>(1);
      }
    });
    *phmod = reinterpret_cast<HMODULE>(handle);
    return NO_ERROR;
  }
  reportName(pszName, cbName, pszModname);
  return ERROR_MOD_NOT_FOUND;
}

APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, void** ppfn) {
  os2::killPoint();
  (void)ordinal;  // exports are found by name only
  if (ppfn == nullptr) return ERROR_INVALID_PARAMETER;
  if (!modules().contains(hmod)) return ERROR_INVALID_HANDLE;
  if (pszName == nullptr || *pszName == '\0') return ERROR_PROC_NOT_FOUND;
  void* address = dlsym(reinterpret_cast<void*>(hmod), pszName);
  if (address == nullptr) return ERROR_PROC_NOT_FOUND;
  *ppfn = address;
  return NO_ERROR;
}

APIRET DosFreeModule(HMODULE hmod) {
  // Not a kill point: releases are made from destructors, also on a killed thread.
  const bool loaded = modules().update(hmod, [](std::shared_ptr<unsigned>& loads) {
    if (!loads) return false;
    if (--*loads == 0) loads.reset();
    return true;
  });
  if (!loaded) return ERROR_INVALID_HANDLE;
  dlclose(reinterpret_cast<void*>(hmod));
  return NO_ERROR;
}

namespace os2 {

const char* moduleDirectory() {
  static const char* const directory = [] {
    static const int anchor = 0;  // any object of this library tells where it lies
    static Immortal<std::string> stored;
    std::string& path = *stored;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return path.c_str();
    char* resolved = realpath(info.dli_fname, nullptr);
    path = resolved ? resolved : info.dli_fname;
    std::free(resolved);
    const std::size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash == 0 ? 1 : slash);
    return path.c_str();
  }();
  return directory;
}

}  // namespace os2
