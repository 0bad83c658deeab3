// JSON string literals, as the window tree description and telva's JSON lines write them.
#pragma once

#include <string>
#include <string_view>

namespace os2 {

// Appends text as a JSON string literal, quotes included. Control characters are escaped, and
// bytes that are not valid UTF-8 (a file name in another encoding) become U+FFFD, so the result
// is always valid JSON whatever the text held.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace os2
