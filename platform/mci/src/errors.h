// The one table of the device layer's error codes and their texts.
#pragma once

#include "mci/mci.h"

#include <array>
#include <string_view>

namespace mci {

// Pairs a code with its text. The views in the table refer to string literals, which last for the
// whole run, so nobody owns or frees them.
struct ErrorText {
  ULONG code;
  std::string_view text;
};

// The array's size is deduced from the list, so a new code needs only a new line here. Give each
// code one entry, since the lookup stops at the first match, and never an empty text, since
// mciGetErrorString takes an empty text for an unknown code.
inline constexpr std::array kErrorTexts{
    ErrorText{MCIERR_SUCCESS, "The command completed successfully."},
    ErrorText{MCIERR_MISSING_COMMAND_STRING, "No command was given."},
    ErrorText{MCIERR_UNRECOGNIZED_COMMAND, "The command is not known."},
    ErrorText{MCIERR_UNRECOGNIZED_KEYWORD, "A keyword of the command is not known."},
    ErrorText{MCIERR_MISSING_PARAMETER, "The command lacks a required value."},
    ErrorText{MCIERR_BAD_INTEGER, "A number in the command is malformed."},
    ErrorText{MCIERR_OUTOFRANGE, "A value is out of range for the device."},
    ErrorText{MCIERR_INVALID_DEVICE_NAME, "No device is open under that name."},
    ErrorText{MCIERR_DUPLICATE_ALIAS, "The alias is already in use."},
    ErrorText{MCIERR_INVALID_FILENAME, "The file name is malformed."},
    ErrorText{MCIERR_FILE_NOT_FOUND, "The file was not found."},
    ErrorText{MCIERR_CANNOT_LOAD_FILE, "The file cannot be read as waveform audio."},
    ErrorText{MCIERR_FILE_WRITE, "The file cannot be written."},
    ErrorText{MCIERR_UNSUPPORTED_FUNCTION, "The device does not support this command."},
    ErrorText{MCIERR_UNSUPPORTED_FORMAT, "The device does not support this format."},
    ErrorText{MCIERR_DEVICE_BUSY, "The device is busy playing or recording."},
    ErrorText{MCIERR_HARDWARE, "The audio back end failed."},
    ErrorText{MCIERR_OUT_OF_MEMORY, "Not enough memory."},
    ErrorText{MCIERR_REPLY_TOO_LONG, "The reply does not fit into the buffer."},
    ErrorText{MCIERR_CONFLICTING_KEYWORDS, "Keywords of the command conflict."},
    ErrorText{MCIERR_INVALID_ERROR_NUMBER, "The error code is not known."},
    ErrorText{MCIERR_NO_WORKPATH, "No usable multimedia work path."},
};

// Text of a code, or empty when the code is not ours.
constexpr std::string_view errorText(ULONG code) {
  for (const auto& e : kErrorTexts) {
    // MCIERR_SUCCESS is an entry like the others, so it is found here and not treated as unknown.
    if (e.code == code) return e.text;
  }
  // This view has a null data pointer, so test empty() before copying from it.
  return {};
}

}  // namespace mci
