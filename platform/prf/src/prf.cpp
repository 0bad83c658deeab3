// The profile functions over the store: queries read the file as it is now, writes go through
// one locked read-modify-replace each.
#include "prf/prf.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

#include "os2/trace.h"
#include "store.h"

using prf::detail::Bytes;
using prf::detail::Document;

namespace {

// The process-local values of the user profile, by application and key.
struct Overlay {
  // Held by each function here that touches values, and released before any profile file is
  // resolved or loaded.
  std::mutex lock;
  // Ordered by application and then key, so the keys of one application stand together and the
  // names the overlay adds come out sorted.
  std::map<std::pair<std::string, std::string>, Bytes> values;
};

// Built at the first call, which the language makes safe between threads, so no order of static
// initialisation matters.
Overlay& overlay() {
  static Overlay o;
  return o;
}

// Returns a copy, so the caller can use the value after the lock is gone. Both names must be
// non-null because they become std::string map keys; lookup checks that first.
std::optional<Bytes> overlaid(HINI hini, PCSZ pszApp, PCSZ pszKey) {
  // Only the user profile's own handle sees the overlay. A handle that PrfOpenProfile gave reads
  // its file alone.
  if (hini != HINI_USERPROFILE) return std::nullopt;
  Overlay& o = overlay();
  const std::lock_guard guard(o.lock);
  const auto it = o.values.find({pszApp, pszKey});
  if (it == o.values.end()) return std::nullopt;
  return it->second;
}

// The overlay's applications, or its keys of one application, that the file's list lacks.
std::vector<std::string> overlaidNames(HINI hini, PCSZ pszApp) {
  std::vector<std::string> names;
  if (hini != HINI_USERPROFILE) return names;
  Overlay& o = overlay();
  const std::lock_guard guard(o.lock);
  for (const auto& [name, value] : o.values) {
    const std::string& shown = pszApp == nullptr ? name.first : name.second;
    if (pszApp != nullptr && name.first != pszApp) continue;
    // An application comes up once per key it holds: the pairs (A,x), (A,y), (B,x) with a null
    // pszApp give A, B.
    if (std::find(names.begin(), names.end(), shown) == names.end()) names.push_back(shown);
  }
  return names;
}

// Names from the file come first, in file order, and then those that only the overlay has. Headers
// and lines that could not be parsed have no name to list.
std::string nameList(const Document& doc, PCSZ pszApp, const std::vector<std::string>& extra) {
  // Each name NUL-terminated, the list closed by one more NUL; an empty list is empty.
  std::vector<std::string> names;
  if (pszApp == nullptr) {
    for (const auto& s : doc.sections)
      if (s.parsed) names.push_back(s.name);
  } else if (const auto* s = doc.findSection(pszApp)) {
    for (const auto& e : s->entries)
      if (e.parsed) names.push_back(e.key);
  }
  // A name that is both in the file and in the overlay is listed once, at its place in the file.
  for (const auto& name : extra)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  std::string list;
  for (const auto& name : names) list.append(name).push_back('\0');
  // The names A and BC become A, NUL, B, C, NUL, NUL: six bytes. With no names nothing is added,
  // so a size query reports 0.
  if (!list.empty()) list.push_back('\0');
  return list;
}

// What a query addresses: a value, or the list of application or key names.
struct Found {
  bool present = false;
  bool isList = false;
  Bytes bytes;
};

// Serves all the queries. A null pszApp or pszKey asks for a list, and a null pszApp does so
// whatever pszKey holds. A handle that does not resolve gives the same answer as a missing key.
Found lookup(HINI hini, PCSZ pszApp, PCSZ pszKey) {
  Found f;
  if (pszApp != nullptr && pszKey != nullptr) {
    // Looked up before the handle is resolved, so an overlay value answers without the file being
    // loaded.
    if (auto value = overlaid(hini, pszApp, pszKey)) {
      f.present = true;
      f.bytes = std::move(*value);
      return f;
    }
  }
  auto target = prf::detail::resolve(hini);
  if (!target) return f;
  const auto doc = prf::detail::load(target->path);
  if (pszApp == nullptr || pszKey == nullptr) {
    const auto extra = overlaidNames(hini, pszApp);
    // An application that neither the file nor the overlay knows is not present, so the caller's
    // default applies. One that only the overlay has still gets a list.
    if (pszApp != nullptr && doc->findSection(pszApp) == nullptr && extra.empty()) return f;
    f.present = true;
    f.isList = true;
    f.bytes = nameList(*doc, pszApp, extra);
    return f;
  }
  // The entry points into doc, so its value is copied out while doc is still alive.
  if (const auto* e = doc->find(pszApp, pszKey)) {
    f.present = true;
    f.bytes = e->value;
  }
  return f;
}

// Needs cchBufferMax of at least 1, or the subtraction wraps; queryProfileString turns 0 away
// first. The text 44100 in a buffer of 4 gives 441 and a NUL, and returns 4.
ULONG copyText(std::string_view text, PVOID pBuffer, ULONG cchBufferMax) {
  const std::size_t n = std::min<std::size_t>(text.size(), cchBufferMax - 1);
  std::memcpy(pBuffer, text.data(), n);
  static_cast<char*>(pBuffer)[n] = '\0';
  return static_cast<ULONG>(n + 1);
}

ULONG copyList(std::string_view list, PVOID pBuffer, ULONG cchBufferMax) {
  // Only whole names, so that a short buffer still holds a well-formed list.
  auto* out = static_cast<char*>(pBuffer);
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < list.size() && list[pos] != '\0') {
    const std::size_t len = list.find('\0', pos) - pos + 1;
    // The extra 1 keeps room for the closing NUL. With A and BC in a buffer of 4, A takes 2 bytes,
    // BC would need 2 + 3 + 1 = 6, so the list ends after A and 3 is returned.
    if (used + len + 1 > cchBufferMax) break;
    std::memcpy(out + used, list.data() + pos, len);
    used += len;
    pos += len;
  }
  out[used] = '\0';
  // The buffer holds one NUL even when no name was copied, but the count is then 0.
  return used == 0 ? 0 : static_cast<ULONG>(used + 1);
}

