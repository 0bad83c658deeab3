// Profiles: INI files of applications, keys and values.
#pragma once

#include "os2/types.h"

// The user profile (USER_INI, else $XDG_CONFIG_HOME/telva/OS2.INI, else ~/.config/telva/OS2.INI).
inline const HINI HINI_USERPROFILE = static_cast<HINI>(-1);
// The system profile: SYSTEM_INI, else OS2SYS.INI beside the user profile.
inline const HINI HINI_SYSTEMPROFILE = static_cast<HINI>(-2);
// Both profiles at once is not served: NULLHANDLE is what a failed PrfOpenProfile gives, so a
// call with it fails instead of touching the user's profile.
inline const HINI HINI_PROFILE = NULLHANDLE;

// A null pszApp or pszKey in a query lists the application or key names, each NUL-terminated,
// the list ending in an extra NUL (only whole names are copied; an empty list copies one NUL and
// returns 0; a key listing of a missing application reads like a missing key). Otherwise copies the value, or pszDefault when the key is missing, truncated to
// the buffer and always NUL-terminated. Returns the number of bytes copied including the NUL
// (0 for a null default of a missing key).
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);
LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault);
// A null pszData deletes the key; a null pszKey deletes the whole application. Deleting what
// does not exist succeeds and leaves the file as it is. Every write re-reads the file under its
// lock and replaces it atomically.
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
// Null pData deletes the key (cchDataLen is then ignored); non-null data of length 0 stores an
// empty value. Values round-trip byte for byte.
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen);
// Copies what fits and stores the count in *pulBufferLength; TRUE only when the whole value fit.
// A text written by PrfWriteProfileString includes its terminating NUL.
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength);
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);

// Opens the profile file at a path (a missing file is created by the first write that stores
// something); NULLHANDLE when the path cannot be used: empty, a directory, an unreadable file,
// a directory that is missing or not writable. The anchor block is not used.
HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL PrfCloseProfile(HINI hini);

namespace prf {
// Path of the user profile file as it is resolved now (for messages and tests).
const char* userProfilePath();
// Why the profile behind a handle exists but cannot be read (an errno value: EACCES, EISDIR,
// EFBIG for a file too large to be a profile, ...), 0 when it reads or is missing. Queries of
// such a profile answer as if it were empty and writes to it fail; a tool says so once.
int readProblem(HINI hini);

// Values of the user profile for this process only: queries of HINI_USERPROFILE see them before
// the file (also in key lists), and writes neither store nor change them. A command-line tool
// gives the settings of one command this way, so every reader in the process (the I/O procedures
// included) sees one consistent view and the user's file stays as it was. A value is stored as
// PrfWriteProfileString would store it. Set them before other threads start reading.
void setOverlay(const char* app, const char* key, const char* text);
void clearOverlay();

// One look at each profile file for the queries of this thread while it lasts: the first query
// of a file checks it (its stat, and a read when it changed), the later ones take what that
// query found, and writes of this thread are seen as always. The file services hold one around
// each open, so the settings that an I/O procedure reads while the file is identified and
// opened cost one check, and a change that another process made is seen by the next open.
// Scopes nest; the outermost one's end forgets what was looked at.
class ReadScope {
 public:
  ReadScope();
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
};
}  // namespace prf
