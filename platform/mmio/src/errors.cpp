// The words for the error codes of the file services.
#include <array>

#include "mmio/mmio.h"

namespace mmio {
namespace {

// Maps error codes to fixed English texts with a linear search through one constant table.
struct ErrorWords {
  ULONG code;
  const char* text;
};

// The size must match the list. One entry too many does not compile; a size too large leaves a
// zeroed entry, and code 0 would then find its null text before reaching "no error".
constexpr std::array<ErrorWords, 15> kErrors{{
    {MMIOERR_SEEK_FAILED, "the seek failed"},
    {MMIOERR_OPEN_FAILED, "the file cannot be opened"},
    {MMIOERR_INVALID_HANDLE, "not an open file handle"},
    {MMIOERR_INVALID_PARAMETER, "a parameter is not valid"},
    {MMIOERR_NO_SUCH_PROC, "no such I/O procedure is installed"},
    {MMIOERR_READ_FAILED, "reading failed"},
    {MMIOERR_WRITE_FAILED, "writing failed"},
    {MMIOERR_INVALID_HEADER, "the audio header is not valid for this file"},
    {MMIOERR_OUT_OF_MEMORY, "out of memory"},
    {MMIOERR_FILE_NOT_FOUND, "the file does not exist"},
    {MMIOERR_ACCESS_DENIED, "access denied"},
    {MMIOERR_NOT_SUPPORTED, "the I/O procedure does not offer this"},
    {MMIOERR_BAD_FORMAT, "the file is damaged or not of its format"},
    {MMIOERR_TOO_LARGE, "the file is larger than 2 GiB"},
    {static_cast<ULONG>(MMIOERR_UNSUPPORTED_MESSAGE), "the I/O procedure does not know the message"},
}};

}  // namespace

// The texts are string literals, valid for the whole run and not to be freed by the caller.
const char* errorText(ULONG code) {
  for (const ErrorWords& e : kErrors)
    if (e.code == code) return e.text;
  return code == 0 ? "no error" : "unknown error";
}

}  // namespace mmio
