/*
 * Words the outcome of a layout guess for the user, as command options or as a failure message.
 */
#include "guessing.h"

namespace telva {

std::string telvaOptions(const layoutguess::Layout& layout) {
  const bool isSigned = layout.encoding == layoutguess::Encoding::Signed;
  std::string text = "-b " + std::to_string(layout.bits) + " -e " + (isSigned ? "signed" : "unsigned");
  // Byte order has no meaning for 8-bit samples, so neither switch is given there.
  if (layout.bits > 8) text += layout.bigEndian ? " -B" : " -L";
  return text + " -c " + std::to_string(layout.channels);
}

std::string noLayoutText(const layoutguess::Result& result) {
  return "no layout fits (" + result.what + ")";
}

}  // namespace telva
