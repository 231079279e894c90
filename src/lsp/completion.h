#pragma once
// Completion while a score is typed: the commands of the language with
// their ranges and help where a command begins; after a note or a rest its
// lengths; after a setting the values it takes, with what each means (after
// T the tempos, and how long a quarter note then lasts).

#include <nlohmann/json_fwd.hpp>

#include "lsp/features.h"

namespace tinkra::lsp {

// The characters that ask for completion without a word typed.
nlohmann::json completion_options();

// The protocol's CompletionList for the place `at` of the document.
nlohmann::json completion(Document& doc, const Position& at, Encoding encoding);

}  // namespace tinkra::lsp
