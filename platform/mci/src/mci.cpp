// The string command interface: the table of open devices and what each command does to them.
#include "mci/mci.h"

#include "backend.h"
#include "command.h"
#include "element.h"
#include "os2/dos.h"
#include "os2/handles.h"
#include "os2/trace.h"
#include "session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace mci {
namespace {

constexpr std::uint64_t kMaxElementBytes = 0xFFFFFFFFu;  // what a WAVE file can hold

// One open device. While session is set, the session knows the current place and position may be
// out of date; reap() and halt() copy it back before they let the session go. position counts
// bytes of the element, whatever timeFormat says.
struct Device {
  USHORT id = 0;
  std::string alias;
  std::string mixerAlias;
  std::shared_ptr<Element> element;
  AudioFormat format;
  TimeFormat timeFormat = TimeFormat::Bytes;
  int formatTag = 0;  // index into kFormatTags
  std::uint64_t position = 0;
  bool shareable = false;
  std::shared_ptr<Mixer> mixer = std::make_shared<Mixer>();
  std::shared_ptr<Session> session;

  // A run that has finished but is not yet reaped does not count as busy.
  bool busy() const { return session && !session->finished(); }

  // A run that ended by itself leaves its position behind and its stream closed.
  void reap() {
    if (session && session->finished()) {
      position = session->position();
      session->halt(MCI_NOTIFY_SUCCESSFUL);
      session.reset();
    }
  }

  // Does nothing without a session, so callers need not check. It overwrites position with the
  // place where the run stopped; a caller that wants another position must set it afterwards, as
  // executeSeek does.
  void halt(USHORT code) {
    if (!session) return;
    session->halt(code);
    position = session->position();
    session.reset();
  }

  // Cuts back to a whole frame: in 16-bit stereo a frame is 4 bytes, so 10 becomes 8. The format
  // must give a frame of at least one byte.
  std::uint64_t alignDown(std::uint64_t bytes) const {
    return bytes / format.frameBytes() * format.frameBytes();
  }
  std::uint64_t toBytes(ULONG value) const {
    // Any time format but Bytes is taken as milliseconds: in 16-bit stereo at 44100 Hz, 1500 gives
    // 1500 * 176400 / 1000 = 264600 bytes. The value is widened before the multiplication, which
    // in 32 bits would overflow after about 24 seconds.
    const std::uint64_t b = timeFormat == TimeFormat::Bytes
                                ? value
                                : static_cast<std::uint64_t>(value) * format.bytesPerSec() / 1000;
    return alignDown(b);
  }
  ULONG fromBytes(std::uint64_t bytes) const {
    // The reverse of toBytes: 264600 bytes give 1500 again. A result beyond 32 bits is held at
    // 0xFFFFFFFF instead of wrapping.
    const std::uint64_t v = timeFormat == TimeFormat::Bytes ? bytes : bytes * 1000 / format.bytesPerSec();
    return static_cast<ULONG>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
  }
  std::uint64_t currentPosition() const { return session ? session->position() : position; }
};

// Ignores case. The sizes are compared first because std::equal is given no end for b, and the
// casts are there because toupper is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The open devices. Every command runs under m from start to end, so the table itself takes
// no lock of its own. Ids are 16 bits: they wrap after the last, stepping over open devices,
// so a long session never runs out of them.
class Registry {
 public:
  ~Registry() {
    std::lock_guard lock(m);
    for (const auto& [id, d] : devices.entries())
      if (d->session) d->session->drop();
  }

  // Looks a device up by its alias or its mixer's alias, and isMixer tells which one matched. The
  // raw pointer does not keep the device alive: use it only while holding m, and not after
  // erase().
  Device* find(std::string_view name, bool& isMixer) {
    bool mixer = false;
    const auto d = devices.findIf([&](const Device& device) {
      const bool byAlias = sameName(device.alias, name);
      mixer = !byAlias && sameName(device.mixerAlias, name);
      return byAlias || mixer;
    });
    isMixer = mixer;
    return d.get();
  }
  Device* byId(USHORT id) { return devices.find(id).get(); }
  bool taken(std::string_view name) {
    bool mixer = false;
    return find(name, mixer) != nullptr;
  }
  // The new device's id, 0 when every id is in use.
  USHORT add(std::shared_ptr<Device> d) {
    return devices.add(std::move(d), [](Device& device, USHORT id) { device.id = id; });
  }
  void erase(Device* d) { devices.remove(d->id); }

