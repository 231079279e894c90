#pragma once
// What one handle of the C API holds: the options as checked, the sound,
// the read position and the message records. Built by open_score(); the
// entries in api.cpp only guard and forward.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "tinkra.h"

struct tinkra_score {
  tinkra::ConvertOptions options;
  std::string score_name;
  bool has_sound = false;
  std::uint32_t bits = 8;
  // The whole WAVE file, header first, as the program writes it.
  std::vector<std::uint8_t> wave;
  std::uint64_t frame_count = 0;
  std::uint64_t position = 0;  // frames read
  // The texts the records point into; filled before the records' pointers
  // are taken, and never changed after.
  std::vector<std::string> texts;
  std::vector<tinkra_message> messages;
};

namespace tinkra::capi {

inline constexpr std::size_t WAVE_HEADER_SIZE = 44;

// Checks every option and turns it into the engine's, or names the first
// that is wrong.
tinkra_result read_options(const tinkra_options* given, ConvertOptions& options,
                           std::string& score_name);

// Reads and renders the score into `score`. TINKRA_OK or TINKRA_ERROR_SCORE
// leave a handle worth keeping; any other code does not.
tinkra_result open_score(tinkra_score& score, const void* data, std::size_t size);

}  // namespace tinkra::capi