// A null value deletes the key, and a null pszKey deletes the application whatever value is. The
// overlay is not touched, so a key set there still reads as the overlay has it after a write.
bool write(HINI hini, PCSZ pszApp, PCSZ pszKey, const Bytes* value) {
  if (pszApp == nullptr) return false;
  auto target = prf::detail::resolve(hini);
  if (!target) return false;
  const std::string app(pszApp);
  const std::string key(pszKey == nullptr ? "" : pszKey);
  // The callback returns whether the document changed, not whether the request was valid: deleting
  // a missing key gives false here.
  return prf::detail::modify(*target, [&](Document& doc) {
    if (pszKey == nullptr) return doc.eraseSection(app);
    if (value == nullptr) return doc.erase(app, key);
    return doc.set(app, key, *value);
  });
}

// The fallback is returned only when no digit follows the blanks and one optional sign. Whatever
// comes after the digits is ignored, so "-12abc" gives -12.
LONG leadingDecimal(std::string_view s, LONG fallback) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return fallback;
  // Unsigned, so a number with too many digits wraps around instead of overflowing a signed type,
  // which would be undefined.
  ULONG v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<ULONG>(s[i] - '0');
  return static_cast<LONG>(negative ? 0u - v : v);
}

ULONG queryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                         ULONG cchBufferMax) {
  if (pBuffer == nullptr || cchBufferMax == 0) return 0;
  const Found f = lookup(hini, pszApp, pszKey);
  if (f.present && f.isList) return copyList(f.bytes, pBuffer, cchBufferMax);
  if (f.present) {
    const std::string_view v(f.bytes);
    // A value stored as raw data may hold NULs anywhere; as a string it ends at the first one.
    return copyText(v.substr(0, v.find('\0')), pBuffer, cchBufferMax);
  }
  // The buffer is a valid empty string even when there is no default and 0 is returned.
  static_cast<char*>(pBuffer)[0] = '\0';
  if (pszDefault == nullptr) return 0;
  return copyText(pszDefault, pBuffer, cchBufferMax);
}

LONG queryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault) {
  if (pszApp == nullptr || pszKey == nullptr) return sDefault;
  const Found f = lookup(hini, pszApp, pszKey);
  if (!f.present) return sDefault;
  const std::string_view v(f.bytes);
  // A key that exists but does not start with a number gives 0; sDefault is only for a missing
  // key.
  return leadingDecimal(v.substr(0, v.find('\0')), 0);
}

BOOL writeProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
  if (pszData == nullptr) return write(hini, pszApp, pszKey, nullptr) ? TRUE : FALSE;
  Bytes value(pszData);
  // The NUL is part of the stored value, so 44100 is kept, and later measured, as 6 bytes.
  value.push_back('\0');
  return write(hini, pszApp, pszKey, &value) ? TRUE : FALSE;
}

BOOL writeProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen) {
  if (pData == nullptr) return write(hini, pszApp, pszKey, nullptr) ? TRUE : FALSE;
  // The bytes are taken as they are, with no NUL added, and length 0 makes an empty value rather
  // than a deletion.
  const Bytes value(static_cast<const char*>(pData), cchDataLen);
  return write(hini, pszApp, pszKey, &value) ? TRUE : FALSE;
}

BOOL queryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength) {
  if (pBuffer == nullptr || pulBufferLength == nullptr) return FALSE;
  const Found f = lookup(hini, pszApp, pszKey);
  if (!f.present) {
    *pulBufferLength = 0;
    return FALSE;
  }
  // The length is the buffer's capacity on entry and the count copied on return. A 6-byte value
  // with a capacity of 4 copies 4 bytes, stores 4 and returns FALSE. No NUL is added.
  const std::size_t n = std::min<std::size_t>(f.bytes.size(), *pulBufferLength);
  std::memcpy(pBuffer, f.bytes.data(), n);
  const bool whole = n == f.bytes.size();
  *pulBufferLength = static_cast<ULONG>(n);
  return whole ? TRUE : FALSE;
}

