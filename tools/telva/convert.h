// The conversion itself, shared by `telva convert` and `telva record` (which records into a
// wave file and converts it when the target is of another format).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli.h"
#include "mmio/mmio.h"

namespace telva {

struct ConvertJob {
  std::string in;
  std::string out;
  FOURCC writer = 0;
  // Replace these in the header written to the target; the samples are not changed.
  std::optional<ULONG> rate;
  std::optional<USHORT> bits;
  std::optional<USHORT> channels;
  // Byte range of the source's data, end excluded; the whole data when not given.
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
};

// Reports every failure itself (one line naming the file) and removes any partial target.
Exit convertFile(const ConvertJob& job);

}  // namespace telva
