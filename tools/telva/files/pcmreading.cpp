/*
 * Finds out how a file served by the PCM procedure was turned into samples, and words the notes
 * and warnings that tell the user. pcmReading compares the first 32 bytes, the settings and the
 * header of the opened file and fills a PcmReading, from which the text functions build their
 * lines. Whether a header block was accepted is inferred from sizes, not asked of the procedure.
 * readStoredSamples is the one function that changes state: it writes the profile overlay, and the
 * settings it returns go on to storedReadingNote.
 */
#include "files/pcmreading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "prf/prf.h"
#include "shared/catalogue.h"

namespace telva {

namespace {

// The first 32 bytes as they lie on disk: from the start the file services read when they
// identified the file, else through the storage procedure beneath every format; how many of
// them there are.
LONG readLead(const SourceFile& src, HeaderBlockBytes& bytes) {
  // A start shorter than 32 bytes returns its own length, which rules out a header block but still
  // lets containerOf match a short magic.
  if (!src.start.empty() && src.fileBytes) {
    const std::size_t n = std::min<std::size_t>(src.start.size(), kHeaderBlockSize);
    std::memcpy(bytes.data(), src.start.data(), n);
    return static_cast<LONG>(n);
  }
  MMIOINFO info{};
  info.fccIOProc = FOURCC_DOS;
  MmioHandle raw(mmioOpen(src.openedPath.c_str(), &info, MMIO_READ | MMIO_DENYNONE));
  // A failed open or read counts as no bytes, so the caller finds neither a block nor a container
  // instead of an error.
  if (!raw) return 0;
  const LONG got = mmioRead(raw.get(), reinterpret_cast<PCHAR>(bytes.data()), kHeaderBlockSize);
  return got < 0 ? 0 : got;
}

std::optional<ParsedHeaderBlock> headerBlockOf(const HeaderBlockBytes& bytes, LONG got) {
  // A block needs all 32 bytes: a 20-byte file has none, even if its lead word matches.
  if (got != static_cast<LONG>(kHeaderBlockSize)) return std::nullopt;
  const ParsedHeaderBlock block = ParseHeaderBlock(bytes);
  if (block.variant == HeaderVariant::None) return std::nullopt;
  return block;
}

// The magic numbers of the file types a sound file is commonly in, as they open the file.
struct Magic {
  std::string_view bytes;
  std::size_t at;
  const char* type;
};
constexpr Magic kMagics[] = {
    {"RIFF", 0, "WAV (RIFF)"}, {"RF64", 0, "WAV (RF64)"}, {"riff", 0, "Wave64"},
    {"FORM", 0, "AIFF"},       {".snd", 0, "AU"},         {"fLaC", 0, "FLAC"},
    {"OggS", 0, "Ogg"},        {"caff", 0, "CAF"},        {"Creative Voice File", 0, "VOC"},
};

std::optional<std::string> containerOf(const HeaderBlockBytes& bytes, LONG got) {
  const std::string_view lead(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<std::size_t>(got));
  for (const Magic& m : kMagics) {
    // substr cuts at the end of what was read, so a file of the three bytes "RIF" does not match
    // "RIFF". It throws when the offset lies beyond the lead; with every offset 0 that cannot
    // happen even for an empty file, but a larger offset in the table would need a length check
    // first.
    if (lead.substr(m.at, m.bytes.size()) == m.bytes) return std::string(m.type);
  }
  return std::nullopt;
}

int variantBits(HeaderVariant v) { return v == HeaderVariant::Bits16 ? 16 : 8; }

}  // namespace

std::optional<PcmReading> pcmReading(const SourceFile& src) {
  if (src.formatInfo.fccIOProc != kPcmProc) return std::nullopt;
  const IopSettings s = readIopSettings();
  PcmReading r;
  HeaderBlockBytes lead{};
  const LONG got = readLead(src, lead);
  r.block = headerBlockOf(lead, got);
  r.container = containerOf(lead, got);
  // Either setting makes the procedure look at the block, but only READ_ANALIZEP makes it take the
  // format from there.
  r.looked = r.block && (s.fReadAnalizeP || s.fLoopEnable);
  // An accepted block is hidden: the data the procedure shows is the file less its 32 bytes.
  struct stat st {};
  std::optional<std::uint64_t> size = src.fileBytes;
  // The size serves only the acceptance test below, so the file is asked for it only when a block
  // was looked at.
  if (!size && r.looked && ::stat(src.openedPath.c_str(), &st) == 0)
    size = static_cast<std::uint64_t>(st.st_size);
  if (r.looked && src.endSeek && size) {
    // A 1032-byte file whose data ends at 1000 had its block accepted and hidden; if the data ends
    // at 1032, the 32 bytes are being read as samples.
    r.accepted = *size == static_cast<std::uint64_t>(*src.endSeek) + kHeaderBlockSize;
  }
  // With only LOOPENABLE on, an accepted block is hidden while rate, bits and channels still come
  // from the settings, so the format stays an assumption.
  r.assumed = !(r.accepted && s.fReadAnalizeP);
  // The procedure replaces a block's rate, bits or channels outside its ranges by the settings'
  // (a 192000 Hz block reads at 44100): then the format is the settings' after all.
  if (!r.assumed) {
    const HeaderBlockFields& f = r.block->fields;
    r.assumed = f.ulSamplesPerSec != src.header.ulSamplesPerSec ||
                f.ulBitsPerSample != src.header.usBitsPerSample ||
                f.ulChannels != src.header.usChannels;
  }
  // This asks for looked, not accepted: the flags of an unaccepted block apply too, and
  // unacceptedBlockWarning reports them from these two fields.
  if (r.looked) {
    const HeaderBlockFields& f = r.block->fields;
    r.ownForm = (f.ulFlags & kHeaderFlagOwnForm) != 0;
    r.loops = s.fLoopEnable && (f.ulFlags & kHeaderFlagLoop) != 0 && f.ulLoopCount != 0;
  }
  // The width is the one the file was opened with, not the block's, as the two can differ.
  if (!r.ownForm) r.translations = settingsTranslations(s, src.header.usBitsPerSample);
  return r;
}

std::vector<std::string_view> settingsTranslations(const IopSettings& s, USHORT bits) {
  // Widths other than 8 and 16 give an empty list. The views point at string literals, so they
  // outlive the settings passed in.
  std::vector<std::string_view> keys;
  if (bits == 16 && s.fEcvSwap) keys.push_back("ECV_SWAP");
  if (bits == 8) {
    if (s.fEcvInvert) keys.push_back("ECV_INVERT");
    if (s.fEcvInvert2) keys.push_back("ECV_INVERT2");
    if (s.fEcvIgnore2nd) keys.push_back("ECV_IGNORE2ND");
  }
  return keys;
}

std::string unacceptedBlockEffects(const PcmReading& r) {
  std::string effects;
  if (r.ownForm) effects = "no sample translation (its flag says the data is in our own form)";
  // loops is set only when a block was looked at, so the block can be dereferenced here.
  if (r.loops) {
    if (!effects.empty()) effects += " and ";
    effects += "its loop region (" + std::to_string(r.block->fields.ulLoopCount) + " jumps back)";
  }
  return effects.empty() ? "none of its flags" : effects;
}

std::optional<std::string> containerWarning(const PcmReading& r) {
  if (!r.container) return std::nullopt;
  return "starts with a " + *r.container +
         " header but is read as headerless PCM, so the "
         "header is read as samples; give it the extension of its type to read it by its "
         "header";
}

std::string assumedFormatNote(const SourceFile& src) {
  const MMAUDIOHEADER& h = src.header;
  return "read as " + std::to_string(h.ulSamplesPerSec) + " Hz, " +
         std::to_string(h.usBitsPerSample) + " bits, " + std::to_string(h.usChannels) +
         (h.usChannels == 1 ? " channel" : " channels") +
         ", the format assumed from the settings (give -r -b -c before the file to read it "
         "otherwise)";
}

std::optional<std::string> unacceptedBlockWarning(const PcmReading& r) {
  // looked implies that a block was found, which the dereference of r.block below relies on.
  if (!r.looked || r.accepted) return std::nullopt;
  return "starts with the lead word of a " + std::to_string(variantBits(r.block->variant)) +
         "-bit header block, not accepted as one (its sample size is not the file's); in force "
         "from it: " +
         unacceptedBlockEffects(r) + ". Turn READ_HEADER off if the file has no block";
}

std::optional<IopSettings> readStoredSamples() {
  // The copy is taken before the overlay is written, so it holds the settings as the user has
  // them.
  const IopSettings s = readIopSettings();
  if (!s.fLoopEnable) return std::nullopt;
  prf::setOverlay(kSettingsApp, "LOOPENABLE", "0");
  // With READ_ANALIZEP already on, the block gave the format before as well. Nothing is returned
  // then, although LOOPENABLE was switched off: a value means that READ_ANALIZEP was switched on
  // here.
  if (s.fReadAnalizeP) return std::nullopt;
  prf::setOverlay(kSettingsApp, "READ_ANALIZEP", "1");
  return s;
}

std::optional<std::string> storedReadingNote(const SourceFile& src,
                                             const std::optional<PcmReading>& reading,
                                             const std::optional<IopSettings>& settings) {
  if (!settings || !reading || !reading->accepted) return std::nullopt;
  const MMAUDIOHEADER& h = src.header;
  // All three values must agree for silence; one that differs, such as 22050 Hz against 44100,
  // brings the note.
  if (h.ulSamplesPerSec == settings->ulFrequency && h.usBitsPerSample == settings->usBits &&
      h.usChannels == settings->usChannels)
    return std::nullopt;
  const auto format = [](ULONG rate, USHORT bits, USHORT channels) {
    return std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits, " +
           std::to_string(channels) + (channels == 1 ? " channel" : " channels");
  };
  return "read as its header block says (" +
         format(h.ulSamplesPerSec, h.usBitsPerSample, h.usChannels) +
         "), not as the settings say (" +
         format(settings->ulFrequency, settings->usBits, settings->usChannels) +
         "; READ_ANALIZEP is off): a conversion copies the stored samples without playing the loop "
         "region, and then only READ_ANALIZEP makes the PCM procedure take the block";
}

}  // namespace telva
