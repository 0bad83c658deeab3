#pragma once

#include <string_view>
#include <vector>

#include "os2/types.h"

namespace os2::detail {

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty; empty when none is.
std::string_view localeName();
ULONG currentCodePage();
// What a character set that names no multi-byte encoding gives.
inline constexpr ULONG kSingleByteNames = 850;
// The code page of a locale name's character set ("ja_JP.SJIS" 932, "ja_JP.UTF-8" 1208,
// "ja_JP.eucJP" 954); kSingleByteNames for others and for a name without one.
ULONG characterSetCodePage(std::string_view locale);
// Decimal code page numbers separated by commas or blanks; anything else is skipped.
std::vector<ULONG> parseCodePageList(std::string_view text);

}  // namespace os2::detail
