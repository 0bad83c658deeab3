// A job that replaces FOLDER/NAME by a staged file of 1 MiB and is killed (SIGKILL, so nothing of
// its own runs) at the point POINT names: "staged" (nothing written), "mid-write", "written"
// (closed, not renamed), "renamed" (renamed, its folder not yet removed), "nested" (half written
// by a writer that staged once more inside the private folder). Any other point commits.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os2/staging.h"

namespace {

bool writeBytes(const std::string& path, std::size_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const std::string block(4096, 'N');
  for (std::size_t done = 0; done < bytes; done += block.size())
    std::fwrite(block.data(), 1, block.size(), f);
  return std::fclose(f) == 0;
}

[[noreturn]] void die() {
  ::raise(SIGKILL);
  ::_exit(99);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string folder = argv[1], name = argv[2], point = argv[3];
  constexpr std::size_t kBytes = 1u << 20;
  std::string error;
  auto staged = os2::StagedFile::create(folder, name + ".partial", name, error);
  if (!staged) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (point == "staged") die();
  if (point == "nested") {
    auto inner =
        os2::StagedFile::create(staged->directory(), name + ".partial", name + ".partial", error);
    if (!inner || !writeBytes(inner->path(), kBytes / 2)) return 1;
    die();
  }
  if (!writeBytes(staged->path(), point == "mid-write" ? kBytes / 2 : kBytes)) return 1;
  if (point == "mid-write" || point == "written") die();
  if (point == "renamed") {
    if (::rename(staged->path().c_str(), (folder + "/" + name).c_str()) != 0) return 1;
    die();
  }
  return staged->commit(error) ? 0 : 1;
}
