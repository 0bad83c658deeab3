// telva's side of the layout guess (the guess itself is shared/layoutguess.h, which the analyzer
// uses too): which guessed layouts telva reads today and the options that read them, the words
// for "no layout fits", and convert's --guess.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "shared/layoutguess.h"

namespace telva {

struct Guess {
  layoutguess::Result result;
};

// The options that read the layout ("-b 16 -e signed -B -c 2"), as telva's format options take
// them; only for a layout telvaReads.
std::string telvaOptions(const layoutguess::Layout& layout);

// "no layout fits (random bytes)": the line for a file that holds none.
std::string noLayoutText(const layoutguess::Result& result);

// Whether the PCM procedure reads the layout, through the translations telva sets for a given
// format (the same rule as -b -e -B given by hand). In commands/guess.cpp: it asks
// files/samplelayout.cpp.
bool telvaReads(const layoutguess::Layout& layout);

// The guess of a file, read through the storage procedure: a bounded sample spread over it.
std::optional<Guess> guessFile(const std::string& path, std::string& error);

// convert's --guess: the arguments with --guess replaced by the first answer's options before
// IN (-t raw, the layout, the estimated rate; a -r of the caller's own still wins). Without
// --guess, the arguments as they are. Nothing when IN holds no layout telva reads: the line
// is reported and `done` says the exit.
std::optional<std::vector<std::string>> withGuessedInput(std::span<const std::string> args,
                                                         std::span<const OptionSpec> own,
                                                         Exit& done);

}  // namespace telva
