// The words for an I/O procedure's capability flags, in the order the analyzer lists them; telva
// info uses the same words.
#pragma once

#include <array>
#include <string_view>

#include "mmio/mmio.h"

namespace capability {

struct CapabilityName {
  ULONG bit;
  std::string_view name;
};

inline constexpr std::array kCapabilityNames{
    CapabilityName{MMIO_CANSEEKUNTRANSLATED, "SEEK UNTRANSLATED"},
    CapabilityName{MMIO_CANSEEKTRANSLATED, "SEEK TRANSLATED"},
    CapabilityName{MMIO_CANREADUNTRANSLATED, "READ UNTRANSLATED"},
    CapabilityName{MMIO_CANREADTRANSLATED, "READ TRANSLATED"},
    CapabilityName{MMIO_CANREADWRITEUNTRANSLATED, "READWRITE UNTRANSLATED"},
    CapabilityName{MMIO_CANREADWRITETRANSLATED, "READWRITE TRANSLATED"},
    CapabilityName{MMIO_CANWRITEUNTRANSLATED, "WRITE UNTRANSLATED"},
    CapabilityName{MMIO_CANWRITETRANSLATED, "WRITE TRANSLATED"},
    CapabilityName{MMIO_CANINSERTUNTRANSLATED, "INSERT UNTRANSLATED"},
    CapabilityName{MMIO_CANINSERTTRANSLATED, "INSERT TRANSLATED"},
    CapabilityName{MMIO_CANSAVEUNTRANSLATED, "SAVE UNTRANSLATED"},
    CapabilityName{MMIO_CANSAVETRANSLATED, "SAVE TRANSLATED"},
};

}  // namespace capability
