// Splitting a file name into drive, directory, base name and extension.
#pragma once

#include "os2/types.h"

// Size of each of pathSplit's output buffers.
inline constexpr ULONG kPathPartSize = 260;

// Cuts a path into its four parts (each at most kPathPartSize - 1 bytes, cut there when longer).
// Both '\' and '/' separate. While file names are encoded in a double-byte code page (the
// locale's character set is Shift-JIS, os2::fileNameCodePage), a byte after a lead byte is never
// a separator or dot. 0; ERROR_INVALID_PARAMETER when a buffer is missing.
ULONG pathSplit(PCSZ pszPath, PSZ pszDrive, PSZ pszDir, PSZ pszName, PSZ pszExt);

namespace pathsplit {
// The same with the code page given, for callers that already know it.
ULONG split(PCSZ pszPath, bool doubleByte, PSZ pszDrive, PSZ pszDir, PSZ pszName, PSZ pszExt);
// Code pages whose lead bytes the splitter honours.
bool isDoubleByteCodePage(ULONG cp);
}  // namespace pathsplit
