// telva play: the playback worker's commands, from the start position to the end position.
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "device.h"
#include "interrupt.h"
#include "mediafile.h"
#include "pcmreading.h"

namespace telva {

namespace {

constexpr std::string_view kHelp =
    "usage: telva play FILE [--from BYTE] [--to BYTE]\n"
    "\n"
    "Plays FILE on the waveform-audio device through its string commands, as the\n"
    "analyzer's Play does; the device reads the file through the file services, so a\n"
    "headerless file plays with the current settings. Positions are byte offsets of the\n"
    "(translated) sample data. Ctrl-C stops the playback.\n"
    "\n"
    "  --from BYTE   start here (default: the beginning)\n"
    "  --to BYTE     stop here (default: the end of the file)\n"
    "\n"
    "Without a sound card, TELVA_AUDIO=null plays in real time into nothing, or into the\n"
    "WAV file named by TELVA_NULL_OUT.\n"
    "\n"
    "Exit codes: 0 played to the end, 1 the device refused, 2 usage error, 130 stopped by\n"
    "Ctrl-C.\n";

// Both options take a value, a byte offset that runPlay limits to the signed 32-bit range.
constexpr std::array<OptionSpec, 2> kOptions{OptionSpec{"from", true}, OptionSpec{"to", true}};

}  // namespace

// Checks the arguments and the file first, then drives the device by string commands in a fixed
// order: open, set the time format, ask the length, seek, play, wait. A failure before OPEN needs
// no device clean-up; after it, the session object stands for the open device.
Exit runPlay(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  const auto parsed = parseSubcommand(args, kOptions, kHelp, done);
  if (!parsed) return done;
  if (parsed->positional.size() != 1) {
    reportError("play", "needs one FILE (try telva play --help)");
    return Exit::Usage;
  }
  const std::string& file = parsed->positional.front();
  // A missing option reads as 0, so for --to the value alone cannot tell "not given" from byte 0;
  // the code below asks has("to") for that.
  const auto from = numberOption(*parsed, "from", 0, 0x7FFFFFFF, 0);
  const auto to = numberOption(*parsed, "to", 0, 0x7FFFFFFF, 0);
  if (!from || !to) return Exit::Usage;
  if (parsed->has("to") && *to < *from) {
    reportError(file, "--to lies before --from");
    return Exit::Usage;
  }
  // The name travels inside a command string between double quotes, so one that holds a quote
  // itself would end early.
  const auto name = quotedName(file);
  if (!name) {
    reportError(file, "a name holding a double quote cannot be given to the device");
    return Exit::Usage;
  }

  // What the file services make of it, for what the device would not say: an empty file, and a
  // lead word whose flags change how the file sounds. A file they cannot open is left to the
  // device, whose words the error then carries; so is anything but a regular file (a pipe must
  // not be drained here).
  if (struct stat st {}; ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::string ignored;
    if (const auto src = openSource(file, ignored)) {
      // An unknown end is not taken for an empty file: endSeek has no value when the source cannot
      // seek.
      if (src->endSeek && *src->endSeek == 0) {
        reportError(file, "is empty: it holds no audio data to play");
        return Exit::Failed;
      }
      if (const auto pcm = pcmReading(*src)) {
        if (const auto warning = unacceptedBlockWarning(*pcm)) reportWarning(file, *warning);
      }
    }
  }

  // Set up before the device is opened, and declared before the session so that it is destroyed
  // after it.
  const InterruptGuard guard;
  const std::string alias(kAlias);
  DeviceSession session;
  if (const DeviceReply r = sendCommand("OPEN " + *name + " ALIAS " + alias + " WAIT"); !r.ok()) {
    reportError(file, "the device cannot open it: " + r.text);
    return Exit::Failed;
  }
  session.opened();
  // Has to come before the length, seek and play commands, whose numbers are all meant as bytes.
  sendCommand("SET " + alias + " TIME FORMAT BYTES WAIT");
  // Stays 0 if the device gives no length and --to is absent. It is only handed to the waiting
  // loop; where playback stops is decided by the PLAY command.
  unsigned long end = 0;
  if (const DeviceReply r = sendCommand("STATUS " + alias + " LENGTH WAIT"); r.ok()) {
    end = std::strtoul(r.text.c_str(), nullptr, 10);
  }
  if (parsed->has("to")) end = *to;
  // A newly opened file already stands at its beginning, so byte 0 needs no seek.
  if (*from > 0) {
    if (const DeviceReply r = sendCommand("SEEK " + alias + " TO " + std::to_string(*from) + " WAIT");
        !r.ok()) {
      reportError(file, "cannot start at byte " + std::to_string(*from) + ": " + r.text);
      return Exit::Failed;
    }
  }
  // Sent without WAIT, unlike the commands before it, so that control returns while the sound
  // plays and waitUntilStopped can notice Ctrl-C.
  const std::string play = parsed->has("to") ? "PLAY " + alias + " TO " + std::to_string(*to)
                                             : "PLAY " + alias;
  if (const DeviceReply r = sendCommand(play); !r.ok()) {
    reportError(file, "the device does not play it: " + r.text);
    return Exit::Failed;
  }
  std::string error;
  switch (waitUntilStopped("playing", end, error)) {
    case WaitEnd::Stopped:
      return Exit::Ok;
    case WaitEnd::Interrupted:
      // The device is closed before the message, so the playback has ended when the user reads
      // that it stopped.
      session.close();
      reportError(file, "playback stopped");
      return Exit::Interrupted;
    case WaitEnd::DeviceError:
      reportError(file, "the device stopped answering: " + error);
      return Exit::Failed;
  }
  // A value outside the three cases above counts as a failure.
  return Exit::Failed;
}

}  // namespace telva
