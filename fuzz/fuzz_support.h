#pragma once
// What every fuzz target checks: a run ends in "\nCompleted.\n" or in one of
// the converter's own messages, and a finished file is well formed.

#include <cstdint>
#include <string>
#include <vector>

namespace tinkra::fuzz {

// Aborts (a finding) unless `console` ends the way a run may end.
void check_ending(const std::string& console, bool completed);

// Aborts unless `file` is the 44-byte header for `samples` samples at `rate`
// followed by that many sample bytes, none of them 0.
void check_file(const std::vector<std::uint8_t>& file, std::uint32_t samples,
                std::uint32_t rate);

}  // namespace tinkra::fuzz
