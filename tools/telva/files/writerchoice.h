// Which installed I/O procedure writes a target, and the audio-header bookkeeping around it.
#pragma once

#include <optional>
#include <string>

#include "mmio/mmio.h"

namespace telva {

// The procedure named by --format (letter case ignored, short codes padded with blanks), or
// else the first installed audio file-format procedure that can write and whose default
// extension is the target's (letter case ignored; .aiff, .oga, .snd and .raw as users write them
// stand for the procedures' .AIF, .OGG, .AU and .PCM). Nothing and a cause in error otherwise.
std::optional<FOURCC> chooseWriter(const std::string& target,
                                   const std::optional<std::string>& format, std::string& error);

// A target named .raw: headerless output, written by the PCM procedure without a header block.
bool isRawName(const std::string& target);

// Whether the writer stores float samples (WAVE, AIFF as AIFF-C, AU, Wave64, CAF: the built-in
// procedures that take a float header when opened with MMIO_KEEPFLOAT).
bool holdsFloat(FOURCC writer);

// Block alignment and bytes per second again, after the rate, bits or channels were replaced.
void refreshDerivedFields(MMAUDIOHEADER& header);

}  // namespace telva
