/*
 * Finds directories through environment variables and hands them back ending in a separator, ready
 * for a file name to be appended. QuerySystemPath picks the variable for a kind and leaves the
 * list handling to QueryEnvDirectory. Both empty a non-null buffer of nonzero size before anything
 * else can fail.
 */
#include "sysdirs.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

ULONG QueryEnvDirectory(PCSZ pszName, ULONG ulIndex, PSZ pszBuffer, ULONG cbBuffer) {
  if (pszBuffer == nullptr) return kDirNoBuffer;
  if (cbBuffer > 0) pszBuffer[0] = '\0';
  if (pszName == nullptr) return kDirNoName;
  const char* value = std::getenv(pszName);
  if (value == nullptr) return kDirNotSet;

  std::string_view rest(value);
  const ULONG wanted = ulIndex == 0 ? 1 : ulIndex;
  std::string_view element;
  for (ULONG i = 1;; ++i) {
    const auto semi = rest.find(';');
    element = rest.substr(0, semi);
    if (i == wanted) break;
    if (semi == std::string_view::npos) return kDirNotSet;
    rest.remove_prefix(semi + 1);
  }
  if (element.empty()) return kDirNotSet;
  // Room for a separator and the NUL is asked for even when the element already ends in one.
  // Testing for less than 2 first keeps the unsigned subtraction from wrapping.
  if (cbBuffer < 2 || element.size() > cbBuffer - 2) return kDirTooLong;

  std::memcpy(pszBuffer, element.data(), element.size());
  std::size_t n = element.size();
  if (pszBuffer[n - 1] == '\\')
    pszBuffer[n - 1] = '/';
  else if (pszBuffer[n - 1] != '/')
    pszBuffer[n++] = '/';
  pszBuffer[n] = '\0';
  return kDirOk;
}

ULONG QuerySystemPath(ULONG ulKind, PSZ pszBuffer, ULONG cbBuffer) {
  if (pszBuffer == nullptr) return kDirNoBuffer;
  if (cbBuffer > 0) pszBuffer[0] = '\0';
  switch (ulKind) {
    case kSysPathBoot:
      // There are no drives to ask for.
      return kDirNoDrive;
    case kSysPathMmBase:
    case kSysPathMmBaseProfile:
      return QueryEnvDirectory("MMBASE", 1, pszBuffer, cbBuffer);
    case kSysPathTemp: {
      const ULONG rc = QueryEnvDirectory("TMP", 1, pszBuffer, cbBuffer);
      // An empty TMP counts as not set and falls back too, but one that is too long does not.
      return rc == kDirNotSet ? QueryEnvDirectory("TEMP", 1, pszBuffer, cbBuffer) : rc;
    }
    default:
      return kDirNoBuffer;
  }
}
