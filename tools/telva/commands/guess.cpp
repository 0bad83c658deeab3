// telva guess: which headerless layout a dump holds, or that it is no dump at all; and the
// first answer given to convert --guess.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/json.h"
#include "commands/commands.h"
#include "files/guesswords.h"
#include "files/mmiofile.h"
#include "files/samplelayout.h"

namespace telva {

namespace {

// The default of 3 and the limit of 160 given for --top repeat the arguments of numberOption in
// runGuess, and the JSON keys repeat those in printJson; change them together.
constexpr std::string_view kHelp =
    "usage: telva guess [--json] [--top N] FILE...\n"
    "\n"
    "For a headerless file of unknown format (a dump from another machine), ranks the\n"
    "sample layouts it may hold: 8, 16, 24 or 32-bit signed or unsigned of either byte\n"
    "order, mu-law, A-law, 32 or 64-bit float of either byte order, 1 to 8 channels.\n"
    "Sound read the right way is predictable; read the wrong way it turns into noise.\n"
    "Each candidate is shown with a confidence and the options that read the file so\n"
    "(give them to convert; to info and play too, unless marked \"convert only\").\n"
    "The rate is estimated from where the spectrum ends (speech and music fall off above\n"
    "4 to 8 kHz): an estimate, check it by listening. A file with a header of its own\n"
    "(WAV, AIFF, AU, FLAC, Ogg, MP3, PCM with a header block) is named, with the command\n"
    "that reads it. At most 96 KiB, spread over the file, are read whatever its size.\n"
    "\n"
    "  --top N   how many candidates to show (default 3, at most 160)\n"
    "  --json    one JSON object per file: file, verdict (raw, container or none), and\n"
    "            for raw, candidates (bits, encoding, signed, big_endian, channels,\n"
    "            confidence, options, telva_reads, sox_options) and rates (rate,\n"
    "            confidence); for a container, container and command; for none, "
    "why\n" TELVA_COMMON_OPTIONS_HELP
    "\n"
    "Exit codes: 0 guessed or named, 1 a file could not be read or no layout fits (random\n"
    "bytes, text, zeros, one repeated byte, silence), 2 usage error.\n";

constexpr OptionSpec kOptions[] = {{"json", false}, {"top", true}};

// The path goes in unchanged. printText passes the finished command through printable, while
// printJson leaves the escaping to JsonWriter.
std::string commandFor(const layoutguess::Result& r, const std::string& path) {
  if (r.what == "MP3") return "ffmpeg -i " + path + " out.wav (telva cannot read MP3)";
  return "telva convert " + path + " out.wav";
}

// Writes one record whose keys depend on the verdict: a container gets its name and a command, no
// layout gets the reason, and a raw file gets two arrays, candidates and rates. The object is
// printed in one piece at the end.
void printJson(const std::string& path, const Guess& g, std::size_t top) {
  JsonWriter w;
  w.beginObject().key("file").string(path);
  const auto& r = g.result;
  if (r.verdict == layoutguess::Verdict::Container) {
    w.key("verdict").string("container").key("container").string(r.what);
    if (!r.detail.empty()) w.key("detail").string(r.detail);
    w.key("command").string(commandFor(r, path));
  } else if (r.verdict == layoutguess::Verdict::NoLayout) {
    w.key("verdict").string("none").key("why").string(r.what);
  } else {
    w.key("verdict").string("raw").key("candidates").beginArray();
    // top is only an upper limit, since the guess may hold fewer candidates than were asked for.
    for (std::size_t i = 0; i < std::min(top, r.candidates.size()); ++i) {
      const auto& c = r.candidates[i];
      const auto& l = c.layout;
      const bool integer = l.encoding == layoutguess::Encoding::Signed ||
                           l.encoding == layoutguess::Encoding::Unsigned;
      w.beginObject().key("bits").number(l.bits).key("encoding").string(l.encodingName());
      // Signedness means something only for integer samples; for the other encodings the key is
      // still written, with null.
      w.key("signed");
      if (integer) {
        w.boolean(l.encoding == layoutguess::Encoding::Signed);
      } else {
        w.null();
      }
      w.key("big_endian").boolean(l.bigEndian).key("channels").number(l.channels);
      // Adding 0.5 before the cast rounds to a whole percent: 0.876 becomes 88.1 and is written as
      // 88.
      w.key("confidence").number(static_cast<long>(c.confidence * 100 + 0.5));
      w.key("options").string(telvaOptions(l));
      w.key("telva_reads")
          .boolean(telvaReads(l))
          .key("sox_options")
          .string(l.soxOptions())
          .endObject();
    }
    w.endArray().key("rates").beginArray();
    for (const auto& rate : r.rates) {
      w.beginObject().key("rate").number(rate.rate);
      w.key("confidence").number(static_cast<long>(rate.confidence * 100 + 0.5)).endObject();
    }
    w.endArray();
  }
  w.endObject();
  std::printf("%s\n", w.text().c_str());
}

// Handles containers and raw layouts only; runGuess reports a file without a layout itself and
// does not call this.
void printText(const std::string& path, const Guess& g, std::size_t top) {
  const auto& r = g.result;
  if (r.verdict == layoutguess::Verdict::Container) {
    // The strings built inside the arguments live until printf returns, so their c_str() pointers
    // stay valid for the call.
    std::printf("%s: %s%s, not headerless: %s\n", printable(path).c_str(), r.what.c_str(),
                r.detail.empty() ? "" : (" (" + r.detail + ")").c_str(),
                printable(commandFor(r, path)).c_str());
    return;
  }
  std::printf("%s\n", printable(path).c_str());
  for (std::size_t i = 0; i < std::min(top, r.candidates.size()); ++i) {
    const auto& c = r.candidates[i];
    // Every layout guessed is one telva convert decodes; info, play and the analyzer read
    // only those the PCM procedure translates.
    std::printf("  %3.0f%%  %-40s  %s%s\n", c.confidence * 100, c.layout.describe().c_str(),
                telvaOptions(c.layout).c_str(), telvaReads(c.layout) ? "" : " (convert only)");
  }
  if (!r.rates.empty()) {
    std::string rates;
    // Shows at most three rates, whatever --top says, in the order the guess gives them, for
    // example "8000 Hz 62%, 11025 Hz 20%".
    for (std::size_t i = 0; i < std::min<std::size_t>(3, r.rates.size()); ++i) {
      rates += (i ? ", " : "") + std::to_string(r.rates[i].rate) + " Hz " +
               std::to_string(static_cast<int>(r.rates[i].confidence * 100 + 0.5)) + "%";
    }
    std::printf("  rate, estimated from the spectrum: %s\n", rates.c_str());
  }
}

}  // namespace

// Float, mu-law and A-law are turned down at once. An integer layout is readable when
// translationFor finds a translation for its width, sign and byte order; the reason for a refusal
// is dropped, as only yes or no is needed.
bool telvaReads(const layoutguess::Layout& layout) {
  if (layout.encoding != layoutguess::Encoding::Signed &&
      layout.encoding != layoutguess::Encoding::Unsigned)
    return false;
  std::string why;
  return translationFor(layout.bits, layout.encoding == layoutguess::Encoding::Signed,
                        layout.bigEndian, why)
      .has_value();
}

// Returns the words for the real parse. Without --guess they come back unchanged; with it the word
// itself is taken out, and for a raw IN the guessed format is put in front. An empty result means
// that the command ends with the code in done.
std::optional<std::vector<std::string>> withGuessedInput(std::span<const std::string> args,
                                                         std::span<const OptionSpec> own,
                                                         Exit& done) {
  std::vector<std::string> rest;
  bool asked = false;
  bool optionsEnd = false;
  for (const auto& a : args) {
    // After "--" every word is a file name, so a file called --guess can still be named there. The
    // "--" itself is kept, because the real parse needs it too.
    if (!optionsEnd && a == "--guess") {
      asked = true;
      continue;
    }
    optionsEnd = optionsEnd || a == "--";
    rest.push_back(a);
  }
  // A request for help returns before any file is opened.
  if (!asked || std::find_if(rest.begin(), rest.end(), [](const std::string& a) {
                  return a == "--help" || a == "-h";
                }) != rest.end())
    return rest;
  // The files named, found as the real parse will find them (a bad option is reported here).
  const auto specs = withLayoutOptions(own);
  // A trial parse, used only to find IN and OUT among the options; its result is not passed on.
  // The help text can be empty because the help words have already returned above.
  const auto parsed = parseSubcommand(rest, specs, "", done);
  if (!parsed) return std::nullopt;
  if (parsed->positional.size() > 2) {
    reportError("convert", "--guess reads one IN, not a batch");
    done = Exit::Usage;
    return std::nullopt;
  }
  // With fewer than two names there is no pair to guess for; the real parse and the steps after it
  // deal with the command.
  if (parsed->positional.size() != 2) return rest;
  const std::string& in = parsed->positional[0];
  std::string error;
  const auto g = guessFile(in, error);
  // Set ahead for the error returns below; a successful guess puts it back to Ok.
  done = Exit::Failed;
  if (!g) {
    reportError(in, error);
    return std::nullopt;
  }
  const auto& r = g->result;
  if (r.verdict == layoutguess::Verdict::NoLayout) {
    reportError(in, noLayoutText(r) + ": --guess has no format to read it with");
    return std::nullopt;
  }
  // The file's own header is better than a guess, so the words go back without any format added.
  if (r.verdict == layoutguess::Verdict::Container) {
    reportNote(in, r.what + " file, read by its own header (--guess not needed)");
    return rest;
  }
  // front() relies on a raw verdict coming with at least one candidate.
  const auto& best = r.candidates.front();
  std::vector<std::string> words = {"-t", "raw"};
  // Splits the option text at single spaces, as each word has to be its own argument. "-b 16"
  // gives "-b" (at 0, end 2) and then "16" (at 3, end 5); at becomes 6 and the loop stops. Two
  // spaces in a row would produce an empty word.
  for (std::size_t at = 0, end; at < telvaOptions(best.layout).size(); at = end + 1) {
    const std::string o = telvaOptions(best.layout);
    end = o.find(' ', at);
    if (end == std::string::npos) end = o.size();
    words.push_back(o.substr(at, end - at));
  }
  std::string rate;
  // Without an estimate no -r is added, and the note below leaves the rate out as well.
  if (!r.rates.empty()) {
    rate = std::to_string(r.rates.front().rate);
    words.insert(words.end(), {"-r", rate});
  }
  reportNote(in, "read as " + best.layout.describe() + " (" +
                     std::to_string(static_cast<int>(best.confidence * 100 + 0.5)) + "% sure)" +
                     (rate.empty() ? ""
                                   : " at " + rate +
                                         " Hz, a rate estimated from the spectrum (-r N sets it)"));
  done = Exit::Ok;
  // The guessed words go first because format options describe IN only when they stand before it.
  // The user's own words follow, so a -r typed before IN comes after the estimated one.
  words.insert(words.end(), rest.begin(), rest.end());
  return words;
}

// Reads a few pieces of the file and lets layoutguess judge them. An empty result means that the
// file could not be opened or read, with the reason in error; a file that fits no layout is still
// a result, told by its verdict.
std::optional<Guess> guessFile(const std::string& path, std::string& error) {
  MMIOINFO info{};
  // Names the plain file procedure, so the bytes arrive as they are on disk and no other procedure
  // interprets or translates them.
  info.fccIOProc = FOURCC_DOS;
  MmioHandle raw(mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_DENYNONE));
  if (!raw) {
    error = "cannot open: " + openFailureText(path, info.ulErrorRet, false, "cannot be read");
    return std::nullopt;
  }
  const LONG size = mmioSeek(raw.get(), 0, SEEK_END);
  // A pipe cannot be measured: its start is judged.
  const auto plan = layoutguess::planPieces(size >= 0 ? static_cast<std::uint64_t>(size)
                                                      : layoutguess::kSampleBytes);
  std::vector<std::vector<std::uint8_t>> bytes;
  for (const auto& piece : plan) {
    std::vector<std::uint8_t> b(piece.size);
    // When a position cannot be reached, reading stops and the pieces read so far are still
    // judged.
    if (mmioSeek(raw.get(), static_cast<LONG>(piece.offset), SEEK_SET) !=
        static_cast<LONG>(piece.offset))
      break;
    const LONG got =
        mmioRead(raw.get(), reinterpret_cast<PCHAR>(b.data()), static_cast<LONG>(b.size()));
    // A negative count is a failure and ends the guess; a short count only means that the data
    // ended early.
    if (got < 0) {
      error = "read error";
      return std::nullopt;
    }
    // Cuts off the zeros the buffer was filled with, which would otherwise be judged as sound:
    // 1000 bytes read into a piece of 4096 leave 1000.
    b.resize(static_cast<std::size_t>(got));
    bytes.push_back(std::move(b));
    if (static_cast<std::size_t>(got) < piece.size) break;
  }
  // The spans point into bytes, which must stay unchanged until guess returns.
  std::vector<std::span<const std::uint8_t>> pieces(bytes.begin(), bytes.end());
  return Guess{layoutguess::guess(pieces)};
}

