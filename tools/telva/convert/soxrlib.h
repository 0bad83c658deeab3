// libsoxr, the resampler of `convert -r`, loaded when a conversion first changes the rate: it
// and the OpenMP runtime under it cost every start of telva about 0.2 ms while linked, and only
// a resampling conversion uses them.
#pragma once

#include <soxr.h>

#include <string>

namespace telva {

// The calls of libsoxr that telva makes.
struct SoxrLibrary {
  decltype(&soxr_quality_spec) qualitySpec = nullptr;
  decltype(&soxr_io_spec) ioSpec = nullptr;
  decltype(&soxr_create) create = nullptr;
  decltype(&soxr_process) process = nullptr;
  decltype(&soxr_delete) destroy = nullptr;
  std::string problem;  // why the library cannot be used; empty when it can

  bool ok() const { return problem.empty(); }
};

// The library's name as Debian's runtime package installs it.
inline constexpr const char* kSoxrLibraryName = "libsoxr.so.0";

// Loads the library of that name and looks its calls up; a failure is in problem.
SoxrLibrary loadSoxrLibrary(const char* name);

// libsoxr.so.0, loaded on the first call and kept for the process.
const SoxrLibrary& soxrLibrary();

}  // namespace telva