BOOL queryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
  if (pulReqLen == nullptr) return FALSE;
  // For a list the size includes the closing NUL, which is just what copyList needs to fit every
  // name.
  const Found f = lookup(hini, pszApp, pszKey);
  *pulReqLen = f.present ? static_cast<ULONG>(f.bytes.size()) : 0;
  return f.present ? TRUE : FALSE;
}

}  // namespace

// The entry points trace each read and write of a profile with its result.
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax) {
  const ULONG rc = queryProfileString(hini, pszApp, pszKey, pszDefault, pBuffer, cchBufferMax);
  // The precision bounds the text by the count returned, and a count of 0 keeps pBuffer, which may
  // be null, out of the call. Of a list only the first name shows, as %s stops at a NUL.
  OS2_TRACE(Prf, "PrfQueryProfileString(%#lx, \"%s\", \"%s\") -> %u \"%.*s\"",
            hini, os2::traceText(pszApp), os2::traceText(pszKey), rc, static_cast<int>(rc),
            rc > 0 ? static_cast<const char*>(pBuffer) : "");
  return rc;
}

LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault) {
  const LONG rc = queryProfileInt(hini, pszApp, pszKey, sDefault);
  OS2_TRACE(Prf, "PrfQueryProfileInt(%#lx, \"%s\", \"%s\", %d) -> %d",
            hini, os2::traceText(pszApp), os2::traceText(pszKey), sDefault, rc);
  return rc;
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
  const BOOL rc = writeProfileString(hini, pszApp, pszKey, pszData);
  OS2_TRACE(Prf, "PrfWriteProfileString(%#lx, \"%s\", \"%s\", \"%s\") -> %d",
            hini, os2::traceText(pszApp), os2::traceText(pszKey), os2::traceText(pszData),
            static_cast<int>(rc));
  return rc;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen) {
  const BOOL rc = writeProfileData(hini, pszApp, pszKey, pData, cchDataLen);
  OS2_TRACE(Prf, "PrfWriteProfileData(%#lx, \"%s\", \"%s\", %u bytes%s) -> %d",
            hini, os2::traceText(pszApp), os2::traceText(pszKey),
            cchDataLen, pData == nullptr ? ", null" : "", static_cast<int>(rc));
  return rc;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength) {
  const BOOL rc = queryProfileData(hini, pszApp, pszKey, pBuffer, pulBufferLength);
  OS2_TRACE(Prf, "PrfQueryProfileData(%#lx, \"%s\", \"%s\") -> %d, %u bytes",
            hini, os2::traceText(pszApp), os2::traceText(pszKey),
            static_cast<int>(rc), pulBufferLength != nullptr ? *pulBufferLength : 0u);
  return rc;
}

BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
  const BOOL rc = queryProfileSize(hini, pszApp, pszKey, pulReqLen);
  OS2_TRACE(Prf, "PrfQueryProfileSize(%#lx, \"%s\", \"%s\") -> %d, %u bytes",
            hini, os2::traceText(pszApp), os2::traceText(pszKey), static_cast<int>(rc),
            pulReqLen != nullptr ? *pulReqLen : 0u);
  return rc;
}

HINI PrfOpenProfile(HAB /*hab*/, PCSZ pszFileName) {
  const HINI rc = prf::detail::openProfile(pszFileName);
  OS2_TRACE(Prf, "PrfOpenProfile(\"%s\") -> %#lx", os2::traceText(pszFileName), rc);
  return rc;
}

BOOL PrfCloseProfile(HINI hini) {
  const BOOL rc = prf::detail::closeProfile(hini) ? TRUE : FALSE;
  OS2_TRACE(Prf, "PrfCloseProfile(%#lx) -> %d", hini, static_cast<int>(rc));
  return rc;
}

namespace prf {
const char* userProfilePath() {
  // Keeps the text alive after the return. The pointer holds until the same thread calls this
  // again.
  thread_local std::string path;
  path = detail::userProfileFile();
  return path.c_str();
}

int readProblem(HINI hini) {
  const auto target = detail::resolve(hini);
  // A handle that does not resolve gives 0 too, so 0 alone does not prove that the handle is good.
  return target ? detail::readProblem(target->path) : 0;
}

void setOverlay(const char* app, const char* key, const char* text) {
  // The same form writeProfileString stores, so queries treat both alike. text must not be null:
  // there is no deletion of a single value here.
  Bytes value(text);
  value.push_back('\0');
  Overlay& o = overlay();
  const std::lock_guard guard(o.lock);
  o.values[{app, key}] = std::move(value);
}

void clearOverlay() {
  Overlay& o = overlay();
  const std::lock_guard guard(o.lock);
  o.values.clear();
}

// Each enter is paired with one leave, so a scope has to end on the thread that began it.
ReadScope::ReadScope() { detail::enterReadScope(); }
ReadScope::~ReadScope() { detail::leaveReadScope(); }
}  // namespace prf