  // Public because mciSendString locks it around a whole command and waitFor releases it in the
  // middle of one.
  std::mutex m;

 private:
  // Ids start at 1, which leaves 0 free to mean that add() failed or that no device is known.
  os2::HandleTable<USHORT, Device, os2::NoLock> devices{1, USHRT_MAX, os2::HandleReuse::AfterWrap};
};

Registry& registry() {
  // The back end is made first so that it is destroyed after the devices that use it.
  backend();
  static Registry r;
  return r;
}

// What a command hands back. device is filled in as soon as the device is known, so that a later
// error still carries its id.
struct Outcome {
  ULONG rc = 0;
  USHORT device = 0;
  std::string reply;
};

// Waits, without the lock, until a run ends; a kill unwinds from the sleep and leaves the run
// going. The platform's sleep is killable at once; its step is long enough that a wait of
// minutes costs next to nothing, and short beside the back end's own period.
ULONG waitFor(std::unique_lock<std::mutex>& lock, Registry& reg, USHORT id,
              std::shared_ptr<Session> s) {
  constexpr ULONG kWaitStepMs = 20;
  lock.unlock();
  while (!s->finished() && !s->halted()) DosSleep(kWaitStepMs);
  // This stands before the relock, so a kill taken here does not unwind with the mutex held.
  os2::killPoint();
  lock.lock();
  // While the lock was free, another thread may have closed the device, reused its id or started a
  // newer run on it. So the device is looked up afresh and reaped only if it still has this
  // session; s itself stays alive through the caller's shared pointer.
  if (Device* d = reg.byId(id); d && d->session == s) d->reap();
  return s->failure();
}

ULONG applySet(Device& d, bool onMixer, const std::vector<SetItem>& items) {
  // Everything is checked before anything changes.
  for (const auto& it : items) {
    // Mixer items are accepted under either name and during a run.
    if (isMixerItem(it.kind)) continue;
    if (onMixer) return MCIERR_UNSUPPORTED_FUNCTION;
    // The time format only changes how positions are converted, so it may be set during a run; the
    // sample format may not.
    if (it.kind != SetKind::TimeFormat && d.busy()) return MCIERR_DEVICE_BUSY;
    if (it.kind == SetKind::FormatTag && !kFormatTags[static_cast<std::size_t>(it.value)].records)
      return MCIERR_UNSUPPORTED_FORMAT;
  }
  Mixer& m = *d.mixer;
  for (const auto& it : items) {
    const auto v = static_cast<ULONG>(it.value);
    // The reference is bound for every item, even those that do not use it, so a negative
    // connector is raised to 0 to keep the index from becoming huge.
    auto& conn = m.connectors[static_cast<std::size_t>(std::max(it.connector, 0))];
    switch (it.kind) {
      case SetKind::TimeFormat: d.timeFormat = static_cast<TimeFormat>(it.value); break;
      case SetKind::BitsPerSample: d.format.bitsPerSample = v; break;
      case SetKind::Channels: d.format.channels = v; break;
      case SetKind::SamplesPerSec: d.format.samplesPerSec = v; break;
      case SetKind::FormatTag: d.formatTag = it.value; break;
      case SetKind::AudioLeft: m.left = it.value != 0; break;
      case SetKind::AudioRight: m.right = it.value != 0; break;
      case SetKind::AudioAll: m.left = m.right = it.value != 0; break;
      case SetKind::Volume: m.volume = it.value; break;
      case SetKind::Gain: m.gain = it.value; break;
      case SetKind::Monitor: m.monitor = it.value != 0; break;
      case SetKind::ConnectorMute: conn.muted = true; break;
      case SetKind::ConnectorUnmute: conn.muted = false; break;
      case SetKind::ConnectorBalance: conn.balance = it.value; break;
      case SetKind::ConnectorGain: conn.gain = it.value; break;
      case SetKind::ConnectorVolume: conn.volume = it.value; break;
    }
  }
  // A new format may leave the position inside a frame.
  d.position = std::min(d.alignDown(d.position), d.alignDown(d.element->length()));
  return 0;
}

// What a verb's execution works with: the command, and for every verb but OPEN the device it
// names (the mixer's alias names the device too).
struct Run {
  // Carried along for executeRun, which passes it to waitFor to be released during the wait.
  std::unique_lock<std::mutex>& lock;
  Registry& reg;
  const Command& c;
  HWND hwnd;
  USHORT user;
  Outcome& out;
  Device* d = nullptr;
  bool onMixer = false;
};

ULONG executeOpen(Run& r) {
  const OpenArgs& a = r.c;
  Registry& reg = r.reg;
  // Without an alias the device goes by the name it was opened with, so opening the same file
  // twice needs an alias for the second.
  const std::string alias = a.alias.empty() ? r.c.device.text : a.alias;
  if (reg.taken(alias)) return MCIERR_DUPLICATE_ALIAS;
  auto d = std::make_shared<Device>();
  if (a.openNew) {
    d->element = std::make_shared<TempElement>(AudioFormat{});
  } else {
    std::unique_ptr<Element> e;
    if (ULONG rc = FileElement::open(r.c.device.text, e)) return rc;
    d->element = std::move(e);
  }
  d->format = d->element->format();
  d->alias = alias;
  d->shareable = a.shareable;
  if (reg.add(d) == 0) return MCIERR_OUT_OF_MEMORY;
  // The device must be in the table by now, as its id gives the first name to try. Device 3 gets
  // ampmix3, or ampmix4 if another device already answers to ampmix3.
  for (unsigned n = d->id;; ++n) {
    std::string name = "ampmix" + std::to_string(n);
    if (!reg.taken(name) && !sameName(name, alias)) {
      d->mixerAlias = std::move(name);
      break;
    }
  }
  r.out.device = d->id;
  return 0;
}

// The run is halted while the device still exists; erase() then leaves r.d dangling. A notice for
// CLOSE itself uses the id that execute() saved in the outcome.
ULONG executeClose(Run& r) {
  r.d->halt(MCI_NOTIFY_ABORTED);
  r.reg.erase(r.d);
  return 0;
}

ULONG executeStop(Run& r) {
  r.d->halt(MCI_NOTIFY_ABORTED);
  return 0;
}

ULONG executeSeek(Run& r) {
  const RangeArgs& a = r.c;
  Device* d = r.d;
  const std::uint64_t length = d->alignDown(d->element->length());
  // Any target other than Start or End reads a.to, so the command must carry it.
  std::uint64_t target = a.seek == SeekTarget::Start ? 0
                         : a.seek == SeekTarget::End ? length
                                                     : d->toBytes(*a.to);
  // Checked before the halt, so a seek out of range leaves a current run going.
  if (target > length) return MCIERR_OUTOFRANGE;
  d->halt(MCI_NOTIFY_ABORTED);
  d->position = target;
  return 0;
}

// Shared by PLAY and RECORD. All checks come before the old run is superseded, so a refused
// command does not disturb it. The new session is attached to the device only once its stream has
// started.
ULONG executeRun(Run& r, bool play) {
  const RangeArgs& a = r.c;
  Device* d = r.d;
  if (!play && (!d->element->writable() || a.insert)) return MCIERR_UNSUPPORTED_FUNCTION;
  const std::uint64_t length = d->alignDown(d->element->length());
  // Without FROM the run begins at the current place, read from the old session while that is
  // still attached.
  const std::uint64_t from = a.from ? d->toBytes(*a.from) : d->alignDown(d->currentPosition());
  // A recording without TO may grow to the largest whole frame that fits: 4294967292 bytes with
  // 4-byte frames.
  const std::uint64_t to = a.to ? d->toBytes(*a.to) : play ? length : d->alignDown(kMaxElementBytes);
  // A recording may start right at the end of the element but not beyond it, so it leaves no gap.
  // Only playback is bound by the present length at its far end.
  if (from > length || to < from || (play && to > length) || to > kMaxElementBytes)
    return MCIERR_OUTOFRANGE;
  d->halt(MCI_NOTIFY_SUPERSEDED);
  auto s = std::make_shared<Session>(play ? Session::Kind::Play : Session::Kind::Record,
                                     d->element, d->format, from, to, d->mixer, d->id);
  // The notice is registered before the start, so that even a run that ends at once finds it in
  // place.
  if (r.c.notify) s->owe(r.hwnd, r.user);
  if (ULONG rc = s->start(backend())) {
    // The device has no session at this point and keeps the position that the superseded run left.
    s->halt(MCI_NOTIFY_ABORTED);
    return rc;
  }
  d->position = from;
  d->session = s;
  // waitFor gives up the lock, so d may be gone when it returns and must not be used after this
  // call.
  return r.c.wait ? waitFor(r.lock, r.reg, d->id, s) : 0;
}

ULONG executePlay(Run& r) { return executeRun(r, true); }
ULONG executeRecord(Run& r) { return executeRun(r, false); }

ULONG executeSave(Run& r) {
  const FileArgs& a = r.c;
  Device* d = r.d;
  if (d->busy()) return MCIERR_DEVICE_BUSY;
  const std::string name = a.fileName ? *a.fileName : d->element->fileName;
  if (name.empty()) return MCIERR_MISSING_PARAMETER;
  const auto& tag = kFormatTags[static_cast<std::size_t>(d->formatTag)];
  if (ULONG rc = saveAsWave(*d->element, d->format, tag.tag, name)) return rc;
  // A writable element takes on the name, so the next SAVE without a name goes to the same file;
  // other elements keep theirs.
  if (d->element->writable()) d->element->fileName = name;
  return 0;
}

// The new element is made before the old run is halted, so a file that cannot be opened leaves the
// device as it was. LOAD NEW keeps the device's format, while a loaded file brings its own.
ULONG executeLoad(Run& r) {
  const FileArgs& a = r.c;
  Device* d = r.d;
  std::shared_ptr<Element> e;
  if (a.loadNew) {
    e = std::make_shared<TempElement>(d->format);
  } else {
    std::unique_ptr<Element> f;
    if (ULONG rc = FileElement::open(*a.fileName, f)) return rc;
    e = std::move(f);
  }
  d->halt(MCI_NOTIFY_ABORTED);
  d->element = std::move(e);
  d->format = d->element->format();
  d->position = 0;
  return 0;
}

ULONG executeStatus(Run& r) {
  const StatusArgs& a = r.c;
  const Device* d = r.d;
  std::string& reply = r.out.reply;
  switch (a.status) {
    case StatusItem::Mode:
      // busy() implies a session, so the dereferences below it are sound; a finished run reads as
      // stopped.
      reply = !d->busy() ? kModeStopped
              : d->session->kind() == Session::Kind::Play ? kModePlaying
                                                         : kModeRecording;
      break;
    case StatusItem::Position:
      reply = std::to_string(d->fromBytes(d->currentPosition()));
      break;
    case StatusItem::Length:
      // Length and position are both given in the device's time format, the length cut to whole
      // frames first.
      reply = std::to_string(d->fromBytes(d->alignDown(d->element->length())));
      break;
    case StatusItem::Ready:
      reply = "TRUE";
      break;
    case StatusItem::SamplesPerSec:
      reply = std::to_string(d->format.samplesPerSec);
      break;
    case StatusItem::BitsPerSample:
      reply = std::to_string(d->format.bitsPerSample);
      break;
    case StatusItem::Channels:
      reply = std::to_string(d->format.channels);
      break;
  }
  return 0;
}

ULONG executeSet(Run& r) {
  const SetArgs& a = r.c;
  return applySet(*r.d, r.onMixer, a.items);
}

ULONG executeConnector(Run& r) {
  const ConnectorArgs& a = r.c;
  Mixer& m = *r.d->mixer;
  if (a.enable) {
    m.input = a.connector;
  } else if (m.input == a.connector) {
    // -1 stands for no input. Disabling a connector that is not the selected one changes nothing:
    // with input 1, disabling 2 leaves 1.
    m.input = -1;
  }
  return 0;
}

ULONG executeConnection(Run& r) {
  r.out.reply = r.d->mixerAlias;
  return 0;
}

// The execution of each verb, in the order of the verb table.
struct VerbAction {
  Verb verb;
  ULONG (*execute)(Run& r);
};
constexpr std::array kActions{
    VerbAction{Verb::Open, &executeOpen},
    VerbAction{Verb::Close, &executeClose},
    VerbAction{Verb::Stop, &executeStop},
    VerbAction{Verb::Seek, &executeSeek},
    VerbAction{Verb::Play, &executePlay},
    VerbAction{Verb::Record, &executeRecord},
    VerbAction{Verb::Save, &executeSave},
    VerbAction{Verb::Load, &executeLoad},
    VerbAction{Verb::Status, &executeStatus},
    VerbAction{Verb::Set, &executeSet},
    VerbAction{Verb::Connector, &executeConnector},
    VerbAction{Verb::Connection, &executeConnection},
};
// Checks at compile time that kActions follows kVerbs. execute() uses the verb's numeric value as
// an index, so the enumerators must keep that order too. The sizes are compared first so that the
// loop stays inside both tables.
constexpr bool actionsMatchVerbs() {
  if (kActions.size() != kVerbs.size()) return false;
  for (std::size_t i = 0; i < kActions.size(); ++i)
    if (kActions[i].verb != kVerbs[i].verb) return false;
  return true;
}
static_assert(actionsMatchVerbs());

ULONG execute(std::unique_lock<std::mutex>& lock, Registry& reg, const Command& c, HWND hwnd,
              USHORT user, Outcome& out) {
  Run r{lock, reg, c, hwnd, user, out};
  if (c.verb != Verb::Open) {
    r.d = reg.find(c.device.text, r.onMixer);
    if (r.d == nullptr) return MCIERR_INVALID_DEVICE_NAME;
    // Set before the next check, so that its error already carries the device's id.
    out.device = r.d->id;
    if (r.onMixer && c.verb != Verb::Set) return MCIERR_UNSUPPORTED_FUNCTION;
    // Done before the verb runs, so that it sees a finished run as stopped, with its final
    // position.
    r.d->reap();
  }
  return kActions[static_cast<std::size_t>(c.verb)].execute(r);
}

}  // namespace
}  // namespace mci

