/*
 * Copies the text of an error code into the caller's buffer, cut to fit and terminated; an unknown
 * code yields the text of MCIERR_INVALID_ERROR_NUMBER.
 */
#include "errors.h"

#include <algorithm>
#include <cstring>

ULONG mciGetErrorString(ULONG ulError, PSZ pszBuffer, USHORT usLength) {
  std::string_view text = mci::errorText(ulError);
  ULONG rc = MCIERR_SUCCESS;
  if (text.empty()) {
    text = mci::errorText(MCIERR_INVALID_ERROR_NUMBER);
    rc = MCIERR_INVALID_ERROR_NUMBER;
  }
  if (pszBuffer == nullptr || usLength == 0) return MCIERR_REPLY_TOO_LONG;
  const std::size_t n = std::min<std::size_t>(text.size(), usLength - 1u);
  std::memcpy(pszBuffer, text.data(), n);
  pszBuffer[n] = '\0';
  // An unknown code outranks truncation, so its error survives a short buffer.
  if (n < text.size() && rc == MCIERR_SUCCESS) rc = MCIERR_REPLY_TOO_LONG;
  return rc;
}
