// A progress bar on stderr, drawn only when stderr is a terminal: scripts and logs get none.
#pragma once

#include <cstdint>
#include <string>

namespace telva {

class ProgressBar {
 public:
  ProgressBar(std::string label, std::uint64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::uint64_t done);
  // Clears the bar so the next line starts clean.
  void finish();

 private:
  std::string label_;
  std::uint64_t total_;
  bool shown_;
  int lastPermille_ = -1;
};

}  // namespace telva
