// The subcommands. Each takes the words after its name and returns the process's exit code.
#pragma once

#include <span>
#include <string>

#include "cli/cli.h"

namespace telva {

Exit runInfo(std::span<const std::string> args);
Exit runConvert(std::span<const std::string> args);
Exit runPlay(std::span<const std::string> args);
Exit runRecord(std::span<const std::string> args);
Exit runSettings(std::span<const std::string> args);
Exit runGuess(std::span<const std::string> args);
Exit runLoop(std::span<const std::string> args);

}  // namespace telva
