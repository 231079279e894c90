// The layout of what the module and the page exchange, in one place: the
// page's core.js holds the same numbers, and checks them against the table
// tinkra_abi() gives before the first conversion (and its tests do too), so
// a module and a page built from different sources refuse to work together
// instead of reading each other's words wrongly. Raise ABI_VERSION with any
// change of a result's words, a record's words, an option bit or a
// rendering's number.
#pragma once

#include <cstdint>

namespace tinkra_web {

constexpr std::uint32_t ABI_VERSION = 4;
// The words of tinkra_convert's and tinkra_play's results.
constexpr std::uint32_t OUTPUT_WORDS = 14;
constexpr std::uint32_t PLAY_WORDS = 20;
// The words of a note event and of a message record before its text.
constexpr std::uint32_t NOTE_WORDS = 7;
constexpr std::uint32_t RECORD_WORDS = 7;
// The option bits.
constexpr std::uint32_t OPTION_TEMPO_ADJUST = 1;
constexpr std::uint32_t OPTION_CHECK_ONLY = 2;
constexpr std::uint32_t OPTION_EXTRA_WARNINGS = 4;
constexpr std::uint32_t OPTION_EVERY_ERROR = 8;
// The band-limited step's shape at every rate; neither: by the rate.
constexpr std::uint32_t OPTION_PHASE_LINEAR = 16;
constexpr std::uint32_t OPTION_PHASE_MINIMUM = 32;

// tinkra_abi()'s table, word by word, in this order.
constexpr std::uint32_t ABI_TABLE[] = {
    ABI_VERSION, OUTPUT_WORDS, PLAY_WORDS, NOTE_WORDS, RECORD_WORDS,
    OPTION_TEMPO_ADJUST, OPTION_CHECK_ONLY, OPTION_EXTRA_WARNINGS, OPTION_EVERY_ERROR,
    OPTION_PHASE_LINEAR, OPTION_PHASE_MINIMUM,
};

}  // namespace tinkra_web
