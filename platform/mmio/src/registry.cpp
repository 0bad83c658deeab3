// The multimedia base directory and the text forms of registry entries.
#include "mmio/registry.h"

#include <cstdlib>
#include <filesystem>

namespace mmio::registry {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

std::string userMmbaseDirectory() {
  if (std::string data = env("XDG_DATA_HOME"); !data.empty() && data.front() == '/')
    return data + "/telva/mmbase";
  if (std::string home = env("HOME"); !home.empty()) return home + "/.local/share/telva/mmbase";
  return {};
}

std::string systemMmbaseDirectory() { return TELVA_SYSTEM_MMBASE; }

std::string defaultMmbaseDirectory(const std::string& systemBase) {
  // A base of the user's own, once made, wins over the installed package's, so that a user can
  // register procedures or leave pages out for themselves. Where neither exists nothing is
  // registered anywhere, and the user's own is where a registration would go.
  std::error_code ec;
  std::string own = userMmbaseDirectory();
  if (!own.empty() && std::filesystem::is_directory(own, ec)) return own;
  if (!systemBase.empty() && std::filesystem::is_directory(systemBase, ec)) return systemBase;
  return own;
}

std::string defaultMmbaseDirectory() { return defaultMmbaseDirectory(systemMmbaseDirectory()); }

std::string mmbaseDirectory() {
  if (std::string base = env("MMBASE"); !base.empty()) return base;
  return defaultMmbaseDirectory();
}

// Takes the lowest byte first and trims trailing spaces and zero bytes, so the code "DOS " gives
// "DOS".
std::string fourccText(FOURCC fcc) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((fcc >> (8 * i)) & 0xFF);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Pads short text with spaces, so "DOS" and "DOS " give the same code. Empty text, a leading
// space, brackets, the equals sign and anything outside printable ASCII are refused.
std::optional<FOURCC> parseFourcc(std::string_view text) {
  if (text.empty() || text.size() > 4 || text.front() == ' ') return std::nullopt;
  char c[4] = {' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch < 0x20 || ch > 0x7E || ch == '=' || ch == '[' || ch == ']') return std::nullopt;
    c[i] = ch;
  }
  return mmioFOURCC(c[0], c[1], c[2], c[3]);
}

std::optional<ULONG> wordValue(std::span<const Word> words, std::string_view text) {
  for (const Word& w : words)
    if (w.text == text) return w.value;
  return std::nullopt;
}

std::string_view wordText(std::span<const Word> words, ULONG value) {
  for (const Word& w : words)
    if (w.value == value) return w.text;
  return {};
}

}  // namespace mmio::registry
