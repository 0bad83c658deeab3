// Window texts: UTF-8 inside, the process code page for texts that are not UTF-8, mnemonics.
#include <QString>

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "core.h"
#include "os2/dos.h"
#include "os2/utf8.h"

namespace pm::detail {

// ---- texts ----------------------------------------------------------------------------------
namespace {

std::string fromCodePage(const char* text, size_t n) {
  ULONG cps[4] = {};
  ULONG cb = 0;
  ULONG cp = 850;
  if (DosQueryCp(sizeof cps, cps, &cb) == NO_ERROR && cb >= sizeof(ULONG)) cp = cps[0];
  const std::string from = "CP" + std::to_string(cp);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP850");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text, n);
  std::string out(n * 4 + 4, '\0');
  char* in = const_cast<char*>(text);
  size_t inLeft = n;
  char* o = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) break;
      // A byte the code page does not know: show it as a replacement character.
      ++in;
      --inLeft;
      if (outLeft >= 3) {
        std::memcpy(o, "\xEF\xBF\xBD", 3);
        o += 3;
        outLeft -= 3;
      }
    }
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// The length of a UTF-8 text that a byte-counting buffer cut inside its last character: the
// text without that character's first bytes, or n when the text does not end that way.
size_t withoutCutCharacter(const unsigned char* s, size_t n) {
  size_t lead = n;
  while (lead > 0 && n - lead < 3 && (s[lead - 1] & 0xC0) == 0x80) --lead;
  if (lead == 0) return n;
  --lead;
  const unsigned char c = s[lead];
  const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
  return len > n - lead && c < 0xF5 ? lead : n;
}

}  // namespace

std::string toUtf8(const char* text) {
  if (!text) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  if (os2::isValidUtf8(std::string_view(text, n))) return std::string(text, n);
  // A UTF-8 text cut short by a buffer is still UTF-8: read as a code page it would turn into
  // nonsense as a whole.
  if (const size_t whole = withoutCutCharacter(bytes, n); whole < n && os2::isValidUtf8(std::string_view(text, whole)))
    return std::string(text, whole);
  return fromCodePage(text, n);
}

QString toQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string fromQString(const QString& s) { return s.toUtf8().toStdString(); }

QString mnemonicText(const std::string& utf8) {
  QString in = toQString(utf8);
  QString out;
  out.reserve(in.size() + 2);
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i];
    if (c == u'&') out += u"&&";
    else if (c == u'~' && i + 1 < in.size()) out += u'&';
    else out += c;
  }
  return out;
}

}  // namespace pm::detail
