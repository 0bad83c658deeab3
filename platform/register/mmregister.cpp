// mmregister: the installer's tool for the registrations of a multimedia base. It writes the
// I/O procedure entries of MMPMMMIO.INI and the setup page entries of MMPM.INI, and lists both.
// Nothing else in the system writes them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mmio/registry.h"
#include "os2/dos.h"
#include "prf/text.h"

namespace {

using namespace mmio::registry;

// Splits the command line into words and options, settles on one base directory and hands both to
// a single command handler, whose result becomes the exit status. The handlers check the arguments
// before they open a profile, so a wrong command line changes no entry. A check that does not pass
// ends its handler at once through usage() for a malformed command or failed() for work that could
// not be done. The order number stored with each I/O procedure ties adding to listing: adding
// assigns it, listing sorts by it.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kUsageText =
    "usage: mmregister [--mmbase DIR] COMMAND\n"
    "\n"
    "  ioproc add FOURCC --module NAME --entry NAME [--kind fileformat|storage]\n"
    "                    [--media audio|none] [--ext EXT]\n"
    "                       register an I/O procedure (a FOURCC of fewer than 4 characters\n"
    "                       is padded with blanks); registering it again replaces the entry\n"
    "  ioproc remove FOURCC remove an I/O procedure entry\n"
    "  page add KEY --entry NAME\n"
    "                       register a setup page module: value \"KEY,NAME\" under\n"
    "                       \"STPM_SettingsPage:7\" in MMPM.INI\n"
    "  page remove KEY      remove a setup page registration\n"
    "  list                 show what is registered\n"
    "\n"
    "The multimedia base is DIR, else MMBASE, else your own, $XDG_DATA_HOME/telva/mmbase\n"
    "(made when needed). The programs read the system's base, /var/lib/telva/mmbase, where\n"
    "you have none of your own; the package registers there with --mmbase.\n"
    "Exit codes: 0 done, 1 not done (the reason is printed), 2 wrong command line.\n";

// The precision argument bounds the text because a string_view does not promise a terminating
// zero. Both this and failed() write to stderr, which keeps stdout for results.
int usage(const std::string& why) {
  std::fprintf(stderr, "mmregister: %s\n%.*s", why.c_str(), static_cast<int>(kUsageText.size()),
               kUsageText.data());
  return kUsage;
}

int failed(const std::string& why) {
  std::fprintf(stderr, "mmregister: %s\n", why.c_str());
  return kFailed;
}

// A name that can stand in a profile line as it is and that a module loader can use.
bool plainName(std::string_view s) {
  // A comma must stay excluded: pageAdd joins two such names with one, and a second would make the
  // value ambiguous. The cast is needed because isalnum is undefined for negative char values,
  // which bytes above 127 can be.
  return !s.empty() && s.size() < 256 && std::all_of(s.begin(), s.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
         });
}

// The command itself is part of words: "ioproc add ABCD --entry X" gives the words ioproc, add,
// ABCD and the option --entry with the value X. That is why the handlers expect three words and
// read their operand from words[2].
struct Args {
  std::vector<std::string> words;
  std::map<std::string, std::string> options;
};

// Checks only the form of the line, not whether an option suits the command: "page add" accepts
// --kind and ignores it. On failure *why holds the reason and the result is empty; on success *why
// is left alone.
std::optional<Args> parse(const std::vector<std::string>& argv, std::string* why) {
  Args a;
  static const std::vector<std::string> kValued{"--mmbase", "--module", "--entry", "--kind", "--media", "--ext"};
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& w = argv[i];
    if (w.starts_with("--")) {
      if (std::find(kValued.begin(), kValued.end(), w) == kValued.end()) {
        *why = "unknown option " + w;
        return std::nullopt;
      }
      if (i + 1 >= argv.size()) {
        *why = w + " needs a value";
        return std::nullopt;
      }
      // The next argument is taken as the value whatever it looks like, even with leading dashes,
      // and the extra increment keeps it out of words. An option given twice keeps its last value.
      a.options[w] = argv[++i];
    } else {
      a.words.push_back(w);
    }
  }
  return a;
}

// MMPMMMIO.INI or MMPM.INI of the multimedia base, open for one command.
class Profile {
 public:
  explicit Profile(const std::filesystem::path& file) : file_(file.c_str()) {}
  bool ok() const { return file_.ok(); }
  HINI get() const { return file_.get(); }

