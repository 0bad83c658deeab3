#include "document.h"

#include <algorithm>
#include <unordered_map>

#include "os2/utf8.h"

namespace prf::detail {
namespace {

// Values and names that could not survive a line of their own are written as hex behind this
// marker; anything plain that happens to start with it is hex-encoded too, so reading is exact.
constexpr std::string_view kHexMarker = "hex:";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Valid UTF-8 without control characters: what may stand in a file line as it is.
bool isPrintableUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const os2::Utf8Char c = os2::decodeUtf8(s, i);
    if (c.length == 0) return false;
    if (c.codePoint < 0x20 || (c.codePoint >= 0x7F && c.codePoint < 0xA0)) return false;  // C0, DEL, C1
    i += c.length;
  }
  return true;
}

std::string hex(std::string_view bytes) {
  std::string out(kHexMarker);
  out.reserve(kHexMarker.size() + bytes.size() * 2);
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    out += kHexDigits[u >> 4];
    out += kHexDigits[u & 0x0F];
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> unhex(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hexValue(digits[i]);
    const int lo = hexValue(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>((hi << 4) | lo);
  }
  return out;
}

bool hasOuterBlank(std::string_view s) { return !s.empty() && (isBlank(s.front()) || isBlank(s.back())); }

// A value with blanks at either end is written between double quotes, since a line's blanks
// around its value are layout. So a text that reads as such a quoted form is itself not plain.
bool looksQuoted(std::string_view s) {
  return s.size() >= 3 && s.front() == '"' && s.back() == '"' && hasOuterBlank(s.substr(1, s.size() - 2));
}

bool plainTextFits(std::string_view s) {
  if (s.starts_with(kHexMarker) || hasOuterBlank(s) || looksQuoted(s)) return false;
  if (s.find('=') != std::string_view::npos) return false;
  return isPrintableUtf8(s);
}

Section* findSectionMutable(Document& doc, std::string_view name) {
  for (auto& s : doc.sections)
    if (s.parsed && s.name == name) return &s;
  return nullptr;
}

}  // namespace

std::string encodeName(std::string_view name, bool sectionName) {
  bool plain = plainTextFits(name);
  if (plain && sectionName) plain = name.find(']') == std::string_view::npos;
  if (plain && !sectionName)
    plain = !name.empty() && name.front() != '[' && name.front() != ';' && name.front() != '#';
  return plain ? std::string(name) : hex(name);
}

std::string encodeValue(const Bytes& value) {
  // Texts (one terminating NUL, none inside) are written as they read; everything else as hex.
  if (!value.empty() && value.back() == '\0') {
    const std::string_view text(value.data(), value.size() - 1);
    if (text.find('\0') != std::string_view::npos) return hex(value);
    if (plainTextFits(text)) return std::string(text);
    // " 44100", or a name typed with a blank in front: still text a reader can read. The quotes
    // are printable and never start the hex marker, so the text alone decides.
    if (hasOuterBlank(text) && text.find('=') == std::string_view::npos && isPrintableUtf8(text))
      return '"' + std::string(text) + '"';
  }
  return hex(value);
}

std::optional<std::string> decodeName(std::string_view text) {
  // Names are C strings to every caller: one with a NUL is not a name, however it is written.
  std::optional<std::string> name =
      text.starts_with(kHexMarker) ? unhex(text.substr(kHexMarker.size())) : std::string(text);
  if (!name || name->find('\0') != std::string::npos) return std::nullopt;
  return name;
}

std::optional<Bytes> decodeValue(std::string_view text) {
  if (text.starts_with(kHexMarker)) return unhex(text.substr(kHexMarker.size()));
  if (looksQuoted(text)) text = text.substr(1, text.size() - 2);
  Bytes value(text);
  value += '\0';
  return value;
}

const Section* Document::findSection(std::string_view name) const {
  for (const auto& s : sections)
    if (s.parsed && s.name == name) return &s;
  return nullptr;
}

const Entry* Document::find(std::string_view app, std::string_view key) const {
  const Section* s = findSection(app);
  if (s == nullptr) return nullptr;
  for (const auto& e : s->entries)
    if (e.parsed && e.key == key) return &e;
  return nullptr;
}

