/*
 * Reports a job's progress in thousandths, as lines to a descriptor or as a bar redrawn in place
 * on stderr. Whether to show anything is settled in the constructor, so sendProgressTo has to run
 * before the ProgressBar is made.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/cli.h"

namespace telva {

namespace {
int progressFd = -1;
}  // namespace

void sendProgressTo(int fd) { progressFd = fd; }

ProgressBar::ProgressBar(std::string label, std::uint64_t total)
    : label_(std::move(label)),
      total_(total),
      shown_(progressFd >= 0 || (::isatty(STDERR_FILENO) == 1 && !quiet())) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::uint64_t done) {
  if (!shown_) return;
  // A total of 0 counts as complete, which avoids a division by zero; 1 of 3 MiB gives 333.
  const int permille = total_ == 0 ? 1000 : static_cast<int>(done * 1000 / total_);
  if (permille == lastPermille_) return;  // redraw only on a visible change
  lastPermille_ = permille;
  if (progressFd >= 0) {
    const std::string line = std::to_string(permille) + "\n";
    // A full pipe drops a step rather than holding the conversion up.
    [[maybe_unused]] const auto ignored = ::write(progressFd, line.data(), line.size());
    return;
  }
  constexpr int kWidth = 30;
  const int filled = permille * kWidth / 1000;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '-');
  std::fprintf(stderr, "\r%s [%s] %3d%%  %.1f of %.1f MiB", label_.c_str(), bar.c_str(),
               permille / 10, static_cast<double>(done) / (1 << 20),
               static_cast<double>(total_) / (1 << 20));
  std::fflush(stderr);
}

void ProgressBar::finish() {
  // -1 means nothing is drawn, so the destructor's call after an explicit finish() does nothing.
  if (!shown_ || lastPermille_ < 0) return;
  if (progressFd >= 0) {
    lastPermille_ = -1;
    return;
  }
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lastPermille_ = -1;
}

}  // namespace telva
