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

// The multimedia base: MMBASE, else $XDG_DATA_HOME/telva/mmbase, else
// ~/.local/share/telva/mmbase. Empty when none of them can be formed.
std::string mmbaseDirectory();

// "TELV" from 'T','E','L','V'; "AU" from "AU  " (the padding dropped).
std::string fourccText(FOURCC fcc);
// 1 to 4 printable ASCII characters, padded with blanks; no leading blank, no '=', '[', ']'.
std::optional<FOURCC> parseFourcc(std::string_view text);

std::optional<ULONG> wordValue(std::span<const Word> words, std::string_view text);
std::string_view wordText(std::span<const Word> words, ULONG value);

}  // namespace mmio::registry
