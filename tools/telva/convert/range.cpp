/*
 * Turns the start and end positions a user gives into a byte range of the data. The option texts
 * are parsed first, each position is then scaled by the header's block size and sample rate, and
 * the two ends are checked against the data's length. Those checks depend on their order: the last
 * one relies on what the earlier ones have ruled out.
 */
#include "convert/range.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace telva {

bool positionOptions(const ParsedArgs& args, std::optional<Position>& from,
                     std::optional<Position>& to) {
  for (const char* name : {"from", "to"}) {
    const auto text = args.value(name);
    // An option not given leaves the caller's optional as it was.
    if (!text) continue;
    const auto position = parsePosition(*text);
    if (!position) {
      reportError("", std::string("--") + name + " " + *text + ": not a position (" +
                          std::string(kPositionForms) + ")");
      // A bad --to returns here with from already set.
      return false;
    }
    (std::string_view(name) == "from" ? from : to) = *position;
  }
  return true;
}

std::uint64_t bytesAt(const Position& p, const MMAUDIOHEADER& header) {
  // A block size of 0 counts as 1, so the divisions by frame below hold.
  const std::uint64_t frame = std::max<USHORT>(header.usBlockAlign, 1);
  // A position beyond what 64 bits count lies past the end of any file: it saturates rather
  // than wraps into one that lies inside.
  constexpr std::uint64_t kAll = UINT64_MAX;
  switch (p.unit) {
    case Position::Unit::Bytes:
      return p.count;
    case Position::Unit::Samples:
      return p.count > kAll / frame ? kAll : p.count * frame;
    case Position::Unit::Seconds:
      break;
  }
  const long double frames =
      std::nearbyint(static_cast<long double>(p.seconds) * header.ulSamplesPerSec);
  // The negated test also catches NaN, and keeps the cast below within 64 bits. In the default
  // rounding mode, 1.5 s at 11025 Hz is 16537.5, so frame 16538, or byte 66152 with 4-byte frames.
  if (!(frames < static_cast<long double>(kAll / frame))) return kAll;
  return static_cast<std::uint64_t>(frames) * frame;
}

namespace {

// A place in the data as a user reads it: its time, and the samples of SoX's count.
std::string whereInData(std::uint64_t bytes, const MMAUDIOHEADER& header) {
  const std::uint64_t frame = std::max<USHORT>(header.usBlockAlign, 1);
  const std::uint64_t frames = bytes / frame;
  return formatDuration(frames, header.ulSamplesPerSec) + ", " + std::to_string(frames) +
         " samples, " + std::to_string(bytes) + " bytes";
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(
    const std::string& subject, const std::optional<Position>& fromGiven,
    const std::optional<Position>& toGiven, const MMAUDIOHEADER& header, std::uint64_t length,
    const char* fromName, const char* toName) {
  const std::uint64_t frame = std::max<USHORT>(header.usBlockAlign, 1);
  const std::uint64_t from = fromGiven ? bytesAt(*fromGiven, header) : 0;
  std::uint64_t to = toGiven ? bytesAt(*toGiven, header) : length;
  for (const auto& [name, at, given] :
       {std::tuple{fromName, from, fromGiven}, std::tuple{toName, to, toGiven}}) {
    // An end at or past length skips the edge test, so data ending in a partial frame can still be
    // taken whole. With 4-byte frames, 10b inside the data is refused and 8b, 12b or 2s offered.
    if (!given || at % frame == 0 || at >= length) continue;
    const std::uint64_t below = at - at % frame;
    reportError(subject,
                std::string(name) + " " + given->text + " lies inside a sample frame of " +
                    std::to_string(frame) + " bytes; give a multiple of " + std::to_string(frame) +
                    " (such as " + std::to_string(below) + "b or " + std::to_string(below + frame) +
                    "b), or a time or a sample count (" + std::to_string(below / frame) + "s)");
    return std::nullopt;
  }
  // A start equal to length passes and gives an empty range.
  if (from > length) {
    reportError(subject, std::string(fromName) + " " + fromGiven->text +
                             " lies past the end of the data (" + whereInData(length, header) +
                             ")");
    return std::nullopt;
  }
  if (to > length) {
    reportNote(subject, std::string(toName) + " " + toGiven->text +
                            " lies past the end of the data; it stops at the end (" +
                            whereInData(length, header) + ")");
    to = length;
  }
  // Here toGiven must hold a value: an end not given is length, which from cannot exceed any more.
  if (from > to) {
    reportError(subject, std::string(fromName) + " " + fromGiven->text + " lies after " + toName +
                             " " + toGiven->text);
    return std::nullopt;
  }
  return std::pair{from, to};
}

}  // namespace telva
