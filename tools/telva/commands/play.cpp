// telva play: the playback worker's commands, from the start position to the end position.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cli/interrupt.h"
#include "commands/commands.h"
#include "convert/range.h"
#include "convert/stagedtarget.h"
#include "devices/devicelayer.h"
#include "files/mmiofile.h"
#include "files/pcmreading.h"
#include "files/samplelayout.h"
#include "mci/mci.h"

namespace telva {

namespace {

constexpr std::string_view kHelp =
    "usage: telva play [FORMAT OPTIONS] FILE... [--from POS] [--to POS] [-q]\n"
    "\n"
    "Plays each FILE in turn on the waveform-audio device through its string commands, as the\n"
    "analyzer's Play does; the device reads the file through the file services, so a\n"
    "headerless file plays with the current settings. Positions are places in the\n"
    "(translated) sample data. Ctrl-C stops the playback.\n"
    "\n"
    "  --from POS    start here (default: the beginning)\n"
    "  --to POS      stop here (default: the end of the file; past it: the "
    "end)\n" TELVA_POSITION_HELP
    "\n"
    "The format of a headerless FILE, for this command only:\n" TELVA_INPUT_FORMAT_HELP
    "\n"
    "Without a sound card, TELVA_AUDIO=null plays in real time into nothing, or into the\n"
    "WAV file named by TELVA_NULL_OUT.\n"
    "\n"
    "A file the device refuses is reported and the next one plays; Ctrl-C stops them "
    "all.\n" TELVA_COMMON_OPTIONS_HELP
    "\n"
    "Exit codes: 0 every file played to the end, 1 the device refused one, 2 usage error,\n"
    "130 stopped by Ctrl-C.\n";

constexpr OptionSpec kOptions[] = {{"from", true}, {"to", true}};

// The device identifies the files it opens by name and content alone. A file read with the PCM
// procedure only because of the format given here (-t raw, a dump.bin) is handed to it under a
// link named .PCM in the private work path, so that it plays as info and convert read it rather
// than as its header says, or not at all.
std::unique_ptr<StagedTarget> linkAsPcm(const std::string& file, std::string& error) {
  const auto work = workPath();
  if (!work) {
    error =
        "there is no private work path to hand it to the device as headerless PCM (see "
        "MMWORKPATH)";
    return nullptr;
  }
  char* real = ::realpath(file.c_str(), nullptr);
  if (real == nullptr) {
    error = std::string("cannot be resolved: ") + std::strerror(errno);
    return nullptr;
  }
  const std::string target(real);
  std::free(real);
  auto staged = StagedTarget::createIn(*work, "play.PCM", error);
  if (!staged) return nullptr;
  if (::symlink(target.c_str(), staged->stagingPath().c_str()) != 0) {
    error = "cannot hand it to the device as headerless PCM: " + std::string(std::strerror(errno));
    return nullptr;
  }
  return std::make_unique<StagedTarget>(std::move(*staged));
}

Exit playFile(const std::string& file, const std::optional<Position>& fromGiven,
              const std::optional<Position>& toGiven) {
  if (!quotedName(file)) {
    reportError(file, "a name holding a double quote cannot be given to the device");
    return Exit::Usage;
  }
  std::string element = file;
  std::unique_ptr<StagedTarget> link;

  // What the file services make of it, for what the device would not say: an empty file, and a
  // lead word whose flags change how the file sounds. A file they cannot open is left to the
  // device, whose words the error then carries; so is anything but a regular file (a pipe must
  // not be drained here).
  std::uint64_t from = fromGiven && fromGiven->unit == Position::Unit::Bytes ? fromGiven->count : 0;
  std::optional<std::uint64_t> to;
  if (toGiven && toGiven->unit == Position::Unit::Bytes) to = toGiven->count;
  bool resolved = false;
  if (struct stat st{}; ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::string ignored;
    if (const auto src = openSource(file, ignored)) {
      if (src->endSeek && *src->endSeek == 0) {
        reportError(file, "is empty: it holds no audio data to play");
        return Exit::Failed;
      }
      if (src->endSeek) {
        // Times become bytes, on frame edges, within the data.
        const auto range = byteRange(file, fromGiven, toGiven, src->header,
                                     static_cast<std::uint64_t>(*src->endSeek));
        if (!range) return Exit::Usage;
        from = range->first;
        if (toGiven) to = range->second;
        resolved = true;
      }
      if (const auto warning = truncationWarning(*src)) reportWarning(file, *warning);
      const auto pcm = pcmReading(*src);
      if (pcm) {
        if (const auto warning = unacceptedBlockWarning(*pcm)) reportWarning(file, *warning);
        if (const auto warning = containerWarning(*pcm)) reportWarning(file, *warning);
        if (pcm->assumed && !inputLayoutGiven()) reportNote(file, assumedFormatNote(*src));
      }
      warnWhenTheHeaderDecides(*src, pcm, file);
      if (src->readAsGiven) {
        std::string error;
        link = linkAsPcm(file, error);
        if (!link) {
          reportError(file, error);
          return Exit::Failed;
        }
        element = link->stagingPath();
      }
    }
  }
  const auto name = quotedName(element);
  if (!name) {
    reportError(file,
                "the work path's name holds a double quote, which cannot be given to the device");
    return Exit::Failed;
  }

  if (!resolved && ((fromGiven && fromGiven->unit != Position::Unit::Bytes) ||
                    (toGiven && toGiven->unit != Position::Unit::Bytes))) {
    reportError(file,
                "a time or a sample count needs the file's format, which the file services "
                "cannot tell; give the position in bytes (16000b)");
    return Exit::Usage;
  }

  const InterruptGuard guard;
  const std::string alias(kAlias);
  DeviceSession session;
  if (const DeviceReply r = sendCommand("OPEN " + *name + " ALIAS " + alias + " WAIT"); !r.ok()) {
    reportError(file, "the device cannot open it: " + r.text);
    return Exit::Failed;
  }
  session.opened();
  sendCommand("SET " + alias + " TIME FORMAT BYTES WAIT");
  unsigned long end = 0;
  if (const DeviceReply r = sendCommand("STATUS " + alias + " LENGTH WAIT"); r.ok()) {
    end = std::strtoul(r.text.c_str(), nullptr, 10);
  }
  if (to) end = *to;
  if (from > 0) {
    if (const DeviceReply r =
            sendCommand("SEEK " + alias + " TO " + std::to_string(from) + " WAIT");
        !r.ok()) {
      reportError(file, "cannot start at byte " + std::to_string(from) + ": " + r.text);
      return Exit::Failed;
    }
  }
  const std::string play = to ? "PLAY " + alias + " TO " + std::to_string(*to) : "PLAY " + alias;
  if (const DeviceReply r = sendCommand(play); !r.ok()) {
    reportError(file, "the device does not play it: " + r.text);
    return Exit::Failed;
  }
  std::string error;
  switch (waitUntilStopped("playing", end, error)) {
    case WaitEnd::Stopped:
      return Exit::Ok;
    case WaitEnd::Interrupted:
      session.close();
      reportError(file, "playback stopped");
      return Exit::Interrupted;
    case WaitEnd::DeviceError:
      reportError(file, "the device stopped answering: " + error);
      return Exit::Failed;
  }
  return Exit::Failed;
}

}  // namespace

Exit runPlay(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  const auto parsed = parseWithInputLayout(args, kOptions, kHelp, "play", kAnywhere, done);
  if (!parsed) return done;
  tellBackendChoice(!quiet());
  if (parsed->positional.empty()) {
    reportError("play", "needs a FILE (try telva play --help)");
    return Exit::Usage;
  }
  std::optional<Position> from;
  std::optional<Position> to;
  if (!positionOptions(*parsed, from, to)) return Exit::Usage;
  if (from && to && from->unit == to->unit && from->unit != Position::Unit::Seconds &&
      to->count < from->count) {
    reportError("play", "--to " + to->text + " lies before --from " + from->text);
    return Exit::Usage;
  }
  // In order, as a playlist: a file the device refuses is skipped, Ctrl-C ends them all.
  Exit result = Exit::Ok;
  for (const std::string& file : parsed->positional) {
    const Exit e = playFile(file, from, to);
    if (e == Exit::Interrupted || e == Exit::Usage) return e;
    if (e != Exit::Ok) result = e;
  }
  return result;
}

}  // namespace telva
