#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os2/types.h"

namespace os2::detail {

// The argument text of a program start split into arguments: blanks and tabs separate,
// a double quote starts or ends a group in which blanks are kept, the quotes themselves are
// dropped ("a b"c is one argument, `a bc`; "" is an empty argument). Nothing else is special.
std::vector<std::string> splitArguments(std::string_view text);

// How a child ended, in the control program's terms: termination code and result code.
struct ChildEnd {
  ULONG codeTerminate;
  ULONG codeResult;
};
ChildEnd childEndFromStatus(int waitStatus);

}  // namespace os2::detail
