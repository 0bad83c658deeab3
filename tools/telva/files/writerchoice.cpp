/*
 * Picks the installed I/O procedure that is to write a target, either by the four-character code
 * the user gave or by the target's extension. A given code settles the matter: when it fails, the
 * extension is not tried. Both ways walk the list from installedFormats in its order and take the
 * first match. Failures return nothing and leave a message in error, mostly with the list of
 * usable writers.
 */
#include "files/writerchoice.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "files/mmiofile.h"
#include "mmio/registry.h"
#include "shared/pathsplit.h"
#include "shared/support.h"

namespace telva {

namespace {

// Either write flag is enough, but a storage procedure fails on its type even when it can write
// audio.
bool writesAudioFiles(const MMFORMATINFO& fi) {
  return fi.ulIOProcType == MMIO_IOPROC_FILEFORMAT &&
         (fi.ulMediaType & MMIO_MEDIATYPE_AUDIO) != 0 &&
         (fi.ulFlags & (MMIO_CANWRITETRANSLATED | MMIO_CANWRITEUNTRANSLATED)) != 0;
}

// Without its dot; empty when the name has none.
std::string extensionOf(const std::string& path) {
  std::array<char, kPathPartSize> drive{}, dir{}, name{}, ext{};
  if (pathSplit(path.c_str(), drive.data(), dir.data(), name.data(), ext.data()) != NO_ERROR ||
      ext[0] != '.') {
    return {};
  }
  // Skips the dot. An ext of only "." therefore gives the empty string, just like a name without
  // an extension.
  return ext.data() + 1;
}

std::string defaultExtension(const MMFORMATINFO& fi) {
  // strnlen keeps the read inside the field when the extension fills it and leaves no room for a
  // NUL.
  return std::string(fi.szDefaultFormatExt,
                     strnlen(fi.szDefaultFormatExt, sizeof fi.szDefaultFormatExt));
}

std::string writerList(const std::vector<MMFORMATINFO>& formats) {
  std::string list;
  for (const auto& fi : formats) {
    if (!writesAudioFiles(fi)) continue;
    if (!list.empty()) list += ", ";
    list += fourccText(fi.fccIOProc) + " (." + defaultExtension(fi) + ")";
  }
  return list.empty() ? "none" : list;
}

// Extensions users write for a format whose procedure names another one.
struct ExtensionAlias {
  const char* written;
  const char* procedureExt;
};
constexpr ExtensionAlias kExtensionAliases[] = {
    {"aiff", "AIF"}, {"aifc", "AIF"}, {"oga", "OGG"}, {"snd", "AU"}, {"raw", "PCM"},
};

// "AIFF" matches the alias "aiff" and becomes "AIF"; "wav" has no alias and comes back unchanged,
// in the user's letter case. The result must therefore be compared without regard to case.
std::string procedureExtension(const std::string& ext) {
  for (const auto& alias : kExtensionAliases)
    if (strcasecmp(alias.written, ext.c_str()) == 0) return alias.procedureExt;
  return ext;
}

}  // namespace

bool isRawName(const std::string& target) {
  return strcasecmp(extensionOf(target).c_str(), "raw") == 0;
}

std::optional<FOURCC> chooseWriter(const std::string& target,
                                   const std::optional<std::string>& format, std::string& error) {
  const auto formats = installedFormats();
  if (format) {
    const auto wanted = mmio::registry::parseFourcc(*format);
    if (!wanted) {
      error = "--format " + *format + ": not a four-character code (1 to 4 printable characters)";
      return std::nullopt;
    }
    for (const auto& fi : formats) {
      if (strcasecmp(fourccText(fi.fccIOProc).c_str(), fourccText(*wanted).c_str()) != 0) continue;
      // The code was found but cannot serve, which gets its own message instead of the one for a
      // code that is not installed.
      if (!writesAudioFiles(fi)) {
        error = "the I/O procedure " + fourccText(fi.fccIOProc) + " does not write audio files";
        return std::nullopt;
      }
      return fi.fccIOProc;
    }
    error = "--format " + *format +
            ": no such I/O procedure is installed (writers: " + writerList(formats) + ")";
    return std::nullopt;
  }
  // Both forms are kept: x.oga is looked up as OGG, while the message below names .oga as the user
  // wrote it.
  const std::string written = extensionOf(target);
  const std::string ext = procedureExtension(written);
  if (ext.empty()) {
    error = "has no extension to choose an I/O procedure by; give --format";
    return std::nullopt;
  }
  for (const auto& fi : formats) {
    if (writesAudioFiles(fi) && strcasecmp(defaultExtension(fi).c_str(), ext.c_str()) == 0) {
      return fi.fccIOProc;
    }
  }
  error = "no installed I/O procedure writes ." + written +
          " files; give --format (writers: " + writerList(formats) + ")";
  return std::nullopt;
}

bool holdsFloat(FOURCC writer) {
  // The blanks are part of the codes and the comparison is exact, so 'AU' without its padding
  // would not match.
  for (const FOURCC f : {mmioFOURCC('W', 'A', 'V', 'E'), mmioFOURCC('A', 'I', 'F', 'F'),
                         mmioFOURCC('A', 'U', ' ', ' '), mmioFOURCC('W', '6', '4', ' '),
                         mmioFOURCC('C', 'A', 'F', ' ')})
    if (writer == f) return true;
  return false;
}

void refreshDerivedFields(MMAUDIOHEADER& header) {
  // Filling a copy leaves the caller's header untouched when FillAudioHeader fails.
  MMAUDIOHEADER filled = header;
  if (FillAudioHeader(&filled, -1) != 0) return;
  // Only what follows from the format; the format tag and lengths stay as the source gave them.
  header.usChannels = filled.usChannels;
  header.usBlockAlign = filled.usBlockAlign;
  header.ulAvgBytesPerSec = filled.ulAvgBytesPerSec;
}

}  // namespace telva
