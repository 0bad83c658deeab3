// The text form of a profile: sections of key=value lines, with every line that cannot be read
// kept verbatim so that rewriting a damaged or hand-edited file loses nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prf::detail {

// A value is a run of bytes. Texts written by PrfWriteProfileString carry their terminating NUL,
// so that their size and their data form are what callers of the data functions expect.
using Bytes = std::string;

struct Entry {
  bool parsed = false;
  std::string key;
  Bytes value;
  std::string raw;  // the line as read, for an entry that is not parsed
};

struct Section {
  bool parsed = false;  // false: a header that could not be read; no application name matches it
  std::string name;
  std::string rawHeader;
  std::vector<Entry> entries;
};

struct Document {
  std::vector<std::string> preamble;  // lines before the first section, kept verbatim
  std::vector<Section> sections;

  const Section* findSection(std::string_view name) const;
  const Entry* find(std::string_view app, std::string_view key) const;

  // Each returns whether the document changed.
  bool set(std::string_view app, std::string_view key, const Bytes& value);
  bool erase(std::string_view app, std::string_view key);
  bool eraseSection(std::string_view app);
};

Document parse(std::string_view text);
std::string serialize(const Document& doc);

// Exposed for tests: how names and values are written and read back.
std::string encodeName(std::string_view name, bool sectionName);
std::string encodeValue(const Bytes& value);
std::optional<std::string> decodeName(std::string_view text);
std::optional<Bytes> decodeValue(std::string_view text);

}  // namespace prf::detail
