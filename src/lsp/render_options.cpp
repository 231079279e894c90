#include "lsp/render_options.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/option_table.h"

namespace tinkra::lsp {

using json = nlohmann::json;

namespace {

// The options a check and a rendering of the server take: those that
// change the timing of the score, which every answer shares.
// The places of --pan change a rendering alone.
bool renders_with(std::string_view name) {
  return name == "rate" || name == "tempo-adjust" || name == "pan";
}

}  // namespace

std::string read_render_option(std::string_view name, const json& value,
                               ScoreOptions& options) {
  const OptionInfo* info = find_option(name);
  if (info == nullptr || !renders_with(name)) {
    return "the server renders with rate, tempo-adjust and pan, not " + std::string(name);
  }
  std::string text;
  if (info->type == OptionType::flag) {
    if (!value.is_boolean()) return std::string(name) + " is true or false";
    if (name == "tempo-adjust") options.tempo_adjust = value.get<bool>();
    return {};
  }
  if (value.is_array() && info->type == OptionType::levels) {
    // [-50, 50]: the list's numbers, as the command line's text.
    for (const json& item : value) {
      if (!text.empty()) text += ',';
      text += item.is_number_integer() ? item.dump() : std::string("?");
    }
  } else if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number_float() && value.get<double>() == std::floor(value.get<double>()) &&
             std::abs(value.get<double>()) < 1e15) {
    // 44100.0, as a client that has only doubles sends it.
    text = std::to_string(static_cast<long long>(value.get<double>()));
  } else if (value.is_number()) {
    text = value.dump();
  }
  OptionValue read;
  if (!parse_option_value(*info, text, read)) {
    return "bad value " + std::string(name) + "=" + value.dump() + ": " +
           option_text(*info, info->accepted);
  }
  if (name == "rate") options.sample_rate = static_cast<std::uint32_t>(read.number);
  if (name == "pan") {
    options.stereo = parse_levels(*info, text, options.pan);
  }
  return {};
}

std::string read_render_options(const json& given, ScoreOptions& options) {
  if (!given.is_object()) return "the options are an object of names and values";
  for (const auto& [name, value] : given.items()) {
    if (std::string problem = read_render_option(name, value, options); !problem.empty()) {
      return problem;
    }
  }
  return {};
}

}  // namespace tinkra::lsp
