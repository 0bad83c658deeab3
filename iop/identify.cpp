// Identification, format information and name, and the audio header: what the file services and
// applications learn about our files.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "instance.h"
#include "shared/catalogue.h"
#include "shared/headerblock.h"
#include "shared/pathsplit.h"
#include "shared/support.h"

namespace {

constexpr FOURCC kFourcc = mmioFOURCC('T', 'E', 'L', 'V');

// Everything but insertion and saving.
constexpr ULONG kCapabilities = MMIO_CANREADTRANSLATED | MMIO_CANWRITETRANSLATED | MMIO_CANREADWRITETRANSLATED |
                                MMIO_CANREADUNTRANSLATED | MMIO_CANWRITEUNTRANSLATED |
                                MMIO_CANREADWRITEUNTRANSLATED | MMIO_CANSEEKTRANSLATED |
                                MMIO_CANSEEKUNTRANSLATED;

struct FormatName {
  std::string_view text;  // without its NUL
  LONG lNameLength;       // as announced in the format information
};
constexpr FormatName kEnglishName{"Pulse Code Modulation [PCM,RAW]", 33};
// Code page 932 bytes.
constexpr FormatName kJapaneseName{"\x83\x70\x83\x8B\x83\x58\x83\x52\x81\x5B\x83\x68\x95\xCF\x92\xB2", 18};
constexpr std::string_view kShortName = "PCM";
static_assert(kEnglishName.text.size() == 31 && kJapaneseName.text.size() == 16);

constexpr std::array<std::string_view, 2> kExtensions = {".PCM", ".RAW"};

constexpr ULONG kAudioHeaderLength = sizeof(MMAUDIOHEADER);
constexpr ULONG kAudioHeaderReserved = 2;

// The settings are asked only where they can change the answer: most names offered are not
// ours, and each query of the profile costs more than the rest of the identification.
LONG identifyByName(PCSZ name) {
  char drive[kPathPartSize], dir[kPathPartSize], base[kPathPartSize], ext[kPathPartSize];
  if (pathSplit(name, drive, dir, base, ext) != 0) return MMIO_ERROR;
  for (char* c = ext; *c != '\0'; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  for (std::string_view candidate : kExtensions)
    if (StringsEqual(ext, candidate.data())) return MMIO_SUCCESS;
  // The extra extension is stored without its dot and counts while "READ_ADDEXT" is on (with it
  // off ".PCM" stands in, which did not match above).
  if (ext[0] == '\0') return MMIO_ERROR;
  CHAR stored[10] = {};
  readIopExtension(stored);
  const std::string extra = "." + std::string(stored);
  if (!StringsEqual(ext, extra.c_str())) return MMIO_ERROR;
  return readIopSetting("READ_ADDEXT") ? MMIO_SUCCESS : MMIO_ERROR;
}

// The file services ask with the handle at the start of the file, where the look at the lead
// word leaves it too: "READ_HEADER" is then asked only for a file that has one. From anywhere
// else it is asked first, since with it off the handle is not to be moved.
LONG identifyByHandle(HMMIO h) {
  const bool atStart = mmioSeek(h, 0, SEEK_CUR_ORIGIN) == 0;
  if (!atStart && !readIopSetting("READ_HEADER")) return MMIO_ERROR;
  HeaderBlockBytes first{};
  mmioSeek(h, 0, SEEK_SET_ORIGIN);
  const LONG got = mmioRead(h, reinterpret_cast<PCHAR>(first.data()), kHeaderBlockSize);
  mmioSeek(h, 0, SEEK_SET_ORIGIN);
  if (got != static_cast<LONG>(kHeaderBlockSize) || HeaderVariantOf(first) == HeaderVariant::None)
    return MMIO_ERROR;
  if (atStart && !readIopSetting("READ_HEADER")) return MMIO_ERROR;
  return MMIO_SUCCESS;
}

}  // namespace

LONG ioIdentifyFile(PMMIOINFO, LONG_PTR lParam1, LONG_PTR lParam2) {
  if (lParam1 != 0) return identifyByName(reinterpret_cast<PCSZ>(lParam1));
  if (lParam2 != 0) return identifyByHandle(static_cast<HMMIO>(lParam2));
  return MMIO_ERROR;
}

// The buffer must hold a whole header: a shorter one is refused rather than overrun.
LONG ioGetHeader(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr || inst->hmmioChild == NULLHANDLE) return 0;
  if (lParam1 == 0 || lParam2 < static_cast<LONG_PTR>(kAudioHeaderLength)) return 0;
  const HMMIO child = inst->hmmioChild;
  const LONG at = mmioSeek(child, 0, SEEK_CUR_ORIGIN);
  const LONG size = seekChildEnd(*inst);  // the whole file, block included
  MMAUDIOHEADER& h = inst->mmAudioHeader;
  h.ulHeaderLength = kAudioHeaderLength;
  h.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  h.ulReserved = kAudioHeaderReserved;
  h.usFormatTag = WAVE_FORMAT_PCM;
  FillAudioHeader(&h, size);
  mmioSeek(child, at, SEEK_SET_ORIGIN);
  std::memcpy(reinterpret_cast<void*>(lParam1), &h, kAudioHeaderLength);
  return static_cast<LONG>(kAudioHeaderLength);
}

