// The conversion itself, shared by `telva convert` and `telva record` (which records into a
// wave file and converts it when the target is of another format).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "convert/loopcarry.h"
#include "convert/samplecodec.h"
#include "mmio/mmio.h"

namespace telva {

struct ConvertJob {
  std::string in;
  std::string out;
  FOURCC writer = 0;
  // OUT's format where it differs from IN's: the samples are converted (the rate resampled).
  std::optional<ULONG> rate;
  std::optional<USHORT> bits;
  std::optional<USHORT> channels;
  // Headerless output (OUT.raw, -t raw): the PCM procedure writes no header block.
  bool rawOutput = false;
  // -t TYPE after IN: OUT's writer, as --format would name it.
  std::optional<FOURCC> typeWriter;
  // -t TYPE before IN: the procedure that must serve IN (as SoX, which reads it as that type).
  std::optional<FOURCC> inType;
  // Raw output: the byte order and signedness of the samples written.
  bool bigEndian = false;
  std::optional<bool> outSigned;
  std::optional<Encoding> outEncoding;  // any -e after IN
  // --remix: SoX's map of output channels to the inputs mixed into each.
  std::optional<std::string> remix;
  // The rate recorded in OUT's header over what its samples hold: played faster or slower.
  std::optional<ULONG> relabelRate;
  // Range of the source's data, end excluded; the whole data when not given.
  std::optional<Position> from;
  std::optional<Position> to;
  // -n: an existing OUT is kept (the job counts as skipped).
  bool noClobber = false;
  // IN's loop region carried (moved by the range), dropped (--no-loop), or the one given (in
  // frames of IN's data; telva loop).
  LoopChoice loop = LoopChoice::Carry;
  MMLOOPREGION loopGiven{};
  // OUT is IN, replaced by the new file when it is complete (telva loop).
  bool inPlace = false;
};

// Reports every failure itself (one line naming the file) and removes any partial target.
// skipped (when given) is set when -n kept an existing OUT.
Exit convertFile(const ConvertJob& job, bool* skipped = nullptr);

// The format options after IN (they describe OUT) into the job; false after reporting.
bool outputOptionsInto(const ParsedArgs& args, ConvertJob& job);

}  // namespace telva