bool Document::set(std::string_view app, std::string_view key, const Bytes& value) {
  Section* s = findSectionMutable(*this, app);
  if (s == nullptr) {
    Section fresh;
    fresh.parsed = true;
    fresh.name = std::string(app);
    sections.push_back(std::move(fresh));
    s = &sections.back();
  }
  auto& entries = s->entries;
  auto first = std::find_if(entries.begin(), entries.end(),
                            [&](const Entry& e) { return e.parsed && e.key == key; });
  if (first == entries.end()) {
    entries.push_back(Entry{true, std::string(key), value, {}});
    return true;
  }
  bool changed = first->value != value;
  first->value = value;
  // A hand-edited file may repeat a key; the first one is what readers see, so it is the one kept.
  const auto before = entries.size();
  entries.erase(std::remove_if(std::next(first), entries.end(),
                               [&](const Entry& e) { return e.parsed && e.key == key; }),
                entries.end());
  return changed || entries.size() != before;
}

bool Document::erase(std::string_view app, std::string_view key) {
  Section* s = findSectionMutable(*this, app);
  if (s == nullptr) return false;
  const auto before = s->entries.size();
  std::erase_if(s->entries, [&](const Entry& e) { return e.parsed && e.key == key; });
  if (s->entries.size() == before) return false;
  // An application exists only while it holds something.
  if (s->entries.empty()) std::erase_if(sections, [&](const Section& x) { return &x == s; });
  return true;
}

bool Document::eraseSection(std::string_view app) {
  return std::erase_if(sections, [&](const Section& s) { return s.parsed && s.name == app; }) > 0;
}

Document parse(std::string_view text) {
  Document doc;
  Section* current = nullptr;
  // Where each application's section is, so that a header costs the same however many came
  // before it (a profile of many thousand applications is read at every command).
  std::unordered_map<std::string, std::size_t> sectionAt;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;

    const std::string_view t = trim(line);
    if (t.empty()) continue;  // blank lines are layout; the writer puts its own back
    auto keepRaw = [&] {
      if (current == nullptr)
        doc.preamble.emplace_back(line);
      else
        current->entries.push_back(Entry{false, {}, {}, std::string(line)});
    };

    if (t.front() == '[') {
      std::optional<std::string> name;
      if (t.size() >= 2 && t.back() == ']') name = decodeName(t.substr(1, t.size() - 2));
      if (!name) {
        doc.sections.push_back(Section{false, {}, std::string(line), {}});
        current = &doc.sections.back();
        continue;
      }
      // A repeated header continues the application it names.
      const auto [at, added] = sectionAt.try_emplace(*name, doc.sections.size());
      if (added) doc.sections.push_back(Section{true, std::move(*name), {}, {}});
      current = &doc.sections[at->second];
      continue;
    }
    const auto eq = t.find('=');
    if (current == nullptr || !current->parsed || eq == std::string_view::npos || t.front() == ';' ||
        t.front() == '#') {
      keepRaw();
      continue;
    }
    auto key = decodeName(trim(t.substr(0, eq)));
    auto value = decodeValue(trim(t.substr(eq + 1)));
    if (!key || !value || (key->empty() && !t.starts_with(kHexMarker))) {
      keepRaw();
      continue;
    }
    current->entries.push_back(Entry{true, std::move(*key), std::move(*value), {}});
  }
  return doc;
}

std::string serialize(const Document& doc) {
  std::string out;
  for (const auto& line : doc.preamble) {
    out += line;
    out += '\n';
  }
  for (const auto& s : doc.sections) {
    if (!out.empty()) out += '\n';
    if (s.parsed) {
      out += '[';
      out += encodeName(s.name, true);
      out += "]\n";
    } else {
      out += s.rawHeader;
      out += '\n';
    }
    for (const auto& e : s.entries) {
      if (e.parsed) {
        out += encodeName(e.key, false);
        out += '=';
        out += encodeValue(e.value);
      } else {
        out += e.raw;
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace prf::detail
