// Where the installed I/O procedures and setup pages are registered, and how an entry is laid
// out. The file services read these files; the installer's tool (mmregister) writes them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os2/types.h"

namespace mmio::registry {

// Files in the multimedia base directory.
inline constexpr std::string_view kIoProcFile = "MMPMMMIO.INI";
inline constexpr std::string_view kMultimediaFile = "MMPM.INI";

// MMPMMMIO.INI: one application per procedure, named by the prefix and the FOURCC without its
// padding blanks ("IOProc TELV", "IOProc AU").
inline constexpr std::string_view kProcAppPrefix = "IOProc ";
inline constexpr std::string_view kKeyModule = "Module";
inline constexpr std::string_view kKeyEntry = "Entry";
inline constexpr std::string_view kKeyKind = "Kind";
inline constexpr std::string_view kKeyMedia = "Media";
inline constexpr std::string_view kKeyExt = "Ext";
inline constexpr std::string_view kKeyOrder = "Order";  // decimal; lower asks first

struct Word {
  std::string_view text;
  ULONG value;
};
inline constexpr std::array<Word, 2> kKinds{{{"fileformat", 2}, {"storage", 1}}};
inline constexpr std::array<Word, 2> kMedia{{{"audio", 2}, {"none", 0}}};

// MMPM.INI: setup pages of the waveform-audio notebook, value "MODULE,ENTRY".
inline constexpr std::string_view kSetupPageApp = "STPM_SettingsPage:7";

// The multimedia base the programs read: MMBASE, else defaultMmbaseDirectory().
std::string mmbaseDirectory();
// The base used when MMBASE is unset: the user's own where that directory exists, else the
// system base where it exists, else the user's own. Empty when none can be formed.
std::string defaultMmbaseDirectory();
// The same choice with another system base (tests).
std::string defaultMmbaseDirectory(const std::string& systemBase);
// The user's own base: $XDG_DATA_HOME/telva/mmbase, else ~/.local/share/telva/mmbase; empty
// when neither can be formed. Registrations go there unless a base is named.
std::string userMmbaseDirectory();
// The system base that the installed package registers in, fixed when the product is built.
std::string systemMmbaseDirectory();

// "TELV" from 'T','E','L','V'; "AU" from "AU  " (the padding dropped).
std::string fourccText(FOURCC fcc);
// 1 to 4 printable ASCII characters, padded with blanks; no leading blank, no '=', '[', ']'.
std::optional<FOURCC> parseFourcc(std::string_view text);

std::optional<ULONG> wordValue(std::span<const Word> words, std::string_view text);
std::string_view wordText(std::span<const Word> words, ULONG value);

}  // namespace mmio::registry
