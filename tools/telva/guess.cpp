// telva guess: which headerless layout a dump holds, judged by how smooth it sounds read each way.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "guessing.h"
#include "json.h"
#include "mediafile.h"

namespace telva {

namespace {

constexpr std::string_view kHelp =
    "usage: telva guess [--json] [--top N] FILE...\n"
    "\n"
    "For a headerless file of unknown format (a dump from another machine), ranks the\n"
    "sample layouts it may hold: 8-bit unsigned or signed, 16-bit signed little- or\n"
    "big-endian, one or two channels. Sound read the right way is smooth; read the wrong\n"
    "way its samples jump. The smoothest readings are shown first, each with a confidence\n"
    "and the options that read the file so (give them to info, convert or play). The rate\n"
    "cannot be told from the samples: add -r N.\n"
    "\n"
    "  --top N   how many candidates to show (default 3)\n"
    "  --json    one JSON object per file: file, and candidates (bits, signed,\n"
    "            big_endian, channels, confidence, options)\n"
    TELVA_COMMON_OPTIONS_HELP
    "\n"
    "Exit codes: 0 guessed, 1 a file could not be read or holds no signal to judge by,\n"
    "2 usage error.\n";

// top carries a number, json is a bare switch.
constexpr OptionSpec kOptions[] = {{"json", false}, {"top", true}};

// Enough of the file to judge by, from its start, through the storage procedure.
constexpr LONG kExamined = 4 << 20;

// Returns at most kExamined bytes, which is 4 << 20 or 4194304. An empty file is no failure here:
// it gives an empty vector, and runGuess then reports that there is no signal.
std::optional<std::vector<std::uint8_t>> readStart(const std::string& path, std::string& error) {
  MMIOINFO info{};
  // Naming the DOS storage procedure keeps a format procedure from claiming the file and
  // translating it, so the bytes arrive as they are stored.
  info.fccIOProc = FOURCC_DOS;
  MmioHandle raw(mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_DENYNONE));
  if (!raw) {
    error = "cannot open: " + openFailureText(path, info.ulErrorRet, false, "cannot be read");
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kExamined));
  const LONG got = mmioRead(raw.get(), reinterpret_cast<PCHAR>(bytes.data()), kExamined);
  // This test has to come before the cast below, which would turn a negative count into a huge
  // size.
  if (got < 0) {
    error = "read error";
    return std::nullopt;
  }
  // Drops the zeros that a short file leaves at the end of the buffer; they would otherwise be
  // judged as samples.
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace

// A file that fails is reported and skipped. The others are still judged, and Failed stays the
// result even when later files succeed.
Exit runGuess(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  const auto parsed = parseSubcommand(args, kOptions, kHelp, done);
  if (!parsed) return done;
  if (parsed->positional.empty()) {
    reportError("guess", "no file given (try telva guess --help)");
    return Exit::Usage;
  }
  // Eight is the number of layouts there are: four sample forms, each with one or two channels.
  // Without --top, three are shown.
  const auto top = numberOption(*parsed, "top", 1, 8, 3);
  if (!top) return Exit::Usage;
  const bool json = parsed->has("json");
  Exit result = Exit::Ok;
  for (const std::string& path : parsed->positional) {
    std::string error;
    const auto bytes = readStart(path, error);
    // The list is empty after a read failure as well as for a file without signal. Only the second
    // case sets the message below, so the cause given by readStart is kept.
    const auto guesses = bytes ? guessLayouts(*bytes) : std::vector<LayoutGuess>{};
    if (bytes && guesses.empty()) error = "holds no signal to judge by (too short, or silence)";
    if (guesses.empty()) {
      reportError(path, error);
      result = Exit::Failed;
      continue;
    }
    // There may be fewer guesses than were asked for.
    const std::size_t shown = std::min<std::size_t>(*top, guesses.size());
    if (json) {
      JsonWriter w;
      w.beginObject().key("file").string(path).key("candidates").beginArray();
      for (std::size_t i = 0; i < shown; ++i) {
        const auto& g = guesses[i];
        w.beginObject().key("bits").number(g.bits).key("signed").boolean(g.isSigned);
        w.key("big_endian").boolean(g.bigEndian).key("channels").number(g.channels);
        // Adding 0.5 before the cut rounds to a whole percent: 0.876 becomes 88.1 and then 88.
        w.key("confidence").number(static_cast<long>(g.confidence * 100 + 0.5));
        w.key("options").string(g.options()).endObject();
      }
      w.endArray().endObject();
      std::printf("%s\n", w.text().c_str());
      continue;
    }
    std::printf("%s\n", printable(path).c_str());
    for (std::size_t i = 0; i < shown; ++i) {
      const auto& g = guesses[i];
      std::printf("  %3.0f%%  %-38s  %s\n", g.confidence * 100, g.describe().c_str(),
                  g.options().c_str());
    }
  }
  return result;
}

}  // namespace telva
