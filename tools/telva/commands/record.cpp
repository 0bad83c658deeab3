// telva record: the recording worker's commands, for a given time, into a file of any
// writable format.
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cli/interrupt.h"
#include "commands/commands.h"
#include "convert/conversion.h"
#include "convert/stagedtarget.h"
#include "devices/devicelayer.h"
#include "files/mmiofile.h"
#include "files/settings_store.h"
#include "files/writerchoice.h"
#include "mci/mci.h"
#include "shared/catalogue.h"

namespace telva {

namespace {

constexpr std::string_view kHelp =
    "usage: telva record OUT --seconds S [--rate N] [--bits N] [--channels N] [--input NAME]\n"
    "\n"
    "Records S seconds (fractions allowed, e.g. 2.5) from an audio input into OUT through\n"
    "the waveform-audio device's string commands, as the analyzer's Rec does. The device\n"
    "records a wave file; when OUT's extension names another format (e.g. .PCM), the\n"
    "recording is converted into it as telva convert would. Ctrl-C ends the recording\n"
    "early and keeps what was recorded; a second Ctrl-C abandons the saving.\n"
    "\n"
    "  --seconds S   length of the recording (required)\n"
    "  --rate N      samples per second      (default: RECORD_FREQUENCY, else 44100)\n"
    "  --bits N      bits per sample, 8 or 16 (default: RECORD_BITS, else 16)\n"
    "  --channels N  1 or 2                  (default: RECORD_CHANNELS, else 2)\n"
    "  --input NAME  the input connector     (default: RECORD_INPUTAMPMIXDEVICE, else\n"
    "                \"LINE IN\"); one of: LINE IN, MICROPHONE, WAVE STREAM, AMP STREAM,\n"
    "                CD IN, AUDIO IN, MIDI IN, INTERNALAUDIO, NULL, UNIVERSAL, LLWAVEIF "
    "IN\n" TELVA_COMMON_OPTIONS_HELP
    "The input gain is RECORD_INPUTGAIN (default 50).\n"
    "\n"
    "Without a sound card, TELVA_AUDIO=null records silence in real time, or the WAV file\n"
    "named by TELVA_NULL_IN.\n"
    "\n"
    "Before it records, telva checks that OUT can be written (its folder, its name) and\n"
    "that the work path and OUT's folder have room for the take, so a take is never\n"
    "recorded and then lost. A take the device could not store (the disk filled up while\n"
    "it recorded) is an error and nothing is saved.\n"
    "\n"
    "Exit codes: 0 recorded and saved, 1 the device refused, could not store the take or\n"
    "OUT could not be written, 2 usage error, 130 the saving was interrupted (nothing is\n"
    "left at OUT).\n";

// The help tells the defaults a missing setting reads as; the catalogue holds them.
constexpr bool helpTellsDefault(std::string_view key, std::string_view before) {
  for (const auto& e : kSettingsCatalogue) {
    if (e.key != key) continue;
    const auto at = kHelp.find(before);
    return at != std::string_view::npos &&
           kHelp.substr(at + before.size()).starts_with(e.pageDefault);
  }
  return false;
}
static_assert(helpTellsDefault("RECORD_FREQUENCY", "RECORD_FREQUENCY, else "));
static_assert(helpTellsDefault("RECORD_BITS", "RECORD_BITS, else "));
static_assert(helpTellsDefault("RECORD_CHANNELS", "RECORD_CHANNELS, else "));
static_assert(helpTellsDefault("RECORD_INPUTAMPMIXDEVICE",
                               "RECORD_INPUTAMPMIXDEVICE, else\n                \""));
static_assert(helpTellsDefault("RECORD_INPUTGAIN", "RECORD_INPUTGAIN (default "));

constexpr std::array<OptionSpec, 5> kOptions{OptionSpec{"seconds", true}, OptionSpec{"rate", true},
                                             OptionSpec{"bits", true}, OptionSpec{"channels", true},
                                             OptionSpec{"input", true}};

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');

std::optional<std::string_view> recordInput(std::string_view name) {
  // The connectors a recording can come from, as the analyzer's INPUT list offers them.
  for (std::string_view input : mci::kConnectorTypes) {
    if (input.size() == name.size() && strncasecmp(input.data(), name.data(), name.size()) == 0) {
      return input;
    }
  }
  return std::nullopt;
}

// "2", "2.5", "0.125": whole milliseconds; nothing for anything else or beyond a day.
std::optional<ULONG> parseSeconds(std::string_view text) {
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() && frac.empty()) return std::nullopt;
  if (frac.size() > 3) return std::nullopt;
  const auto w = whole.empty() ? std::optional<std::uint64_t>(0) : parseUnsigned(whole, 0, 86400);
  if (!w) return std::nullopt;
  std::uint64_t ms = *w * 1000;
  if (!frac.empty()) {
    const auto f = parseUnsigned(frac, 0, 999);
    if (!f) return std::nullopt;
    std::uint64_t scaled = *f;
    for (std::size_t i = frac.size(); i < 3; ++i) scaled *= 10;
    ms += scaled;
  }
  return static_cast<ULONG>(ms);
}

// The option, else the analyzer's stored setting (the catalogue's default when there is none).
std::optional<std::uint64_t> settingOrOption(const ParsedArgs& args, std::string_view option,
                                             const char* key, std::uint64_t low,
                                             std::uint64_t high) {
  if (args.has(option)) return numberOption(args, option, low, high, 0);
  const long stored = readProfileNumber(key);
  if (stored < static_cast<long>(low) || stored > static_cast<long>(high)) {
    reportError(key, "the stored " + std::to_string(stored) + " is not from " +
                         std::to_string(low) + " to " + std::to_string(high) + "; give --" +
                         std::string(option));
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(stored);
}

// Where a take goes that cannot be saved where it was meant to: the work path, under a name of
// its own. Empty when there is no work path.
std::string rescuePath() {
  const auto work = workPath();
  if (!work) return {};
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return *work + "/take-" + stamp + "-" + std::to_string(::getpid()) + ".wav";
}

// Room for the take where the device keeps it (the work path) and where it is saved (beside
// OUT, and OUT itself when it is converted), counted per file system.
std::optional<std::string> roomProblem(const StagedTarget& staged, std::uint64_t bytes,
                                       bool converted) {
  constexpr std::uint64_t kHeaderRoom = 4096;
  const auto work = workPath();
  if (!work) {
    return "the multimedia work path cannot be used (MMWORKPATH or XDG_RUNTIME_DIR must name a "
           "directory of your own that nobody else may write to); nothing was recorded";
  }
  struct stat workSt {
  }, outSt{};
  if (::stat(work->c_str(), &workSt) != 0 || ::stat(staged.directory().c_str(), &outSt) != 0) {
    return std::nullopt;  // nothing to measure; the writes will tell
  }
  struct Need {
    std::string where;
    dev_t dev;
    std::uint64_t bytes;
  };
  std::vector<Need> needs{{*work, workSt.st_dev, bytes}};
  const std::uint64_t saved = (bytes + kHeaderRoom) * (converted ? 2 : 1);
  if (outSt.st_dev == workSt.st_dev) {
    needs.front().bytes += saved;
  } else {
    needs.push_back({directoryOf(staged.directory()), outSt.st_dev, saved});
  }
  for (const Need& n : needs) {
    struct statvfs vfs {};
    if (::statvfs(n.where.c_str(), &vfs) != 0) continue;
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (free < n.bytes) {
      return "not enough room in " + n.where + " for the take: " + std::to_string(free) +
             " bytes free, " + std::to_string(n.bytes) + " needed; nothing was recorded";
    }
  }
  return std::nullopt;
}

// What a recording is asked to be, checked before the device is touched.
struct RecordRequest {
  std::string out;
  std::uint64_t rate = 0;
  std::uint64_t bits = 0;
  std::uint64_t channels = 0;
  std::string_view input;  // the connector, as the device names it
  long gain = 0;
  FOURCC writer = 0;
  ULONG bytes = 0;  // the take's length in bytes, whole frames
};

// OUT, the length, the format and the input from the command line and the analyzer's settings;
// nothing after reporting a usage error.
std::optional<RecordRequest> parseRequest(const ParsedArgs& parsed) {
  if (parsed.positional.size() != 1) {
    reportError("record", "needs one OUT (try telva record --help)");
    return std::nullopt;
  }
  RecordRequest req;
  req.out = parsed.positional.front();
  const auto secondsText = parsed.value("seconds");
  if (!secondsText) {
    reportError("record", "--seconds is required");
    return std::nullopt;
  }
  const auto ms = parseSeconds(*secondsText);
  if (!ms || *ms == 0) {
    reportError("record", "--seconds " + *secondsText + ": a positive number of seconds");
    return std::nullopt;
  }
  const auto rate = settingOrOption(parsed, "rate", "RECORD_FREQUENCY", 1, 1000000);
  const auto bits = settingOrOption(parsed, "bits", "RECORD_BITS", 8, 16);
  const auto channels = settingOrOption(parsed, "channels", "RECORD_CHANNELS", 1, 2);
  if (!rate || !bits || !channels) return std::nullopt;
  if (*bits != 8 && *bits != 16) {
    reportError("record", "--bits must be 8 or 16");
    return std::nullopt;
  }
  req.rate = *rate;
  req.bits = *bits;
  req.channels = *channels;
  const std::string inputText =
      parsed.value("input").value_or(readProfileText("RECORD_INPUTAMPMIXDEVICE"));
  const auto input = recordInput(inputText);
  if (!input) {
    reportError("record", "unknown input '" + inputText + "' (see telva record --help)");
    return std::nullopt;
  }
  req.input = *input;
  req.gain = readProfileNumber("RECORD_INPUTGAIN");

  std::string error;
  const auto writer = chooseWriter(req.out, std::nullopt, error);
  if (!writer) {
    reportError(req.out, error);
    return std::nullopt;
  }
  req.writer = *writer;

  const ULONG frame = static_cast<ULONG>(req.bits / 8 * req.channels);
  const std::uint64_t bytes64 =
      static_cast<std::uint64_t>(*ms) * req.rate * frame / 1000 / frame * frame;
  if (bytes64 > 0x7FFFFFFF) {
    reportError(req.out, "the recording would exceed 2 GiB; record fewer seconds");
    return std::nullopt;
  }
  req.bytes = static_cast<ULONG>(bytes64);
  return req;
}

// Everything that could lose the take once it is recorded is checked first: where it will be
// saved (the folder, the name, the room) and where the device keeps it meanwhile. The device
// always saves a wave file into a private directory beside OUT; telva then renames it onto
// OUT, or converts it there when OUT's extension names another format.
std::optional<StagedTarget> stageTake(const RecordRequest& req, std::string& saveName,
                                      Exit& ended) {
  std::string error;
  std::optional<StagedTarget> staged = StagedTarget::create(req.out, error);
  if (!staged) {
    reportError(req.out, error);
    ended = Exit::Failed;
    return std::nullopt;
  }
  const auto quoted = quotedName(staged->stagingPath());
  if (!quoted) {
    reportError(req.out, "a name holding a double quote cannot be given to the device");
    ended = Exit::Usage;
    return std::nullopt;
  }
  saveName = *quoted;
  if (const auto problem = roomProblem(*staged, req.bytes, req.writer != kWave)) {
    reportError(req.out, *problem);
    ended = Exit::Failed;
    return std::nullopt;
  }
  return staged;
}

// The device opened under the alias and set up for the take: the input connected, the gain,
// the format. False after reporting a refusal.
bool setUpDevice(const std::string& alias, const RecordRequest& req, DeviceSession& session) {
  if (const DeviceReply r = sendCommand("OPEN WAVEAUDIO ALIAS " + alias + " SHAREABLE WAIT");
      !r.ok()) {
    reportError("record", "the device cannot be opened: " + r.text);
    return false;
  }
  session.opened();
  sendCommand("LOAD " + alias + " NEW WAIT");
  const std::string input(req.input);
  if (const DeviceReply r = sendCommand("CONNECTOR " + alias + " ENABLE TYPE " + input + " WAIT");
      !r.ok()) {
    reportError("record", "the input " + input + " cannot be used: " + r.text);
    return false;
  }
  const bool lineIn = req.input == "LINE IN";
  if (lineIn) sendCommand("CONNECTOR " + alias + " DISABLE TYPE MICROPHONE WAIT");
  // The gain goes to the amplifier-mixer behind the wave stream; a device without one records
  // at its own level, as the analyzer's does.
  const DeviceReply mixer = sendCommand("CONNECTION " + alias + " QUERY TYPE WAVE STREAM WAIT");
  if (mixer.ok() && !mixer.text.empty() && mixer.text.find_first_of(" \"") == std::string::npos) {
    sendCommand("SET " + mixer.text + " AUDIO GAIN " + std::to_string(req.gain) + " WAIT");
    if (lineIn) sendCommand("SET " + mixer.text + " CONNECTOR MICROPHONE MIXER MUTE WAIT");
    sendCommand("SET " + mixer.text + " CONNECTOR " + input + " MIXER GAIN " +
                std::to_string(req.gain) + " WAIT");
  }
  sendCommand("SET " + alias + " TIME FORMAT BYTES WAIT");
  for (const auto& [what, value] :
       {std::pair{"BITSPERSAMPLE", req.bits}, std::pair{"CHANNELS", req.channels},
        std::pair{"SAMPLESPERSEC", req.rate}}) {
    if (const DeviceReply r =
            sendCommand("SET " + alias + " " + what + " " + std::to_string(value) + " WAIT");
        !r.ok()) {
      reportError("record", std::string("the device refused ") + what + " " +
                                std::to_string(value) + ": " + r.text);
      return false;
    }
  }
  return true;
}

// The take recorded until its length or Ctrl-C; false after reporting a device that failed or
// could not store it.
bool recordTake(const std::string& alias, const RecordRequest& req,
                const CompletionNotice& notice) {
  if (const DeviceReply r = sendCommand(
          "RECORD " + alias + " FROM 0 TO " + std::to_string(req.bytes) + " OVERWRITE NOTIFY",
          notice.callback());
      !r.ok()) {
    reportError("record", "the device does not record: " + r.text);
    return false;
  }
  std::string error;
  const WaitEnd end = waitUntilStopped("recording", req.bytes, error);
  if (end == WaitEnd::DeviceError) {
    reportError("record", "the device stopped answering: " + error);
    return false;
  }
  sendCommand("STOP " + alias + " WAIT");
  // A run that ended by itself owes its notice; one stopped here says "aborted".
  const auto ended = notice.code(end == WaitEnd::Stopped ? 2000 : 200);
  if (ended && *ended != MCI_NOTIFY_SUCCESSFUL && *ended != MCI_NOTIFY_ABORTED &&
      *ended != MCI_NOTIFY_SUPERSEDED) {
    reportError(req.out, "the device could not store the take: " + deviceErrorText(*ended) +
                             "; nothing was saved");
    return false;
  }
  if (end == WaitEnd::Interrupted) {
    clearInterrupt();
    reportNote("record", "stopped early; saving what was recorded");
  }
  return true;
}

// The take saved by the device into the staged file; false after reporting, with the take
// rescued into the work path where it can be.
bool saveTake(const std::string& alias, const std::string& saveName, const std::string& out) {
  const DeviceReply r = sendCommand("SAVE " + alias + " " + saveName + " WAIT");
  if (r.ok()) return true;
  // The checks before recording cannot foresee everything (another program may fill the disk
  // meanwhile); the take is still in the device, so it goes to the work path rather than away.
  const std::string rescue = rescuePath();
  const auto rescueName = quotedName(rescue);
  if (!rescue.empty() && rescueName &&
      sendCommand("SAVE " + alias + " " + *rescueName + " WAIT").ok()) {
    reportError(out, "the recording cannot be saved here: " + r.text + "; it was saved as " +
                         rescue + " instead");
  } else {
    reportError(out, "the recording cannot be saved: " + r.text);
  }
  return false;
}

// The saved wave file onto OUT: renamed, or converted into OUT's format.
Exit storeTake(const RecordRequest& req, StagedTarget& staged) {
  if (req.writer == kWave) {
    std::string error;
    if (!staged.commit(error)) {
      reportError(req.out, error);
      return Exit::Failed;
    }
    return Exit::Ok;
  }
  ConvertJob job;
  job.in = staged.stagingPath();
  job.out = req.out;
  job.writer = req.writer;
  const Exit converted = convertFile(job);
  staged.discard();
  return converted;
}

}  // namespace

Exit runRecord(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  const auto parsed = parseSubcommand(args, kOptions, kHelp, done);
  if (!parsed) return done;
  tellBackendChoice(!quiet());
  const auto req = parseRequest(*parsed);
  if (!req) return Exit::Usage;
  std::string saveName;
  std::optional<StagedTarget> staged = stageTake(*req, saveName, done);
  if (!staged) return done;

  const InterruptGuard guard;
  const std::string alias(kAlias);
  const CompletionNotice notice;
  DeviceSession session;
  if (!setUpDevice(alias, *req, session) || !recordTake(alias, *req, notice) ||
      !saveTake(alias, saveName, req->out))
    return Exit::Failed;
  session.close();
  return storeTake(*req, *staged);
}

}  // namespace telva
