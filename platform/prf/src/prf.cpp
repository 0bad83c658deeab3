// The profile functions over the store: queries read the file as it is now, writes go through
// one locked read-modify-replace each.
#include "prf/prf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "store.h"

using prf::detail::Bytes;
using prf::detail::Document;

namespace {

std::string nameList(const Document& doc, PCSZ pszApp) {
  // Each name NUL-terminated, the list closed by one more NUL; an empty list is empty.
  std::string list;
  if (pszApp == nullptr) {
    for (const auto& s : doc.sections)
      if (s.parsed) list.append(s.name).push_back('\0');
  } else if (const auto* s = doc.findSection(pszApp)) {
    for (const auto& e : s->entries)
      if (e.parsed) list.append(e.key).push_back('\0');
  }
  if (!list.empty()) list.push_back('\0');
  return list;
}

// What a query addresses: a value, or the list of application or key names.
struct Found {
  bool present = false;
  bool isList = false;
  Bytes bytes;
};

Found lookup(HINI hini, PCSZ pszApp, PCSZ pszKey) {
  Found f;
  auto target = prf::detail::resolve(hini);
  if (!target) return f;
  const auto doc = prf::detail::load(target->path);
  if (pszApp == nullptr || pszKey == nullptr) {
    if (pszApp != nullptr && doc->findSection(pszApp) == nullptr) return f;
    f.present = true;
    f.isList = true;
    f.bytes = nameList(*doc, pszApp);
    return f;
  }
  if (const auto* e = doc->find(pszApp, pszKey)) {
    f.present = true;
    f.bytes = e->value;
  }
  return f;
}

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
    if (used + len + 1 > cchBufferMax) break;
    std::memcpy(out + used, list.data() + pos, len);
    used += len;
    pos += len;
  }
  out[used] = '\0';
  return used == 0 ? 0 : static_cast<ULONG>(used + 1);
}

bool write(HINI hini, PCSZ pszApp, PCSZ pszKey, const Bytes* value) {
  if (pszApp == nullptr) return false;
  auto target = prf::detail::resolve(hini);
  if (!target) return false;
  const std::string app(pszApp);
  const std::string key(pszKey == nullptr ? "" : pszKey);
  return prf::detail::modify(*target, [&](Document& doc) {
    if (pszKey == nullptr) return doc.eraseSection(app);
    if (value == nullptr) return doc.erase(app, key);
    return doc.set(app, key, *value);
  });
}

LONG leadingDecimal(std::string_view s, LONG fallback) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return fallback;
  ULONG v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<ULONG>(s[i] - '0');
  return static_cast<LONG>(negative ? 0u - v : v);
}

}  // namespace

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax) {
  if (pBuffer == nullptr || cchBufferMax == 0) return 0;
  const Found f = lookup(hini, pszApp, pszKey);
  if (f.present && f.isList) return copyList(f.bytes, pBuffer, cchBufferMax);
  if (f.present) {
    const std::string_view v(f.bytes);
    return copyText(v.substr(0, v.find('\0')), pBuffer, cchBufferMax);
  }
  static_cast<char*>(pBuffer)[0] = '\0';
  if (pszDefault == nullptr) return 0;
  return copyText(pszDefault, pBuffer, cchBufferMax);
}

LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault) {
  if (pszApp == nullptr || pszKey == nullptr) return sDefault;
  const Found f = lookup(hini, pszApp, pszKey);
  if (!f.present) return sDefault;
  const std::string_view v(f.bytes);
  return leadingDecimal(v.substr(0, v.find('\0')), 0);
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
  if (pszData == nullptr) return write(hini, pszApp, pszKey, nullptr) ? TRUE : FALSE;
  Bytes value(pszData);
  value.push_back('\0');
  return write(hini, pszApp, pszKey, &value) ? TRUE : FALSE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen) {
  if (pData == nullptr) return write(hini, pszApp, pszKey, nullptr) ? TRUE : FALSE;
  const Bytes value(static_cast<const char*>(pData), cchDataLen);
  return write(hini, pszApp, pszKey, &value) ? TRUE : FALSE;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength) {
  if (pBuffer == nullptr || pulBufferLength == nullptr) return FALSE;
  const Found f = lookup(hini, pszApp, pszKey);
  if (!f.present) {
    *pulBufferLength = 0;
    return FALSE;
  }
  const std::size_t n = std::min<std::size_t>(f.bytes.size(), *pulBufferLength);
  std::memcpy(pBuffer, f.bytes.data(), n);
  const bool whole = n == f.bytes.size();
  *pulBufferLength = static_cast<ULONG>(n);
  return whole ? TRUE : FALSE;
}

BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
  if (pulReqLen == nullptr) return FALSE;
  const Found f = lookup(hini, pszApp, pszKey);
  *pulReqLen = f.present ? static_cast<ULONG>(f.bytes.size()) : 0;
  return f.present ? TRUE : FALSE;
}

HINI PrfOpenProfile(HAB /*hab*/, PCSZ pszFileName) { return prf::detail::openProfile(pszFileName); }

BOOL PrfCloseProfile(HINI hini) { return prf::detail::closeProfile(hini) ? TRUE : FALSE; }

namespace prf {
const char* userProfilePath() {
  thread_local std::string path;
  path = detail::userProfileFile();
  return path.c_str();
}

int readProblem(HINI hini) {
  const auto target = detail::resolve(hini);
  return target ? detail::readProblem(target->path) : 0;
}
}  // namespace prf
