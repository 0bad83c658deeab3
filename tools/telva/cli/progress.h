// A progress bar on stderr, drawn only when stderr is a terminal: scripts and logs get none.
#pragma once

#include <cstdint>
#include <string>

namespace telva {

// In a conversion of a batch: progress goes as lines "PERMILLE\n" to this descriptor (which
// never blocks the job), for the parent to draw, instead of a bar on the terminal.
void sendProgressTo(int fd);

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