  // A missing key and an empty value both come back as "", so callers cannot tell them apart and
  // treat both as not set. The key is copied into a string because the profile call needs a
  // terminating zero.
  std::string query(const std::string& app, std::string_view key) const {
    return prf::queryText(get(), app.c_str(), std::string(key).c_str()).value_or("");
  }
  bool write(const std::string& app, std::string_view key, const std::string& value) const {
    return PrfWriteProfileString(get(), app.c_str(), std::string(key).c_str(), value.c_str()) == TRUE;
  }
  // With a null app this yields the application names, as procApps uses it; with a name, the keys
  // under that application.
  std::vector<std::string> list(const char* app) const { return prf::queryNames(get(), app); }

 private:
  prf::OpenedProfile file_;
};

std::vector<std::string> procApps(const Profile& p) {
  std::vector<std::string> apps;
  // The strings can be moved out because the list is a temporary that belongs to this loop alone.
  for (std::string& a : p.list(nullptr))
    if (std::string_view(a).starts_with(kProcAppPrefix)) apps.push_back(std::move(a));
  return apps;
}

int ioprocAdd(const std::filesystem::path& base, const Args& a) {
  if (a.words.size() != 3) return usage("ioproc add takes one FOURCC");
  const auto fcc = parseFourcc(a.words[2]);
  if (!fcc) return usage("\"" + a.words[2] + "\" is not a four-character code (1 to 4 printable characters)");
  // The codes are compared in their padded form, so the blank as fourth character is what makes a
  // typed "DOS" or "MEM" match.
  if (*fcc == mmioFOURCC('D', 'O', 'S', ' ') || *fcc == mmioFOURCC('M', 'E', 'M', ' '))
    return failed("\"" + a.words[2] + "\" is a built-in storage procedure and cannot be registered");
  // Keeps an option that was not given apart from one given as empty: only the first takes a
  // default below, while an empty --kind goes on to the check and is judged there.
  const auto opt = [&](const std::string& k) {
    const auto it = a.options.find(k);
    return it == a.options.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  };
  const auto module = opt("--module");
  const auto entry = opt("--entry");
  if (!module || !plainName(*module)) return usage("--module NAME is needed (letters, digits, _ . -)");
  if (!entry || !plainName(*entry)) return usage("--entry NAME is needed (letters, digits, _ . -)");
  // The word itself is written to the profile later; the number looked up from it serves to
  // validate it and to choose the media default.
  const std::string kindText = opt("--kind").value_or("fileformat");
  const auto kind = wordValue(kKinds, kindText);
  if (!kind) return usage("--kind is fileformat or storage, not \"" + kindText + "\"");
  const std::string mediaText =
      opt("--media").value_or(*kind == 1 ? "none" : "audio");
  if (!wordValue(kMedia, mediaText)) return usage("--media is audio or none, not \"" + mediaText + "\"");
  const std::string ext = opt("--ext").value_or("");
  // An empty extension passes and is stored as an empty value. The dot is not part of it: "pcm" is
  // accepted, ".pcm" is refused.
  if (ext.size() > 4 || !std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return usage("--ext is up to 4 letters or digits");

  Profile p(base / kIoProcFile);
  if (!p.ok()) return failed("cannot open " + (base / kIoProcFile).string());
  const std::string app = std::string(kProcAppPrefix) + fourccText(*fcc);
  // An entry registered before keeps its number, so replacing it does not move it in the listing.
  std::string order = p.query(app, kKeyOrder);
  if (order.empty()) {
    // A new entry goes after the highest number in use: with 1, 2 and 5 present it gets 6, and the
    // first one of all gets 1. Gaps are not filled, but removing 5 makes the next one 3. An order
    // that is missing or not a number counts as 0 here.
    long last = 0;
    for (const std::string& other : procApps(p))
      last = std::max(last, std::strtol(p.query(other, kKeyOrder).c_str(), nullptr, 10));
    order = std::to_string(last + 1);
  }
  // The chain stops at the first write that fails, and nothing here takes back the earlier ones.
  // Running the command again writes all the keys anew.
  const bool written = p.write(app, kKeyModule, *module) && p.write(app, kKeyEntry, *entry) &&
                       p.write(app, kKeyKind, kindText) && p.write(app, kKeyMedia, mediaText) &&
                       p.write(app, kKeyExt, ext) && p.write(app, kKeyOrder, order);
  if (!written) return failed("cannot write " + (base / kIoProcFile).string());
  std::printf("registered I/O procedure \"%s\": %s %s, %s, %s, .%s\n", fourccText(*fcc).c_str(),
              module->c_str(), entry->c_str(), kindText.c_str(), mediaText.c_str(), ext.c_str());
  HMODULE hmod = NULLHANDLE;
  char failedName[260] = {};
  // Only a probe: the entry is already written, so a module that does not load yields a note on
  // stderr and the command still succeeds. This lets an entry be registered before its module is
  // installed.
  if (DosLoadModule(failedName, sizeof failedName, module->c_str(), &hmod) != NO_ERROR)
    std::fprintf(stderr, "mmregister: note: module %s is not on the module path now; the file "
                         "services leave the entry out until it is\n", module->c_str());
  return kOk;
}

int ioprocRemove(const std::filesystem::path& base, const Args& a) {
  if (a.words.size() != 3) return usage("ioproc remove takes one FOURCC");
  const auto fcc = parseFourcc(a.words[2]);
  if (!fcc) return usage("\"" + a.words[2] + "\" is not a four-character code");
  // main has already made the directory, but the profile in it may not exist yet; that means
  // nothing is registered, not that opening failed.
  if (!std::filesystem::exists(base / kIoProcFile)) return failed("no I/O procedure is registered");
  Profile p(base / kIoProcFile);
  const std::string app = std::string(kProcAppPrefix) + fourccText(*fcc);
  if (!p.ok()) return failed("cannot open " + (base / kIoProcFile).string());
  // Any key at all makes the entry count as present, so one that lost its module name can still be
  // removed.
  if (p.query(app, kKeyModule).empty() && p.list(app.c_str()).empty())
    return failed("no I/O procedure \"" + fourccText(*fcc) + "\" is registered");
  // A null key deletes the whole application with all its keys, where pageRemove passes a key and
  // a null value to delete just that one.
  if (PrfWriteProfileString(p.get(), app.c_str(), nullptr, nullptr) != TRUE)
    return failed("cannot write " + (base / kIoProcFile).string());
  std::printf("removed I/O procedure \"%s\"\n", fourccText(*fcc).c_str());
  return kOk;
}

int pageAdd(const std::filesystem::path& base, const Args& a) {
  if (a.words.size() != 3) return usage("page add takes one KEY");
  const std::string& key = a.words[2];
  const auto it = a.options.find("--entry");
  if (!plainName(key)) return usage("KEY is a module name (letters, digits, _ . -)");
  if (it == a.options.end() || !plainName(it->second)) return usage("--entry NAME is needed");
  Profile p(base / kMultimediaFile);
  if (!p.ok()) return failed("cannot open " + (base / kMultimediaFile).string());
  // The key is repeated inside the value: KEY "SETUP" with --entry PROC is stored as SETUP =
  // "SETUP,PROC". Adding the same key again overwrites it.
  const std::string value = key + "," + it->second;
  if (!p.write(std::string(kSetupPageApp), key, value))
    return failed("cannot write " + (base / kMultimediaFile).string());
  std::printf("registered setup page %s: %s\n", key.c_str(), value.c_str());
  return kOk;
}

int pageRemove(const std::filesystem::path& base, const Args& a) {
  if (a.words.size() != 3) return usage("page remove takes one KEY");
  const std::string& key = a.words[2];
  if (!std::filesystem::exists(base / kMultimediaFile)) return failed("no setup page is registered");
  Profile p(base / kMultimediaFile);
  if (!p.ok()) return failed("cannot open " + (base / kMultimediaFile).string());
  // A key with an empty value is reported as not registered, since query() returns "" for both.
  if (p.query(std::string(kSetupPageApp), key).empty())
    return failed("no setup page " + key + " is registered");
  if (PrfWriteProfileString(p.get(), std::string(kSetupPageApp).c_str(), key.c_str(), nullptr) != TRUE)
    return failed("cannot write " + (base / kMultimediaFile).string());
  std::printf("removed setup page %s\n", key.c_str());
  return kOk;
}

// Reads only, and main does not create the base for it, so either profile may be absent; each is
// tested for before it is opened, and an absent one lists as empty.
int list(const std::filesystem::path& base) {
  std::printf("multimedia base: %s\n", base.c_str());
  std::printf("I/O procedures (%s):\n", std::string(kIoProcFile).c_str());
  struct Row {
    long order;
    std::string fourcc, module, entry, kind, media, ext;
  };
  std::vector<Row> rows;
  if (std::filesystem::exists(base / kIoProcFile)) {
    Profile p(base / kIoProcFile);
    if (!p.ok()) return failed("cannot open " + (base / kIoProcFile).string());
    for (const std::string& app : procApps(p))
      rows.push_back({std::strtol(p.query(app, kKeyOrder).c_str(), nullptr, 10),
                      app.substr(kProcAppPrefix.size()), p.query(app, kKeyModule), p.query(app, kKeyEntry),
                      p.query(app, kKeyKind), p.query(app, kKeyMedia), p.query(app, kKeyExt)});
  }
  // Entries with equal numbers, such as several without an order that all read as 0, stay in the
  // sequence the profile gave them.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.order < y.order; });
  if (rows.empty()) std::printf("  (none registered; the built-in procedures are always there)\n");
  for (const Row& r : rows)
    std::printf("  %-4s  %-10s  %-5s  %-4s  %s %s\n", r.fourcc.c_str(), r.kind.c_str(), r.media.c_str(),
                r.ext.c_str(), r.module.c_str(), r.entry.c_str());
  std::printf("Setup pages (%s, %s):\n", std::string(kMultimediaFile).c_str(), std::string(kSetupPageApp).c_str());
  std::vector<std::string> keys;
  // Declared outside the block because the profile must stay open for the value lookups in the
  // last loop. Keys are filled only from an opened profile, so that loop never reaches an empty
  // optional.
  std::optional<Profile> pages;
  if (std::filesystem::exists(base / kMultimediaFile)) {
    pages.emplace(base / kMultimediaFile);
    if (pages->ok()) keys = pages->list(std::string(kSetupPageApp).c_str());
  }
  if (keys.empty()) std::printf("  (none registered)\n");
  for (const std::string& k : keys)
    std::printf("  %s  %s\n", k.c_str(), pages->query(std::string(kSetupPageApp), k).c_str());
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) return usage("no command given");
  // Looked for before parsing and anywhere on the line, so help wins over any other mistake; as a
  // requested result it goes to stdout with exit code 0.
  if (std::find(words.begin(), words.end(), "--help") != words.end() ||
      std::find(words.begin(), words.end(), "-h") != words.end()) {
    std::fwrite(kUsageText.data(), 1, kUsageText.size(), stdout);
    return kOk;
  }
  std::string why;
  const auto args = parse(words, &why);
  if (!args) return usage(why);
  const Args& a = *args;
  const auto given = a.options.find("--mmbase");
  // Without a base named, registrations go into the user's own base, never into the system
  // base the programs may be reading: that one is the package's to change.
  const char* fromEnv = std::getenv("MMBASE");
  // An empty MMBASE counts as unset and falls through to the user's base. An empty --mmbase value
  // counts as given, so it does not fall back and ends at the check below.
  const std::filesystem::path base = given != a.options.end()         ? given->second
                                     : fromEnv != nullptr && *fromEnv ? std::string(fromEnv)
                                                                      : userMmbaseDirectory();
  if (base.empty()) return failed("no multimedia base: give --mmbase DIR or set MMBASE");
  const std::vector<std::string>& w = a.words;
  // Everything but a plain "list" counts as writing, so looking at a base does not create it. For
  // the rest, a directory that already exists is no error.
  const bool writes = !(w.size() == 1 && w[0] == "list");
  if (writes) {
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    if (ec) return failed("cannot create " + base.string() + ": " + ec.message());
  }
  // Two words are enough to choose a handler; the handler checks for the third, so "ioproc add"
  // alone gets a message about the FOURCC instead of "unknown command".
  if (w.size() >= 2 && w[0] == "ioproc" && w[1] == "add") return ioprocAdd(base, a);
  if (w.size() >= 2 && w[0] == "ioproc" && w[1] == "remove") return ioprocRemove(base, a);
  if (w.size() >= 2 && w[0] == "page" && w[1] == "add") return pageAdd(base, a);
  if (w.size() >= 2 && w[0] == "page" && w[1] == "remove") return pageRemove(base, a);
  if (w.size() == 1 && w[0] == "list") return list(base);
  return usage("unknown command \"" + w[0] + (w.size() > 1 ? " " + w[1] : "") + "\"");
}
