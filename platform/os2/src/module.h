#pragma once

#include <string>
#include <string_view>

namespace os2::detail {

// The file a module name stands for ("TELVASET.DLL" -> "libtelvaset.so"), or empty when the
// name is not a plain module name (empty, holding a path separator).
std::string moduleFileName(std::string_view name);

}  // namespace os2::detail
