// The layout guess over a corpus made here: every layout it knows (20 encodings, 1 to 8
// channels), each in dumps of speech, music, tones, sweeps, quiet noise and near-silence at
// several rates, 0.25 s each; then files that hold no layout. Prints the share of right first
// answers per layout, the overall figures against their targets (MET/MISSED), the rate
// estimate's hit rate, and the time a guess takes.
//   LAYOUTGUESS_BENCH_DUMPS  dumps per layout (12)
//   LAYOUTGUESS_BENCH_THREADS  threads for the corpus (6)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/layoutguess_corpus.h"
#include "shared/layoutguess.h"

using namespace layoutguess;

namespace {

// Measures how often and how fast guessBytes recognises raw audio whose layout is known. The main
// program first lists all jobs, then lets a pool of threads encode and guess them, each result
// going to the slot of its job. Once the threads have been joined, the outcomes are summed by
// layout, by source and overall. Timings of single guesses, inputs that should be refused and one
// long piece of music follow on the main thread, after the pool has ended, so that they do not
// compete with it.
constexpr unsigned kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// The fallback is used only when the variable is unset. Text that is no number gives 0, which the
// caller raises to 1 for the thread count.
unsigned envNumber(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// The defaults are those of a refused dump: with fits false, every hit flag stays false and both
// confidences stay 0. It thus counts as a wrong answer, but never as a confident one, and answer
// holds the stated reason instead of a layout.
struct Outcome {
  Layout truth;
  corpus::Source source;
  unsigned rate;
  bool first = false, top3 = false, rateRight = false, rateTop3 = false, fits = false;
  double confidence = 0;
  double rateConfidence = 0;
  double seconds = 0;
  std::string answer;
};

Outcome run(const Layout& truth, corpus::Source source, unsigned rate, std::uint32_t seed) {
  Outcome o;
  o.truth = truth;
  o.source = source;
  o.rate = rate;
  // Whole frames only: 11025 Hz gives 2756 frames, slightly under 0.25 s.
  const auto frames = static_cast<std::size_t>(rate / 4);
  const auto bytes =
      corpus::encode(corpus::scene(source, rate, frames, truth.channels, seed), truth);
  // The clock starts after the dump has been made, so only the guess is timed.
  const auto t0 = std::chrono::steady_clock::now();
  const Result r = guessBytes(bytes);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  o.fits = r.verdict == Verdict::Raw;
  if (!o.fits) {
    o.answer = r.what;
    return o;
  }
  // A Raw verdict is relied on to bring at least one candidate, whereas the list of rates may be
  // empty and is checked before use.
  o.first = corpus::sameLayout(r.candidates[0].layout, truth);
  o.confidence = r.candidates[0].confidence;
  o.answer = r.candidates[0].layout.describe();
  // The first candidate is looked at again, so a right first answer is also a right one in the top
  // three.
  for (std::size_t i = 0; i < 3 && i < r.candidates.size(); ++i)
    o.top3 = o.top3 || corpus::sameLayout(r.candidates[i].layout, truth);
  // Only the exact rate counts as right; a neighbouring one is a miss.
  o.rateRight = !r.rates.empty() && r.rates[0].rate == rate;
  o.rateConfidence = r.rates.empty() ? 0 : r.rates[0].confidence;
  for (std::size_t i = 0; i < 3 && i < r.rates.size(); ++i)
    o.rateTop3 = o.rateTop3 || r.rates[i].rate == rate;
  return o;
}

const char* verdict(bool met) { return met ? "MET" : "MISSED"; }

}  // namespace

int main() {
  const unsigned perLayout = envNumber("LAYOUTGUESS_BENCH_DUMPS", 12);
  const unsigned threads = std::max(1u, envNumber("LAYOUTGUESS_BENCH_THREADS", 6));
  struct Job {
    Layout truth;
    corpus::Source source;
    unsigned rate;
    std::uint32_t seed;
  };
  std::vector<Job> jobs;
  const auto encodings = corpus::allEncodings();
  std::uint32_t seed = 1;
  // With 20 encodings, 8 channel counts and the default 12 dumps this makes 1920 jobs.
  for (std::size_t e = 0; e < encodings.size(); ++e) {
    for (unsigned channels = 1; channels <= 8; ++channels) {
      for (unsigned i = 0; i < perLayout; ++i) {
        Layout l = encodings[e];
        l.channels = channels;
        const auto source = corpus::kSources[i % std::size(corpus::kSources)];
        // The encoding and channel count shift the start of the rate cycle, so that a source does
        // not meet the same rate in every cell. For the first encoding with one channel, dump 0
        // takes index 1, 11025 Hz, and dump 6 wraps to index 0, 8000 Hz.
        const unsigned rate = kRates[(i + e + channels) % std::size(kRates)];
        // Seeds are given out here, before the threads start, so the corpus does not depend on
        // which thread takes which job. Another number of dumps per layout shifts the seeds of
        // later cells.
        jobs.push_back({l, source, rate, seed++});
      }
    }
  }
  // Sized in advance: each thread writes only the elements whose index it drew, so no lock is
  // needed and the vector must not grow meanwhile.
  std::vector<Outcome> outcomes(jobs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      // The atomic increment hands out each index once. Every thread stops at its first index past
      // the end, so 1920 jobs and 6 threads leave the counter at 1926.
      for (std::size_t i; (i = next++) < jobs.size();)
        outcomes[i] = run(jobs[i].truth, jobs[i].source, jobs[i].rate, jobs[i].seed);
    });
  }
  for (auto& t : pool) t.join();

  std::printf("first answer right, %% of %u dumps per cell (0.25 s; %zu sources, %zu rates)\n",
              perLayout, std::size(corpus::kSources), std::size(kRates));
  std::printf("%-30s", "layout \\ channels");
  for (unsigned c = 1; c <= 8; ++c) std::printf(" %5u", c);
  std::printf("   top3\n");
  std::size_t firstRight = 0, top3Right = 0, confident = 0, confidentWrong = 0, rateRight = 0,
              rateTop3 = 0, rateKnown = 0;
  double rateConfidence = 0;
  double slowest = 0, totalTime = 0;
  std::map<std::string, std::pair<int, int>> bySource;
  for (std::size_t e = 0; e < encodings.size(); ++e) {
    Layout name = encodings[e];
    std::string label = name.describe();
    // Keeps the part of the description before the first comma; without a comma the whole text
    // stays.
    label = label.substr(0, label.find(','));
    std::printf("%-30s", label.c_str());
    std::size_t rowTop3 = 0, rowAll = 0;
    for (unsigned c = 1; c <= 8; ++c) {
      std::size_t right = 0, all = 0;
      for (const auto& o : outcomes) {
        // The truth is rebuilt with one channel so that the encoding is compared by itself; the
        // real channel count is tested separately.
        if (!corpus::sameLayout(Layout{o.truth.encoding, o.truth.bits, o.truth.bigEndian, 1},
                                encodings[e]) ||
            o.truth.channels != c)
          continue;
        ++all;
        right += o.first;
        // Runs across all eight channel counts, so the last column covers 96 dumps by default,
        // where a cell covers 12. In a cell, 11 right answers print as 91.7.
        rowTop3 += o.top3;
        ++rowAll;
      }
      std::printf(" %5.1f",
                  all ? 100.0 * static_cast<double>(right) / static_cast<double>(all) : 0.0);
    }
    std::printf("  %5.1f\n",
                rowAll ? 100.0 * static_cast<double>(rowTop3) / static_cast<double>(rowAll) : 0.0);
  }
  for (const auto& o : outcomes) {
    firstRight += o.first;
    top3Right += o.top3;
    // Collects the answers given with high confidence, to see how often that confidence misleads.
    // Exactly 0.8 does not count.
    if (o.confidence > 0.8) {
      ++confident;
      confidentWrong += !o.first;
    }
    auto& s = bySource[corpus::sourceName(o.source)];
    s.first += o.first;
    s.second += 1;
    // The summed confidence is later printed beside the hit rate, so that the two can be compared.
    // Refused dumps stay in the count and lower both.
    if (o.source == corpus::Source::Speech || o.source == corpus::Source::Music) {
      ++rateKnown;
      rateRight += o.rateRight;
      rateTop3 += o.rateTop3;
      rateConfidence += o.rateConfidence;
    }
    slowest = std::max(slowest, o.seconds);
    totalTime += o.seconds;
  }
  std::printf("\nby source:");
  for (const auto& [name, counts] : bySource)
    std::printf("  %s %.1f%%", name.c_str(), 100.0 * counts.first / counts.second);
  std::printf("\n\nsome wrong answers:\n");
  int shown = 0;
  for (const auto& o : outcomes) {
    // Wrong answers appear in job order, so the first encodings fill the list first.
    // LAYOUTGUESS_BENCH_SHOW changes the limit of 25, and 0 prints none.
    if (o.first || shown >= static_cast<int>(envNumber("LAYOUTGUESS_BENCH_SHOW", 25))) continue;
    ++shown;
    std::printf("  %-40s %-13s %6u Hz -> %s (%.0f%%)\n", o.truth.describe().c_str(),
                corpus::sourceName(o.source), o.rate, o.answer.c_str(), o.confidence * 100);
  }
  // The time of one guess alone (the corpus above ran on several threads at once): the largest
  // dumps, 8 channels at 48000 Hz, one of each encoding, each guessed three times.
  double alone = 0;
  for (const auto& layout : encodings) {
    Layout l = layout;
    l.channels = 8;
    // 12000 frames at 48000 Hz are again 0.25 s. The dump is made once, outside the timed rounds.
    const auto bytes = corpus::encode(corpus::scene(corpus::Source::Music, 48000, 12000, 8, 77), l);
    for (int round = 0; round < 3; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      (void)guessBytes(bytes);
      // Keeps the slowest round of all encodings, not an average, as the target is an upper limit.
      alone = std::max(
          alone, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  const double n = static_cast<double>(outcomes.size());
  const double p1 = 100.0 * static_cast<double>(firstRight) / n;
  const double p3 = 100.0 * static_cast<double>(top3Right) / n;
  // The share is taken of the confident answers, not of all dumps: 9 wrong among 1800 give 0.5 %
  // and meet the target, 18 give 1 % and miss it. Without confident answers it is 0.
  const double pw =
      confident ? 100.0 * static_cast<double>(confidentWrong) / static_cast<double>(confident) : 0;
  std::printf("\n%zu dumps\n", outcomes.size());
  // The verdict uses the unrounded figure, so 96.996 prints as 97.00 and is still MISSED.
  std::printf("first answer right      %6.2f %%  (target >= 97 %%)  %s\n", p1, verdict(p1 >= 97));
  std::printf("right one in the top 3  %6.2f %%  (target >= 99 %%)  %s\n", p3, verdict(p3 >= 99));
  std::printf(
      "confidence > 80 %% wrong %6.2f %% of %zu such answers, %.2f %% of all (target < 1 %%)  %s\n",
      pw, confident, 100.0 * static_cast<double>(confidentWrong) / n, verdict(pw < 1));
  std::printf(
      "rate estimate, speech and music (%zu dumps, 7 rates): first right %.1f %% (stated: %.1f %% "
      "on\n"
      "  average), in the top 3 %.1f %% (no target; tones, sweeps and noise say nothing of the "
      "rate)\n",
      rateKnown,
      rateKnown ? 100.0 * static_cast<double>(rateRight) / static_cast<double>(rateKnown) : 0.0,
      rateKnown ? 100.0 * rateConfidence / static_cast<double>(rateKnown) : 0.0,
      rateKnown ? 100.0 * static_cast<double>(rateTop3) / static_cast<double>(rateKnown) : 0.0);
  // These times include the threads' competition for the processor, so they carry no target.
  std::printf("time per guess, %u at once: mean %.1f ms, slowest %.1f ms\n", threads,
              1000 * totalTime / n, 1000 * slowest);
  std::printf("time per guess alone, largest dumps: slowest %.1f ms (target <= 200 ms)  %s\n",
              1000 * alone, verdict(alone <= 0.2));

  // Files that hold no layout, and files with a header of their own.
  std::mt19937 rng(7);
  std::vector<std::uint8_t> random(1 << 20);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  std::string text;
  // Whole sentences of 62 bytes are added until the limit is passed, which gives 200012 bytes.
  while (text.size() < 200000)
    text += "The quick brown fox jumps over the lazy dog, again and again.\n";
  const std::vector<std::uint8_t> textBytes(text.begin(), text.end());
  struct NotRaw {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const NotRaw notRaw[] = {{"random bytes", random},
                           {"text", textBytes},
                           {"zeros", std::vector<std::uint8_t>(1 << 20, 0)},
                           {"one repeated byte", std::vector<std::uint8_t>(1 << 20, 0x5A)}};
  bool allRefused = true;
  for (const auto& c : notRaw) {
    const Result r = guessBytes(c.bytes);
    // Only NoLayout counts as a refusal; any other verdict makes the overall line MISSED.
    const bool refused = r.verdict == Verdict::NoLayout;
    allRefused = allRefused && refused;
    std::printf("not raw: %-18s -> %s\n", c.name,
                refused ? ("no layout fits (" + r.what + ")").c_str() : "a layout");
  }
  // Size does not matter: a guess reads the same bounded sample of 1 MiB and of 512 MiB.
  std::vector<std::uint8_t> big =
      corpus::encode(corpus::scene(corpus::Source::Music, 44100, 44100 * 60 * 3, 2, 3),
                     Layout{Encoding::Signed, 16, false, 2});
  const auto t0 = std::chrono::steady_clock::now();
  // Three minutes of 16-bit stereo are 31752000 bytes, printed as 30 MiB because the shift drops
  // the remainder.
  const Result r = guessBytes(big);
  const double bigTime =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("not raw refused: %s\n", verdict(allRefused));
  // The verdict on this line judges the time alone; whether the layout is right has to be read
  // from the text.
  std::printf(
      "%zu MiB of music: %s in %.1f ms  %s\n", big.size() >> 20,
      r.verdict == Verdict::Raw ? r.candidates[0].layout.describe().c_str() : r.what.c_str(),
      1000 * bigTime, verdict(bigTime <= 0.2));
  // Missed targets do not change the exit code, so they show only in the printed lines.
  return 0;
}
