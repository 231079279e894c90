#pragma once
// The answers to an editor's questions about one document: its diagnostics,
// hover, fixes, colouring, outline and renderings, as protocol JSON.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "lsp/analysis.h"
#include "lsp/positions.h"
#include "lsp/score_words.h"

namespace tinkra::lsp {

// A document as the server holds it, with what was learnt of its text.
struct Document {
  std::string uri;
  std::string text;
  std::int64_t version = 0;
  ScoreOptions options;
  // Made on first use after each change.
  bool known = false;
  Analysis analysis;
  std::size_t score_end = 0;  // the part of the text that is read

  // Counts the changes of `text`: a check made of an older text is stale.
  std::uint64_t edits = 0;

  void change(std::string new_text);
  void changed() {  // after an edit of `text` in place
    known = false;
    ++edits;
  }
  void learn();  // analyses the text if not yet done
  // Takes the analysis of the text as it now stands, made elsewhere.
  void know(Analysis made);
  // The words of line `line` (from 0), as the reader cuts them: made when
  // they are needed, so that a large document takes no more than its text
  // and its notes.
  std::vector<Word> words(const TextLines& lines, std::size_t line) const;
  // The note the check played for a word; null when it played none there.
  const PlayedNote* note_at(const Word& w) const;
};

// The most diagnostics sent for a document; a last one says how many more
// there are.
inline constexpr std::size_t MOST_DIAGNOSTICS = 500;

// The range of bytes [start, end) of a line, in the encoding's units.
nlohmann::json range_json(const TextLines& lines, std::size_t line, std::size_t start,
                          std::size_t end, Encoding encoding);
// The diagnostic of a message whose command ends at byte column `end`.
nlohmann::json diagnostic_json(const TextLines& lines, const ScoreMessage& m, std::size_t end,
                               const std::string& text, Encoding encoding);

// The token types of the colouring, in the order their indices stand for.
nlohmann::json semantic_legend();

nlohmann::json diagnostics(Document& doc, Encoding encoding);
nlohmann::json hover(Document& doc, const Position& at, Encoding encoding);
nlohmann::json code_actions(Document& doc, std::int64_t first_line,
                            std::int64_t last_line, Encoding encoding);
// These two, whose answers grow with the document, add them to `out` as
// JSON text.
void semantic_tokens(Document& doc, Encoding encoding, std::string& out);
void document_symbols(Document& doc, Encoding encoding, std::string& out);

// The sample at which playing from `at` begins: that of the first note or
// rest at or after it in the text; the score's end when there is none.
std::uint32_t start_sample_at(Document& doc, const Position& at, Encoding encoding);

}  // namespace tinkra::lsp