ULONG mciSendString(PCSZ pszCommandBuf, PSZ pszReturnString, USHORT usReturnLength,
                    HWND hwndCallback, USHORT usUserParm) {
  using namespace mci;
  os2::killPoint();
  // Emptied first, so that a command that fails or has no reply leaves an empty string and not old
  // contents.
  if (pszReturnString != nullptr && usReturnLength > 0) pszReturnString[0] = '\0';
  if (pszCommandBuf == nullptr) {
    OS2_TRACE(Mci, "mciSendString(null) -> %u", MCIERR_MISSING_COMMAND_STRING);
    return MCIERR_MISSING_COMMAND_STRING;
  }

  Outcome out;
  Command c;
  try {
    out.rc = parseCommand(pszCommandBuf, c);
    if (out.rc == 0) {
      // Reached only after a successful parse, so a malformed command does not set up the back
      // end.
      Registry& reg = registry();
      std::unique_lock lock(reg.m);
      out.rc = execute(lock, reg, c, hwndCallback, usUserParm, out);
      // Commands that end when they return give their notice now; runs owe theirs.
      if (out.rc == 0 && c.notify && c.verb != Verb::Play && c.verb != Verb::Record)
        postNotify(hwndCallback, MCI_NOTIFY_SUCCESSFUL, usUserParm, out.device);
    }
  } catch (const std::bad_alloc&) {
    // This handler must precede the next one, because bad_alloc derives from std::exception. The
    // lock was already released by the unwinding.
    out.rc = MCIERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    out.rc = MCIERR_HARDWARE;
  }

  // A caller that gives no buffer does not want the reply.
  if (out.rc == 0 && !out.reply.empty() && pszReturnString != nullptr && usReturnLength > 0) {
    {
      const std::size_t n = std::min<std::size_t>(out.reply.size(), usReturnLength - 1u);
      std::memcpy(pszReturnString, out.reply.data(), n);
      pszReturnString[n] = '\0';
      // The command has been carried out by now; only its reply was cut, so this error does not
      // mean that nothing happened.
      if (n < out.reply.size()) out.rc = MCIERR_REPLY_TOO_LONG;
    }
  }
  // An error carries the device id in its high word: device 3 gives 0x30000 plus the code. Success
  // is plain 0, without the id.
  const ULONG rc = out.rc == 0 ? 0 : (static_cast<ULONG>(out.device) << 16) | (out.rc & 0xFFFF);
  OS2_TRACE(Mci, "mciSendString(\"%s\") -> %u \"%s\"", pszCommandBuf, rc,
            out.rc == 0 ? out.reply.c_str() : "");
  return rc;
}

// If no command has run yet, this call is what chooses and creates the back end.
const char* mci::backendName() { return backend().name(); }
