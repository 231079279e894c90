// The program's options for the library's callers: the engine's table with
// the texts made whole once, and the field of tinkra_options of each, which
// the options added from now on are read from through the table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capi/score_handle.h"
#include "engine/option_table.h"
#include "tinkra.h"

namespace {

// The options that a field of tinkra_options carries. A field read through
// the table, as every option added from now on is, gives where it is and
// the code older callers know for it; read_options reads the others itself.
struct Field {
  std::string_view option;
  const char* name;
  std::size_t offset = SIZE_MAX;
  tinkra_result code = TINKRA_ERROR_OPTION;
  // 32-bit values in a row: one, or one per voice for a list of levels.
  std::size_t count = 1;
};

constexpr std::array<Field, 16> kFields = {{
    {"rate", "sample_rate"},
    {"tempo-adjust", "tempo_adjust"},
    {"check", "check_only"},
    {"band-limited", "band_limited"},
    {"bits", "bits"},
    {"gain", "gain_centibels"},
    {"normalize", "normalize_centibels"},
    {"phase", "step_phase"},
    {"threads", "threads", offsetof(tinkra_options, threads), TINKRA_ERROR_THREADS},
    {"mute", "muted_voices"},
    {"solo", "muted_voices"},  // as the voices it leaves out
    {"loop-from", "loop_from"},
    {"loops", "loops"},
    {"fade", "fade_ms"},
    {"loop-points", "loop_points"},
    {"pan", "pan", offsetof(tinkra_options, pan), TINKRA_ERROR_OPTION, 6},
}};

const char* field_of(std::string_view name) {
  for (const Field& field : kFields) {
    if (field.option == name) return field.name;
  }
  return "";
}

// The records and the texts they point into, made once.
struct OptionList {
  std::vector<std::string> texts;
  std::vector<tinkra_option_info> records;

  OptionList() {
    const auto table = tinkra::option_table();
    // Every text is in place before a record points into it.
    texts.reserve(table.size() * 6);
    for (const tinkra::OptionInfo& info : table) {
      std::string help = tinkra::option_text(info, info.help);
      const std::string needs = tinkra::needs_text(info);
      for (char& c : help) {
        if (c == '\n') c = ' ';
      }
      for (std::string_view text :
           {info.name, info.choices, info.default_text, std::string_view(needs), info.excludes}) {
        texts.emplace_back(text);
      }
      texts.push_back(std::move(help));
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
      const tinkra::OptionInfo& info = table[i];
      const std::string* t = &texts[i * 6];
      tinkra_option_info record{};
      record.name = t[0].c_str();
      record.short_form = info.short_form;
      record.type = tinkra::type_name(info.type).data();
      record.lowest = info.lowest;
      record.highest = info.highest;
      record.choices = t[1].c_str();
      record.default_value = t[2].c_str();
      record.needs = t[3].c_str();
      record.excludes = t[4].c_str();
      record.help = t[5].c_str();
      record.since = info.since.data();
      record.field = field_of(info.name);
      records.push_back(record);
    }
  }
};

const OptionList& option_list() {
  static const OptionList list;
  return list;
}

}  // namespace

namespace tinkra::capi {

tinkra_result read_table_fields(const tinkra_options& given, ConvertOptions& options,
                                std::string& problem) {
  for (const Field& field : kFields) {
    if (field.offset == SIZE_MAX) continue;
    const OptionInfo& info = *find_option(field.option);
    if (field.count > 1) {
      // A list: the signed values, each in range, stored as the program
      // stores the list it reads; all 0 asks for nothing.
      std::string list;
      bool any = false;
      for (std::size_t k = 0; k < field.count; ++k) {
        std::int32_t v = 0;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(&given) + field.offset + 4 * k,
                    sizeof v);
        if (v < info.lowest || v > info.highest) {
          problem = std::string("bad option ") + field.name + "[" + std::to_string(k) +
                    "]=" + std::to_string(v) + ": " + option_text(info, info.accepted);
          return field.code;
        }
        any = any || v != 0;
        if (k > 0) list.push_back(',');
        list.append(std::to_string(v));
      }
      if (!any) continue;
      OptionValue read;
      read.text = list;
      read.given = true;
      info.store(options, read);
      continue;
    }
    // A field of 32 bits, as every scalar field after the first version; 0
    // asks for nothing.
    std::uint32_t bits = 0;
    std::memcpy(&bits, reinterpret_cast<const unsigned char*>(&given) + field.offset, sizeof bits);
    if (bits == 0) continue;
    const std::int64_t value =
        info.lowest < 0 ? std::int64_t{static_cast<std::int32_t>(bits)} : std::int64_t{bits};
    if (value < info.lowest || value > info.highest) {
      problem = std::string("bad option ") + field.name + "=" + std::to_string(value) + ": " +
                option_text(info, info.accepted);
      return field.code;
    }
    OptionValue read;
    read.number = value;
    read.given = true;
    info.store(options, read);
  }
  return TINKRA_OK;
}

}  // namespace tinkra::capi

extern "C" {

size_t tinkra_option_count(void) {
  try {
    return option_list().records.size();
  } catch (...) {
    return 0;
  }
}

const tinkra_option_info* tinkra_option_at(size_t index) {
  try {
    const auto& records = option_list().records;
    return index < records.size() ? &records[index] : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
