// One JSON object per line: what `--json` prints, so that scripts can read telva's answers with
// any JSON reader, one record per file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telva {

// Builds one line of JSON. Keys and values are added in order; the writer places the commas.
// Texts are written by os2::appendJsonString: escaped, and bytes that are not valid UTF-8 (a
// file name in another encoding) become U+FFFD, so every line stays valid JSON.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view text);
  JsonWriter& number(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  const std::string& text() const { return out_; }

 private:
  void beforeValue();
  std::string out_;
  bool needComma_ = false;
};

}  // namespace telva
