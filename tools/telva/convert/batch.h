// Many files in one command: `telva convert IN... DIR/` and `--to-dir DIR`, in parallel.
#pragma once

#include <cstdint>

#include "cli/cli.h"

namespace telva {

// The most conversions -j runs at once.
inline constexpr std::uint64_t kMaxJobs = 1024;

// Whether the line names many inputs (or a directory as the target) rather than IN and OUT.
bool isBatch(const ParsedArgs& args);

// Converts each IN into DIR, N at once; one bad file does not stop the others. Prints a
// summary; the exit code is Failed when any file failed.
Exit runBatch(const ParsedArgs& args);

}  // namespace telva
