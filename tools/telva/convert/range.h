// The part of a file's data that --from and --to choose, in bytes of the translated data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cli/cli.h"
#include "mmio/mmio.h"

// What --help says of POS (a literal, so it joins the help texts at compile time).
#define TELVA_POSITION_HELP                                                               \
  "  POS is read as SoX reads it: a number is seconds (1.5, 90), hh:mm:ss.frac a time\n"  \
  "  (01:30, 1:00:00.5), Ns a count of samples (frames: 4000s); bytes of the data take\n" \
  "  telva's own suffix b (16000b) and must fall on a sample frame.\n"

namespace telva {

// --from and --to of a command line as positions; false after reporting one that is none.
bool positionOptions(const ParsedArgs& args, std::optional<Position>& from,
                     std::optional<Position>& to);

// A position given as time, in bytes: the nearest whole frame.
std::uint64_t bytesAt(const Position& p, const MMAUDIOHEADER& header);

// Both ends on frame edges (a position inside a frame would swap channels or split samples),
// the end clamped to the data with a note. Reports a range that cannot be used itself (one line
// naming the subject) and returns nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(
    const std::string& subject, const std::optional<Position>& from,
    const std::optional<Position>& to, const MMAUDIOHEADER& header, std::uint64_t length,
    const char* fromName = "--from", const char* toName = "--to");

}  // namespace telva
