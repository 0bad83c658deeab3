// The world an analyzer bench runs in: offscreen windows, the null audio back end, a private
// multimedia base beside the program with the I/O procedure registered, and its work path.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "iop_env.h"

// The world, or null after a message naming the bench.
inline std::unique_ptr<iopenv::World> openBenchWorld(const char* bench) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TELVA_AUDIO", "null", 1);
  const auto bindir = iopenv::programDirectory();
  auto world = std::make_unique<iopenv::World>(bindir, bindir.parent_path() / "lib" / "telva");
  if (!world->registered()) {
    std::fprintf(stderr, "%s: could not register the I/O procedure\n", bench);
    return nullptr;
  }
  std::filesystem::create_directories(world->file("work"));
  setenv("MMWORKPATH", world->file("work").c_str(), 1);
  return world;
}
