// The Multimedia Setup window: a frame holding the waveform-audio device's settings notebook.
// Its own device page comes first; then every registered page library is loaded by name and
// its entry inserts its pages after it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mmsetup/setup_page.h"
#include "os2/types.h"

namespace mmsetup {

// The profile key of the window's position (user profile).
inline constexpr const char* kPositionApp = "MMSETUP";
inline constexpr const char* kPositionKey = "WINDOWPOS";

struct Options {
  bool japanese = false;
  std::filesystem::path mmbase;  // the multimedia base that holds MMPM.INI
};

// One line for each registration that is skipped.
using Warn = std::function<void(const std::string&)>;

class SetupWindow {
 public:
  // Loads the frame (hidden) and fills the notebook. Null when the frame cannot be made
  // (no window thread, say).
  static std::unique_ptr<SetupWindow> open(const Options& options, const Warn& warn);
  struct Key {
    explicit Key() = default;
  };
  explicit SetupWindow(Key) {}
  // Destroys the frame with the notebook and its pages; a page saves what it holds as it goes.
  ~SetupWindow();
  SetupWindow(const SetupWindow&) = delete;
  SetupWindow& operator=(const SetupWindow&) = delete;

  HWND frame() const { return frame_; }
  HWND notebook() const { return host_.hwndNotebook; }
  HWND devicePage() const { return devicePage_; }
  ULONG librariesRegistered() const { return registered_; }
  ULONG librariesLoaded() const { return loaded_; }

  // Puts the frame where it was last closed, shows it and names it in the task list.
  void show();

 private:
  void loadPageLibraries(const Options& options, const Warn& warn);

  HWND frame_ = NULLHANDLE;
  HWND devicePage_ = NULLHANDLE;
  SetupHostRecord host_{kWaveAudioDeviceType, NULLHANDLE};  // outlives the pages
  ULONG registered_ = 0;
  ULONG loaded_ = 0;
  bool japanese_ = false;
};

// The tab texts of a notebook's pages in order.
std::vector<std::string> tabTexts(HWND notebook);

// Dispatches the thread's messages until WM_QUIT (posted when the frame is closed), calling
// afterEach, where given, after every message.
void runMessageLoop(HAB hab, const std::function<void()>& afterEach = {});

// The id of the notebook's top page, 0 while it has none.
ULONG topPage(HWND notebook);

}  // namespace mmsetup
