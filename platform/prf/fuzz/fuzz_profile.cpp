// Any bytes read as a profile without fault; what was read is written so that reading it again
// gives the same document, and writing that gives the same text. A value set under any names
// reads back as it was set, whatever the file held around it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "document.h"

namespace {

using namespace prf::detail;

bool same(const Entry& a, const Entry& b) {
  return a.parsed == b.parsed && a.key == b.key && a.value == b.value && a.raw == b.raw;
}

bool same(const Section& a, const Section& b) {
  if (a.parsed != b.parsed || a.name != b.name || a.rawHeader != b.rawHeader ||
      a.entries.size() != b.entries.size())
    return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i)
    if (!same(a.entries[i], b.entries[i])) return false;
  return true;
}

bool same(const Document& a, const Document& b) {
  if (a.preamble != b.preamble || a.sections.size() != b.sections.size()) return false;
  for (std::size_t i = 0; i < a.sections.size(); ++i)
    if (!same(a.sections[i], b.sections[i])) return false;
  return true;
}

// Names reach the profile as C strings: they end at their first NUL.
std::string cName(std::string s) { return s.substr(0, s.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string app = cName(in.ConsumeRandomLengthString(64));
  const std::string key = cName(in.ConsumeRandomLengthString(64));
  const Bytes value = in.ConsumeRandomLengthString(256);
  const std::string text = in.ConsumeRemainingBytesAsString();

  Document doc = parse(text);
  const std::string written = serialize(doc);
  const Document again = parse(written);
  if (!same(doc, again) || serialize(again) != written) __builtin_trap();

  doc.set(app, key, value);
  const Document updated = parse(serialize(doc));
  const Entry* e = updated.find(app, key);
  if (e == nullptr || e->value != value) __builtin_trap();
  return 0;
}
