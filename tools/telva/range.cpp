/*
 * Turns the --from and --to options into a checked range of bytes in the sample data. Parsing
 * comes first and needs no file; the conversion waits until the header and the data length are
 * known, because a time becomes bytes only through the rate and the frame size.
 */
#include "range.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace telva {

// Options that were not given leave from and to untouched. On false the error has been reported.
bool positionOptions(const ParsedArgs& args, std::optional<Position>& from,
                     std::optional<Position>& to) {
  for (const char* name : {"from", "to"}) {
    const auto text = args.value(name);
    if (!text) continue;
    const auto position = parsePosition(*text);
    // Positions of the file services are signed 32-bit.
    if (!position || (!position->isTime && position->bytes > 0x7FFFFFFF)) {
      reportError("", std::string("--") + name + " " + *text +
                          ": not a position (bytes: 4410 or 4410b; time: 1.5s, 1.5, 00:01.500)");
      return false;
    }
    (std::string_view(name) == "from" ? from : to) = *position;
  }
  return true;
}

// Times are rounded to a whole frame, so they cannot land inside one: 1.5 s at 44100 Hz with
// 4-byte frames is 66150 frames, or byte 264600. Byte positions pass unchanged.
std::uint64_t bytesAt(const Position& p, const MMAUDIOHEADER& header) {
  if (!p.isTime) return p.bytes;
  const double frames = std::nearbyint(p.seconds * header.ulSamplesPerSec);
  return static_cast<std::uint64_t>(frames) * std::max<USHORT>(header.usBlockAlign, 1);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(
    const std::string& subject, const std::optional<Position>& fromGiven,
    const std::optional<Position>& toGiven, const MMAUDIOHEADER& header, std::uint64_t length,
    const char* fromName, const char* toName) {
  // A block size of 0 counts as 1, which keeps the remainder below from dividing by zero.
  const std::uint64_t frame = std::max<USHORT>(header.usBlockAlign, 1);
  const std::uint64_t from = fromGiven ? bytesAt(*fromGiven, header) : 0;
  std::uint64_t to = toGiven ? bytesAt(*toGiven, header) : length;
  for (const auto& [name, at, given] :
       {std::tuple{fromName, from, fromGiven.has_value()}, std::tuple{toName, to, toGiven.has_value()}}) {
    // Only given positions are checked, and the exact end is accepted even if the data stops
    // within a frame. With 4-byte frames 4410 is refused and 4408 or 4412 suggested.
    if (!given || at % frame == 0 || at == length) continue;
    reportError(subject, std::string(name) + " " + std::to_string(at) +
                            " lies inside a sample frame of " + std::to_string(frame) +
                            " bytes; give a multiple of " + std::to_string(frame) + " (such as " +
                            std::to_string(at - at % frame) + " or " +
                            std::to_string(at - at % frame + frame) + "), or a time");
    return std::nullopt;
  }
  // A start exactly at the end passes and yields an empty range.
  if (from > length) {
    reportError(subject, std::string(fromName) + " " + std::to_string(from) + " lies past the end of the data (" +
                            std::to_string(length) + " bytes)");
    return std::nullopt;
  }
  // An end too far out is shortened with a note, while a start too far out is an error.
  if (to > length) {
    reportNote(subject, "--to " + std::to_string(to) + " lies past the end of the data; it stops at "
                           "the end (" + std::to_string(length) + " bytes)");
    to = length;
  }
  if (from > to) {
    reportError(subject, std::string(fromName) + " " + std::to_string(from) + " lies after " + toName + " " +
                            std::to_string(to));
    return std::nullopt;
  }
  return std::pair{from, to};
}

}  // namespace telva
