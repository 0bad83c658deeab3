// telva: the file services and the device layer from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/interrupt.h"
#include "commands/commands.h"
#include "files/mmiofile.h"
#include "prf/prf.h"

namespace {

// Printed for --help and also when no command is given. The exit codes listed here are a promise
// to scripts, so a change to the codes returned by main or by a command belongs here as well.
constexpr std::string_view kHelp =
    "usage: telva COMMAND [ARGUMENTS]\n"
    "\n"
    "The PCM audio service from the command line. telva opens files through the same\n"
    "multimedia file services and installed I/O procedures as every application, so\n"
    "headerless PCM files are read with the user's settings.\n"
    "\n"
    "Commands:\n"
    "  info FILE...          the I/O procedure, capabilities, format and lengths of files\n"
    "  convert IN OUT        write IN into a new file of another format (many: IN... DIR/)\n"
    "  play FILE...          play files on the waveform-audio device, one after another\n"
    "  guess FILE            which headerless formats a dump most likely holds\n"
    "  loop FILE             show or set the loop region of a file in place\n"
    "  record OUT --seconds S  record from an audio input into OUT\n"
    "  settings ...          show and change how PCM files are read and written\n"
    "\n"
    "telva COMMAND --help tells more about each one; telva --version its version.\n"
    "\n"
    "Words used here: a file type (WAV, AIFF, headerless PCM...) is read and written by an\n"
    "I/O procedure, named by a four-character code (WAVE, AIFF, TELV for headerless PCM).\n"
    "A headerless file's format (rate, bits, channels, byte order, signedness) comes\n"
    "from the settings, or from -r -b -c -e -B -L --preset given before the file; the\n"
    "ECV_ settings are the translations that read other machines' byte layouts.\n"
    "\n"
    "Exit codes:\n"
    "  0    success\n"
    "  1    a file could not be opened, read or written, or the device refused\n"
    "  2    usage error: unknown command, option, key or preset; a bad value\n"
    "  3    convert: the target is the source itself\n"
    "  130  interrupted by Ctrl-C (128 + the signal's number for other signals);\n"
    "       a partial target was removed\n"
    "\n"
    "Every error is one line on stderr: \"telva: FILE: cause\".\n"
    "\n"
    "Environment: USER_INI (the user profile, else $XDG_CONFIG_HOME/telva/OS2.INI),\n"
    "MMBASE (the installed I/O procedures), TELVA_AUDIO=null (no sound card needed;\n"
    "TELVA_NULL_OUT and TELVA_NULL_IN name WAV files it plays into and records from).\n";

// One row of the dispatch table. run receives the arguments after the command name and returns the
// outcome that main turns into the exit code.
struct Subcommand {
  std::string_view name;
  telva::Exit (*run)(std::span<const std::string>);
};

// Names are matched exactly, without abbreviations. A new command needs a row here and a line in
// kHelp.
constexpr Subcommand kSubcommands[] = {
    {"info", telva::runInfo},     {"convert", telva::runConvert},   {"play", telva::runPlay},
    {"record", telva::runRecord}, {"settings", telva::runSettings}, {"guess", telva::runGuess},
    {"loop", telva::runLoop},
};

}  // namespace

// Handles the help and version words itself, then hands the remaining arguments to the first table
// row whose name matches. The result may still change on the way out: an interruption becomes a
// signal code, and lost output turns success into failure.
int main(int argc, char** argv) {
  telva::guardStandardStreams();
  // The commands get a span into this vector, so it has to live until run returns.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    telva::printHelp(kHelp);
    // Help that was not asked for ends in the usage code, so a script that lost its arguments does
    // not take it for success.
    return telva::code(telva::Exit::Usage);
  }
  const std::string& name = args.front();
  if (name == "--help" || name == "-h" || name == "help") {
    telva::printHelp(kHelp);
    return telva::code(telva::Exit::Ok);
  }
  if (name == "--version" || name == "-V") {
    std::printf("telva %s\n", TELVA_VERSION);
    return telva::code(telva::Exit::Ok);
  }
  for (const auto& sub : kSubcommands) {
    // The profile check comes after this match, so an unknown command gets its own error without a
    // warning about the profile.
    if (sub.name != name) continue;
    // Every command reads the settings; a profile that is there but cannot be read would make
    // them all silently take the defaults.
    if (const int problem = prf::readProblem(HINI_USERPROFILE)) {
      telva::reportWarning(prf::userProfilePath(),
                           std::string("the user profile cannot be read (") +
                               std::strerror(problem) + "); the settings' defaults are used");
    }
    // Dropping the first element is fine here because empty arguments have already returned above.
    telva::Exit result = sub.run(std::span(args).subspan(1));
    // Both conditions are needed: the command must say it was interrupted and a signal must be on
    // record. SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143. This path returns before the
    // check of standard output.
    if (result == telva::Exit::Interrupted && telva::interruptSignal() != 0) {
      std::fflush(stdout);
      return 128 + telva::interruptSignal();
    }
    // What a command printed is its result (an info report, a settings list redirected into a
    // file): a full disk that swallowed it must not end in success.
    if (!telva::standardOutputWritten() && result == telva::Exit::Ok) result = telva::Exit::Failed;
    // Only Ok is turned into Failed above; a command that already failed keeps its more telling
    // code.
    return telva::code(result);
  }
  // Reached only when no row matched, since a matching row returns from inside the loop.
  telva::reportError("", "unknown command '" + name + "' (try telva --help)");
  return telva::code(telva::Exit::Usage);
}