// Each file gets its own answer even after another has failed. The exit code starts as Ok, and one
// file that is unreadable or fits no layout turns it to Failed for good.
Exit runGuess(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  const auto parsed = parseSubcommand(args, kOptions, kHelp, done);
  if (!parsed) return done;
  if (parsed->positional.empty()) {
    reportError("guess", "no file given (try telva guess --help)");
    return Exit::Usage;
  }
  // The numbers are the least value, the greatest, and the one used when --top is absent.
  const auto top = numberOption(*parsed, "top", 1, 160, 3);
  if (!top) return Exit::Usage;
  const bool json = parsed->has("json");
  Exit result = Exit::Ok;
  for (const std::string& path : parsed->positional) {
    std::string error;
    const auto g = guessFile(path, error);
    if (!g) {
      reportError(path, error);
      result = Exit::Failed;
      continue;
    }
    // Set before the choice of output, so a file without a layout counts as failed with --json
    // too, although its record is printed as usual.
    if (g->result.verdict == layoutguess::Verdict::NoLayout) result = Exit::Failed;
    if (json) {
      printJson(path, *g, static_cast<std::size_t>(*top));
    } else if (g->result.verdict == layoutguess::Verdict::NoLayout) {
      reportError(path, noLayoutText(g->result));
    } else {
      printText(path, *g, static_cast<std::size_t>(*top));
    }
  }
  return result;
}

}  // namespace telva
