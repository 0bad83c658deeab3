// UTF-8 as every layer checks it: window texts, profile values, the tool's JSON lines. Inline,
// so that a check per text costs no call into the library and code built without it (a fuzz
// target of one source) can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace os2 {

struct Utf8Char {
  std::size_t length = 0;  // 0: the bytes there are not a valid sequence
  std::uint32_t codePoint = 0;
};

// The character at text[at]. A sequence that is cut short, overlong, a surrogate or above
// U+10FFFF is not valid: such bytes are a text in another encoding, never characters.
inline Utf8Char decodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, lead};
  std::size_t len = 0;
  std::uint32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return {};
  }
  if (len > text.size() - at) return {};
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return {};
  return {len, cp};
}

// True when every byte belongs to a valid sequence.
inline bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = decodeUtf8(text, i).length;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// How many bytes of text fit in room without ending inside a sequence, for a buffer that cuts.
inline std::size_t utf8Fit(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text.size();
  std::size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace os2
