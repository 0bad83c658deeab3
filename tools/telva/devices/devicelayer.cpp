#include "devices/devicelayer.h"

#include <strings.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <type_traits>

#include "cli/interrupt.h"
#include "cli/progress.h"
#include "mci/mci.h"
#include "os2/dos.h"

namespace telva {

namespace {

// The device layer and the sound libraries under it (tens of shared libraries) are loaded when
// a command first needs the device, not when telva starts: info, convert, guess and settings
// never do, and loading them was most of their start-up.
struct DeviceLayer {
  decltype(&mciSendString) send = nullptr;
  decltype(&mciGetErrorString) errorString = nullptr;
  decltype(&mciQuerySysValue) sysValue = nullptr;
  decltype(&mciTellBackendChoice) tellChoice = nullptr;
  bool ok() const {
    return send != nullptr && errorString != nullptr && sysValue != nullptr &&
           tellChoice != nullptr;
  }
};

const DeviceLayer& layer() {
  static const DeviceLayer loaded = [] {
    DeviceLayer l;
    HMODULE module = NULLHANDLE;
    char failed[CCHMAXPATH] = {};
    if (DosLoadModule(failed, sizeof failed, "MCI", &module) != NO_ERROR) return l;
    const auto entry = [module](const char* name, auto& fn) {
      void* p = nullptr;
      if (DosQueryProcAddr(module, 0, name, &p) == NO_ERROR)
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
    };
    entry("mciSendString", l.send);
    entry("mciGetErrorString", l.errorString);
    entry("mciQuerySysValue", l.sysValue);
    entry("mciTellBackendChoice", l.tellChoice);
    return l;
  }();
  return loaded;
}

// What a command answers when the device layer is not installed with telva.
constexpr unsigned kNoDeviceLayer = MCIERR_HARDWARE;
constexpr std::string_view kNoDeviceLayerText = "the device layer (libmci.so) cannot be loaded";

// The handle telva's notices are addressed to: no window of the window system, which telva does
// not load, so no poster but ours is ever registered in this process.
constexpr HWND kNoticeWindow = 0x7E1A;
std::atomic<bool> g_noticeArrived{false};
std::atomic<unsigned> g_noticeCode{0};

bool takeNotice(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
  if (hwnd != kNoticeWindow || msg != MM_MCINOTIFY) return false;
  g_noticeCode = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(mp1) & 0xFFFF);
  g_noticeArrived = true;
  return true;
}

}  // namespace

void tellBackendChoice(bool on) {
  if (layer().ok()) layer().tellChoice(on ? TRUE : FALSE);
}

std::string deviceErrorText(unsigned error) {
  if (!layer().ok()) return std::string(kNoDeviceLayerText);
  std::array<char, 256> words{};
  layer().errorString(error, words.data(), static_cast<USHORT>(words.size()));
  std::string text = words.data();
  // The device's sentences end in a full stop; in telva's lines they stand inside a sentence.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() ? "device error " + std::to_string(error) : text;
}

DeviceReply sendCommand(const std::string& command, unsigned long callback) {
  DeviceReply r;
  if (!layer().ok()) {
    r.error = kNoDeviceLayer;
    r.text = kNoDeviceLayerText;
    return r;
  }
  std::array<char, 300> reply{};
  const ULONG rc =
      layer().send(command.c_str(), reply.data(), reply.size(), static_cast<HWND>(callback), 0);
  r.error = mci::errorCode(rc);
  r.text = r.ok() ? std::string(reply.data()) : deviceErrorText(r.error);
  return r;
}

CompletionNotice::CompletionNotice() {
  g_noticeArrived = false;
  os2::setWindowPoster(takeNotice);
}

CompletionNotice::~CompletionNotice() { os2::setWindowPoster(nullptr); }

unsigned long CompletionNotice::callback() const { return kNoticeWindow; }

std::optional<unsigned> CompletionNotice::code(unsigned waitMs) const {
  // The run's mode turns to stopped just before its notice is posted.
  for (unsigned waited = 0; !g_noticeArrived && waited < waitMs; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!g_noticeArrived) return std::nullopt;
  return g_noticeCode.load();
}

bool queryWorkPath(char* dir) {
  return layer().ok() && layer().sysValue(MSV_WORKPATH, dir) != FALSE;
}

std::optional<std::string> quotedName(std::string_view name) {
  if (name.find('"') != std::string_view::npos) return std::nullopt;
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  return quoted;
}

DeviceSession::~DeviceSession() { close(); }

void DeviceSession::close() {
  if (!open_) return;
  open_ = false;
  sendCommand("STOP " + std::string(kAlias) + " WAIT");
  sendCommand("CLOSE " + std::string(kAlias) + " WAIT");
}

WaitEnd waitUntilStopped(const std::string& label, unsigned long total, std::string& error) {
  const std::string alias(kAlias);
  ProgressBar progress(label, total);
  for (;;) {
    if (interrupted()) return WaitEnd::Interrupted;
    const DeviceReply mode = sendCommand("STATUS " + alias + " MODE WAIT");
    if (!mode.ok()) {
      error = mode.text;
      return WaitEnd::DeviceError;
    }
    if (strcasecmp(mode.text.c_str(), "STOPPED") == 0) break;
    const DeviceReply pos = sendCommand("STATUS " + alias + " POSITION WAIT");
    if (pos.ok()) progress.update(std::strtoul(pos.text.c_str(), nullptr, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  progress.update(total);
  progress.finish();
  return WaitEnd::Stopped;
}

}  // namespace telva
