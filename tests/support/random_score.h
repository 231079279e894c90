#pragma once
// Random scores for comparing and checking whole conversions.

#include <cstdint>
#include <random>
#include <string>

namespace tinkra::testing {

// A random score of a few lines and up to six voices, with notes of every
// octave, accidentals, rests, dots, volume 0 and tempo and length changes.
// Lengths are kept short so that a score stays a few seconds long at most.
std::string random_score(std::mt19937& rng);

// A sampling rate: half the time one of the usual or boundary rates, half
// the time any rate from 1 to 65535.
std::uint32_t random_rate(std::mt19937& rng);

}  // namespace tinkra::testing
