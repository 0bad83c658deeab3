#pragma once

#include <string_view>
#include <vector>

#include "os2/types.h"

namespace os2::detail {

ULONG currentCodePage();
// Decimal code page numbers separated by commas or blanks; anything else is skipped.
std::vector<ULONG> parseCodePageList(std::string_view text);

}  // namespace os2::detail