LONG ioSetHeader(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr || inst->hmmioChild == NULLHANDLE) return 0;
  if (lParam1 == 0 || lParam2 < static_cast<LONG_PTR>(kAudioHeaderLength)) return 0;
  // Taken as it is: the caller's channels, rate and bits are the working format from now on.
  std::memcpy(&inst->mmAudioHeader, reinterpret_cast<const void*>(lParam1), kAudioHeaderLength);
  chooseTranslation(*inst);
  blockAtSetHeader(*inst, *info);
  return static_cast<LONG>(kAudioHeaderLength);
}

LONG ioQueryHeaderLength(PMMIOINFO info, LONG_PTR, LONG_PTR) {
  return info == nullptr ? 0 : static_cast<LONG>(kAudioHeaderLength);
}

// The name of the interface's language when it fits, else the short name; a buffer too small even
// for that gets nothing.
LONG ioGetFormatName(PMMIOINFO, LONG_PTR lParam1, LONG_PTR lParam2) {
  auto* buf = reinterpret_cast<char*>(lParam1);
  if (buf == nullptr) return MMIO_ERROR;
  const LONG_PTR size = lParam2;
  const std::string_view full = QueryJapaneseCp() ? kJapaneseName.text : kEnglishName.text;
  const std::string_view name = size > static_cast<LONG_PTR>(full.size()) ? full : kShortName;
  if (size <= static_cast<LONG_PTR>(name.size())) return MMIO_ERROR;
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  return static_cast<LONG>(name.size());
}

LONG ioGetFormatInfo(PMMIOINFO, LONG_PTR lParam1, LONG_PTR) {
  auto* fi = reinterpret_cast<PMMFORMATINFO>(lParam1);
  if (fi == nullptr) return MMIO_ERROR;
  std::memset(fi, 0, sizeof *fi);
  fi->ulStructLen = sizeof *fi;
  fi->fccIOProc = kFourcc;
  fi->ulIOProcType = MMIO_IOPROC_FILEFORMAT;
  fi->ulMediaType = MMIO_MEDIATYPE_AUDIO;
  fi->ulFlags = kCapabilities;
  std::memcpy(fi->szDefaultFormatExt, kShortName.data(), kShortName.size());
  fi->ulCodePage = 437;
  fi->ulLanguage = 9;
  fi->lNameLength = QueryJapaneseCp() ? kJapaneseName.lNameLength : kEnglishName.lNameLength;
  return MMIO_SUCCESS;
}
