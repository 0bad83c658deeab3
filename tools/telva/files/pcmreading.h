// How the PCM I/O procedure reads a headerless file, told the way a user can check it: whether a
// header block gave the format or the settings did (then it is an assumption), which sample
// translations are in force, and a lead word that was found but not taken for a block, whose
// flags still apply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/mmiofile.h"
#include "shared/catalogue.h"
#include "shared/headerblock.h"

namespace telva {

struct PcmReading {
  std::optional<ParsedHeaderBlock> block;  // the first 32 bytes carry a lead word
  bool looked = false;                     // the settings let the procedure read a block at all
  bool accepted = false;                   // the block stands in front of the data and is hidden
  bool assumed = true;   // rate, bits and channels come from the settings, not from a block
  bool ownForm = false;  // the block's flag switched every translation off
  bool loops = false;    // the block's loop region is played
  std::vector<std::string_view> translations;  // the ECV_ keys that change the samples read
  // The file type whose header the file starts with ("WAV (RIFF)"): read as headerless, that
  // header becomes samples.
  std::optional<std::string> container;
};

// Nothing for a file another procedure serves.
std::optional<PcmReading> pcmReading(const SourceFile& src);

// Makes the PCM procedure read the samples as stored, before a file is opened: with
// "LOOPENABLE" on it replays a header block's loop region while reading (as a player wants), which
// a copy would bake into its samples, cutting the tail. "LOOPENABLE" goes off in the profile
// overlay; where it alone made the procedure look at the block ("READ_ANALIZEP" off), that goes
// on, so that the block is still taken (hidden, its loop region given as loop points) rather than
// read as 32 bytes of samples. Then the block's format is taken: the settings as they were are
// returned, for storedReadingNote.
std::optional<IopSettings> readStoredSamples();

// The one note for a file that readStoredSamples made be read with its header block's format
// where the settings would have given another; nothing when they agree.
std::optional<std::string> storedReadingNote(const SourceFile& src,
                                             const std::optional<PcmReading>& reading,
                                             const std::optional<IopSettings>& settings);

// The ECV_ keys of the settings that change samples of this width as they are read: the swap
// acts on 16-bit samples, the inversions and IGNORE2ND on 8-bit ones.
std::vector<std::string_view> settingsTranslations(const IopSettings& s, USHORT bits);

// The one line convert and play print for a lead word whose block was not accepted; nothing
// when there is none.
std::optional<std::string> unacceptedBlockWarning(const PcmReading& reading);

// The one warning for a file read as headerless that starts with a file type's own header (a
// WAV named .raw); nothing when it does not.
std::optional<std::string> containerWarning(const PcmReading& reading);

// The one note for a format taken from the settings rather than from a header or the command
// line: what the samples are read as, and how to say otherwise.
std::string assumedFormatNote(const SourceFile& src);

// The same fact for telva info: what of the block took effect.
std::string unacceptedBlockEffects(const PcmReading& reading);

}  // namespace telva
