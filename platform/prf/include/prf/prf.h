// Profiles: INI files of applications, keys and values.
#pragma once

#include "os2/types.h"

// The user profile (USER_INI, else $XDG_CONFIG_HOME/telva/OS2.INI, else ~/.config/telva/OS2.INI).
inline const HINI HINI_USERPROFILE = static_cast<HINI>(-1);
inline const HINI HINI_SYSTEMPROFILE = static_cast<HINI>(-2);
inline const HINI HINI_PROFILE = NULLHANDLE;

// A null pszApp or pszKey in a query lists the application or key names, each NUL-terminated,
// the list ending in an extra NUL. Returns the number of bytes copied including the NUL.
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);
LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault);
// A null pszData deletes the key; a null pszKey deletes the whole application.
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
// Null pData (or cchDataLen 0 with null data) deletes the key. Values round-trip byte for byte.
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen);
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength);
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);

// Opens (creating when missing) the profile file at a path; NULLHANDLE when it cannot be used.
HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL PrfCloseProfile(HINI hini);

namespace prf {
// Path of the user profile file as it is resolved now (for messages and tests).
const char* userProfilePath();
}  // namespace prf
