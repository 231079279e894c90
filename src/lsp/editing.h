#pragma once
// Help while typing: each line's start time and how far its voices end
// apart (inlay hints), a lens that plays from the first line of each passage,
// the voices of neighbouring lines lined up in columns (formatting), and the
// folding of comment blocks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/features.h"

namespace tinkra::lsp {

// The command a code lens runs; the editors' packages register it. Its
// arguments are the document's URI and the place to play from.
inline constexpr const char* PLAY_FROM_COMMAND = "tinkra.playFrom";

// A time as the hints show it: minutes, seconds and tenths ("0:02.0").
std::string short_time(std::uint64_t samples, std::uint32_t rate);

// Hints for the lines first_line..last_line (from 0, both included).
nlohmann::json inlay_hints(Document& doc, std::int64_t first_line, std::int64_t last_line,
                           Encoding encoding);
nlohmann::json code_lenses(Document& doc, Encoding encoding);
nlohmann::json folding_ranges(const Document& doc);

// A line's new text (without its line end), from formatting.
struct LineText {
  std::size_t line;  // from 0
  std::string text;
};
// The lines that formatting changes. Only blanks before the comma that ends
// a voice are added or removed, which changes no note; a line that would
// grow past the reader's line limit is left as it is.
std::vector<LineText> formatted_lines(std::string_view text);
nlohmann::json formatting_edits(const Document& doc, Encoding encoding);

}  // namespace tinkra::lsp
