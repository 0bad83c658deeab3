// System directories named by the environment, as the uninstaller finds the multimedia profile.
#pragma once

#include "os2/types.h"

// Directory kinds of QuerySystemPath.
inline constexpr ULONG kSysPathBoot = 1;
inline constexpr ULONG kSysPathMmBase = 5;
inline constexpr ULONG kSysPathMmBaseProfile = 6;
inline constexpr ULONG kSysPathTemp = 11;

// Statuses of both routines.
inline constexpr ULONG kDirOk = 0;
inline constexpr ULONG kDirNotSet = 1;       // not set, no such element, or an empty one
inline constexpr ULONG kDirTooLong = 2;      // the element does not fit with its separator
inline constexpr ULONG kDirNoDrive = 2;      // the boot drive cannot be queried
inline constexpr ULONG kDirNoBuffer = 5;     // also: a kind QuerySystemPath does not know
inline constexpr ULONG kDirNoName = 6;

// One element of a ';'-separated list in an environment variable, ending in a separator: '/' is
// appended unless the element already ends in '/' or '\' (a trailing '\' is written as '/', the
// separator of this file system). Index 0 and 1 both select the first element.
ULONG QueryEnvDirectory(PCSZ pszName, ULONG ulIndex, PSZ pszBuffer, ULONG cbBuffer);

// A directory of the given kind, ending in a separator; the buffer is emptied first.
ULONG QuerySystemPath(ULONG ulKind, PSZ pszBuffer, ULONG cbBuffer);
