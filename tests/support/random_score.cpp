/*
 * Builds scores and sampling rates purely from draws on the caller's generator, so a seed repeats
 * its results with the same standard library. The order of the draws matters: adding or removing
 * one changes what follows it.
 */
#include "support/random_score.h"

namespace tinkra::testing {

namespace {

void add(std::string& score, char command, int number) {
  score += command;
  score += std::to_string(number);
}

}  // namespace

std::string random_score(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  std::string score;
  int lines = pick(1, 4);
  for (int l = 0; l < lines; ++l) {
    int voices = pick(1, 6);
    for (int v = 0; v < voices; ++v) {
      if (v > 0) score += ',';
      if (pick(0, 3) == 0) add(score, 'T', pick(100, 255));
      if (pick(0, 3) == 0) add(score, 'V', pick(0, 15));
      if (pick(0, 4) == 0) add(score, 'L', pick(4, 64));
      if (pick(0, 3) == 0) add(score, 'O', pick(1, 8));
      int commands = pick(0, 6);
      for (int c = 0; c < commands; ++c) {
        int kind = pick(0, 9);
        if (kind == 0) {
          score += 'R';
        } else if (kind == 1) {
          score += pick(0, 1) ? ">" : "<";
          // An octave shift takes neither a length nor dots, so the rest of the turn is skipped.
          continue;
        } else {
          score += "CDEFGAB"[pick(0, 6)];
          if (pick(0, 3) == 0) score += "+-#"[pick(0, 2)];
        }
        // Draws 0, 3 and 4 write no length, so three in five notes or rests rely on the current
        // default. A C with draw 1, the number 16 and one dot becomes "C16.".
        int len = pick(0, 4);
        if (len == 1) score += std::to_string(pick(8, 64));
        if (len == 2) score += std::to_string(pick(65, 255));
        if (pick(0, 5) == 0) score += pick(0, 1) ? "." : "..";
      }
    }
    // About one line in six ends in CR LF, so that both line endings occur.
    score += pick(0, 5) == 0 ? "\r\n" : "\n";
  }
  return score;
}

std::uint32_t random_rate(std::mt19937& rng) {
  static const std::uint32_t kRates[] = {1,    2,     7,     54,    100,
                                         200,  999,   4000,  8000,  11025,
                                         16000, 22050, 32000, 44100, 48000,
                                         64496, 65535};
  std::uniform_int_distribution<int> coin(0, 1);
  // The upper bound 16 is the last index of the 17 entries and must change with the table.
  if (coin(rng)) return kRates[std::uniform_int_distribution<int>(0, 16)(rng)];
  return std::uniform_int_distribution<std::uint32_t>(1, 65535)(rng);
}

}  // namespace tinkra::testing
