#include "shared/pathsplit.h"

#include <array>
#include <cstring>
#include <string_view>

#include "os2/dos.h"

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Shift-JIS family: the code pages whose lead bytes are 0x81-0x9F and 0xE0-0xFC.
constexpr std::array<ULONG, 3> kDoubleByteCodePages{932, 942, 943};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLeadByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
}

void copyPart(std::string_view part, PSZ out) {
  const std::size_t n = std::min<std::size_t>(part.size(), kPathPartSize - 1);
  if (n > 0) std::memcpy(out, part.data(), n);
  out[n] = '\0';
}

// Position of the last dot of a run without separators, honouring double-byte characters.
std::size_t lastDotOf(std::string_view s, std::size_t from, bool doubleByte) {
  std::size_t dot = kNone;
  for (std::size_t i = from; i < s.size(); ++i) {
    if (doubleByte && isLeadByte(s[i])) {
      ++i;
      continue;
    }
    if (s[i] == '.') dot = i;
  }
  return dot;
}

void splitName(std::string_view s, std::size_t from, std::size_t dot, PSZ pszName, PSZ pszExt) {
  if (dot == kNone || dot < from) {
    copyPart(s.substr(from), pszName);
    copyPart({}, pszExt);
  } else {
    copyPart(s.substr(from, dot - from), pszName);
    copyPart(s.substr(dot), pszExt);
  }
}

enum class State { Network, Drive, Rest };

}  // namespace

namespace pathsplit {

bool isDoubleByteCodePage(ULONG cp) {
  for (ULONG c : kDoubleByteCodePages)
    if (c == cp) return true;
  return false;
}

ULONG split(PCSZ pszPath, bool doubleByte, PSZ pszDrive, PSZ pszDir, PSZ pszName, PSZ pszExt) {
  if (pszDrive == nullptr || pszDir == nullptr || pszName == nullptr || pszExt == nullptr)
    return ERROR_INVALID_PARAMETER;
  const std::string_view p = pszPath == nullptr ? std::string_view() : std::string_view(pszPath);
  for (PSZ out : {pszDrive, pszDir, pszName, pszExt}) out[0] = '\0';
  if (p.empty()) return NO_ERROR;

  State state = State::Drive;
  std::size_t i = 1;
  int separators = 0;
  bool networkPath = false;
  if (isSeparator(p[0])) {
    state = State::Network;
    networkPath = p.size() > 1 && isSeparator(p[1]);
    separators = 1;  // a network path counts from its second separator
    i = networkPath ? 2 : 1;
  } else if (doubleByte && isLeadByte(p[0])) {
    i = 2;
  }

  std::size_t driveEnd = 0;
  std::size_t dirStart = kNone;
  std::size_t lastSeparator = kNone;
  std::size_t lastDot = kNone;
  for (; i < p.size(); ++i) {
    const char c = p[i];
    if (doubleByte && isLeadByte(c)) {
      ++i;  // its second byte is part of the character, whatever its value
      continue;
    }
    switch (state) {
      case State::Network:
        if (isSeparator(c) && ++separators == 2) {
          driveEnd = i + 1;
          dirStart = lastSeparator = i;
          state = State::Rest;
        }
        break;
      case State::Drive:
        if (isSeparator(c)) {
          driveEnd = i;
          dirStart = lastSeparator = i;
          state = State::Rest;
        }
        break;
      case State::Rest:
        if (isSeparator(c))
          lastSeparator = i;
        else if (c == '.')
          lastDot = i;
        break;
    }
  }

  switch (state) {
    case State::Drive:  // no separator at all: a bare file name
      splitName(p, 0, lastDotOf(p, 0, doubleByte), pszName, pszExt);
      break;
    case State::Network:
      if (networkPath) {
        // A bare server name: all of it is the drive.
        copyPart(p, pszDrive);
      } else {
        // A name directly under the leading separator: the root directory and the name.
        copyPart(p.substr(0, 1), pszDir);
        splitName(p, 1, lastDotOf(p, 1, doubleByte), pszName, pszExt);
      }
      break;
    case State::Rest:
      copyPart(p.substr(0, driveEnd), pszDrive);
      copyPart(p.substr(dirStart, lastSeparator - dirStart + 1), pszDir);
      splitName(p, lastSeparator + 1, lastDot, pszName, pszExt);
      break;
  }
  return NO_ERROR;
}

}  // namespace pathsplit

ULONG pathSplit(PCSZ pszPath, PSZ pszDrive, PSZ pszDir, PSZ pszName, PSZ pszExt) {
  // The second-byte rule belongs to how the names are encoded, not to the language of the
  // interface: a Japanese user's UTF-8 names would lose their extensions to it (the bytes of
  // "あ." read as a lead byte, a second byte, a lead byte and the dot as its second byte).
  const bool doubleByte = pathsplit::isDoubleByteCodePage(os2::fileNameCodePage());
  return pathsplit::split(pszPath, doubleByte, pszDrive, pszDir, pszName, pszExt);
}
