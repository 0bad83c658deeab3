/*
 * Puts a guessed sample layout into the command-line options that read it, and a failed guess into
 * one line that quotes the guess's own words.
 */
#include "files/guesswords.h"

namespace telva {

std::string telvaOptions(const layoutguess::Layout& layout) {
  const char* encoding = "signed";
  switch (layout.encoding) {
    case layoutguess::Encoding::Signed:
      encoding = "signed";
      break;
    case layoutguess::Encoding::Unsigned:
      encoding = "unsigned";
      break;
    case layoutguess::Encoding::Float:
      encoding = "float";
      break;
    case layoutguess::Encoding::MuLaw:
      encoding = "mu-law";
      break;
    case layoutguess::Encoding::ALaw:
      encoding = "a-law";
      break;
  }
  std::string text = "-b " + std::to_string(layout.bits) + " -e " + encoding;
  // Byte order means something only for samples wider than 8 bits, so an 8-bit unsigned mono
  // layout gives "-b 8 -e unsigned -c 1" with neither -B nor -L.
  if (layout.bits > 8) text += layout.bigEndian ? " -B" : " -L";
  return text + " -c " + std::to_string(layout.channels);
}

std::string noLayoutText(const layoutguess::Result& result) {
  return "no layout fits (" + result.what + ")";
}

}  // namespace telva
