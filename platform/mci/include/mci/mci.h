// The device layer: string commands to the waveform-audio device and its amplifier-mixer, the
// completion notices of asynchronous commands, error texts and system values.
#pragma once

#include "mmio/mmio.h"
#include "os2/types.h"

#include <array>
#include <string>
#include <string_view>

// The calls of the layer have C linkage, so that a program that needs the device only now and
// then (telva: for play and record) can load the layer by name when it does.
extern "C" {

// Sends one string command. The result holds the error code in its low 16 bits (0: success).
// On success the whole result is 0. On failure the high 16 bits hold the id of the device that
// refused the command, or 0 when the command reached no device (it could not be parsed, or it
// names no open alias).
//
// pszReturnString/usReturnLength receive the reply (may be null/0); a reply that does not fit is
// cut, NUL-terminated, and the command answers MCIERR_REPLY_TOO_LONG. hwndCallback and
// usUserParm are used by NOTIFY. Commands with WAIT block until they are done; a thread killed
// while it waits unwinds at once and the device carries on in a consistent state.
ULONG mciSendString(PCSZ pszCommandBuf, PSZ pszReturnString, USHORT usReturnLength,
                    HWND hwndCallback, USHORT usUserParm);

// Words an error code into pszBuffer (always NUL-terminated when usLength > 0). Returns 0, or
// MCIERR_INVALID_ERROR_NUMBER for a code that is not ours (the buffer then says so), or
// MCIERR_REPLY_TOO_LONG when the text was cut.
ULONG mciGetErrorString(ULONG ulError, PSZ pszBuffer, USHORT usLength);

// System values. MSV_WORKPATH fills a buffer of at least CCHMAXPATH characters with the
// multimedia work path (no trailing separator). Returns TRUE on success.
constexpr ULONG MSV_WORKPATH = 4;
BOOL mciQuerySysValue(ULONG iSysValue, PVOID pValue);

// Ours, beside the system's calls: whether the choice of the audio back end is told on stderr
// when it is made (on by default); a program's quiet mode turns it off. C linkage, so that a
// program that loads the device layer by name finds it as it finds the others.
void mciTellBackendChoice(BOOL on);

}  // extern "C"

// The notice posted to the callback window of a command sent with NOTIFY:
//   mp1: low 16 bits the notification code, high 16 bits the user parameter of the command
//   mp2: the id of the device
// An asynchronous command that fails after it was accepted gives its error code as the
// notification code.
constexpr ULONG MM_MCINOTIFY = 0x0500;
constexpr USHORT MCI_NOTIFY_SUCCESSFUL = 0;
constexpr USHORT MCI_NOTIFY_SUPERSEDED = 1;
constexpr USHORT MCI_NOTIFY_ABORTED = 2;

// Error codes (numbered here once; mciGetErrorString words them).
constexpr ULONG MCIERR_SUCCESS = 0;
constexpr ULONG MCIERR_BASE = 5000;
constexpr ULONG MCIERR_MISSING_COMMAND_STRING = 5001;
constexpr ULONG MCIERR_UNRECOGNIZED_COMMAND = 5002;
constexpr ULONG MCIERR_UNRECOGNIZED_KEYWORD = 5003;
constexpr ULONG MCIERR_MISSING_PARAMETER = 5004;
constexpr ULONG MCIERR_BAD_INTEGER = 5005;
constexpr ULONG MCIERR_OUTOFRANGE = 5006;
constexpr ULONG MCIERR_INVALID_DEVICE_NAME = 5007;
constexpr ULONG MCIERR_DUPLICATE_ALIAS = 5008;
constexpr ULONG MCIERR_INVALID_FILENAME = 5009;
constexpr ULONG MCIERR_FILE_NOT_FOUND = 5010;
constexpr ULONG MCIERR_CANNOT_LOAD_FILE = 5011;
constexpr ULONG MCIERR_FILE_WRITE = 5012;
constexpr ULONG MCIERR_UNSUPPORTED_FUNCTION = 5013;
constexpr ULONG MCIERR_UNSUPPORTED_FORMAT = 5014;
constexpr ULONG MCIERR_DEVICE_BUSY = 5015;
constexpr ULONG MCIERR_HARDWARE = 5016;
constexpr ULONG MCIERR_OUT_OF_MEMORY = 5017;
constexpr ULONG MCIERR_REPLY_TOO_LONG = 5018;
constexpr ULONG MCIERR_CONFLICTING_KEYWORDS = 5019;
constexpr ULONG MCIERR_INVALID_ERROR_NUMBER = 5020;
constexpr ULONG MCIERR_NO_WORKPATH = 5021;

namespace mci {

// Low and high halves of a result.
constexpr USHORT errorCode(ULONG result) { return static_cast<USHORT>(result & 0xFFFF); }
constexpr USHORT deviceOf(ULONG result) { return static_cast<USHORT>(result >> 16); }

// Connector types, written as the commands write them (several are two words). A program that
// offers them to choose from offers them in this order.
inline constexpr std::array<std::string_view, 11> kConnectorTypes{
    "LINE IN", "MICROPHONE", "WAVE STREAM", "AMP STREAM", "CD IN", "AUDIO IN",
    "MIDI IN", "INTERNALAUDIO", "NULL", "UNIVERSAL", "LLWAVEIF IN"};
inline constexpr int kLineIn = 0;
inline constexpr int kMicrophone = 1;

// Format tags a recording can be asked for ("SET ... FORMAT TAG name"), in the order they are
// offered. `records` marks those the device records: a tag is taken only where the file
// services' WAVE procedure writes it, so that no recording is saved as something other than what
// was asked for. The recording itself is PCM; SAVE hands the tag to the WAVE procedure, which
// encodes A-law and mu-law from 16-bit samples.
struct FormatTagName {
  std::string_view name;
  USHORT tag;
  bool records;
};
inline constexpr std::array kFormatTags{
    FormatTagName{"PCM", WAVE_FORMAT_PCM, true},
    FormatTagName{"AVC ADPCM", 0, false},
    FormatTagName{"MICROSOFT ADPCM", 0, false},
    FormatTagName{"CVSD", 0, false},
    FormatTagName{"ALAW", WAVE_FORMAT_ALAW, true},
    FormatTagName{"MULAW", WAVE_FORMAT_MULAW, true},
    FormatTagName{"IBM ALAW", 0, false},
    FormatTagName{"IBM MLAW", 0, false},
    FormatTagName{"IBM ADPCM", 0, false},
    FormatTagName{"OKI ADPCM", 0, false},
    FormatTagName{"DVI ADPCM", 0, false},
    FormatTagName{"CT ADPCM", 0, false},
    FormatTagName{"DIGISTD", 0, false},
    FormatTagName{"DIGIFIX", 0, false},
};

// The multimedia work path, created 0700 when missing; empty when no usable one exists.
std::string workPath();

// Name of the audio back end in use ("null", "pulse", "alsa"); chooses it on first use.
const char* backendName();

}  // namespace mci
