// Times DecodeName on a 0.5 MB and a 1 MB stored name and prints the ratio.
// Linear decoding gives about 2; erasing characters in place would give 4.

#include "names/NameCodec.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace {

// Mostly what the encoder writes for real names (letters behind underscores,
// codes for spaces, punctuation and umlauts), plus some that only a hand-made
// key would hold: bare letters, doubled underscores, upper-case and broken codes.
std::string MakeStored(std::size_t size, unsigned seed) {
  static constexpr std::string_view kTokens[] = {
      "_a", "_e", "_n", "_r", "_M", "_0", "_7", "0020", "002e", "002d",
      "00fc", "00e4", "005f", "00df", "_x", "_K"};
  static constexpr std::string_view kUnusual[] = {
      "x", "__", "005F", "002", "_0020", "00_20", "___", "00FC"};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> token(0, std::size(kTokens) - 1);
  std::uniform_int_distribution<std::size_t> unusual(0, std::size(kUnusual) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string s;
  s.reserve(size + 8);
  while (s.size() < size) {
    s += percent(rng) < 90 ? kTokens[token(rng)] : kUnusual[unusual(rng)];
  }
  s.resize(size);
  return s;
}

// Best of several runs, in seconds; the best run is the one least disturbed.
double TimeDecode(const std::string& stored, int repetitions, std::size_t& sink) {
  double best = 1e300;
  for (int r = 0; r < repetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const std::string plain = names::DecodeName(stored);
    const auto stop = std::chrono::steady_clock::now();
    sink += plain.size();
    best = std::min(best, std::chrono::duration<double>(stop - start).count());
  }
  return best;
}

}  // namespace

int main() {
  constexpr std::size_t kHalf = 512 * 1024;
  constexpr int kRepetitions = 15;
  const std::string small = MakeStored(kHalf, 1);
  const std::string large = MakeStored(2 * kHalf, 2);
  std::size_t sink = 0;
  TimeDecode(small, 1, sink);  // warm up allocator and caches
  const double t_small = TimeDecode(small, kRepetitions, sink);
  const double t_large = TimeDecode(large, kRepetitions, sink);
  std::printf("decode 0.5 MB: %.3f ms\n", t_small * 1e3);
  std::printf("decode 1.0 MB: %.3f ms\n", t_large * 1e3);
  std::printf("ratio 1.0/0.5: %.2f (linear ~2.0)\n", t_small > 0 ? t_large / t_small : 0.0);
  std::printf("(decoded %lu bytes in total)\n", static_cast<unsigned long>(sink));
  return 0;
}
