#pragma once
// The options of a check or a rendering that a client gives, named and
// checked as the command line's long options are ("rate", "tempo-adjust"),
// through the table of options.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lsp/analysis.h"

namespace tinkra::lsp {

// Sets the option `name` in `options` from a JSON value: true or false for
// an option without a value, a number or the command line's text for one
// with. The problem's text when the option is unknown, is not one the server
// renders with, or its value is refused; empty when it is set.
std::string read_render_option(std::string_view name, const nlohmann::json& value,
                               ScoreOptions& options);

// Every option of a JSON object of them ({"rate": 44100, ...}), in turn;
// the first problem's text, or empty.
std::string read_render_options(const nlohmann::json& given, ScoreOptions& options);

}  // namespace tinkra::lsp
