#pragma once
// Every option of a conversion and of the program, described once: its name
// and short form, the kind and range of its value, its default, what it
// needs and what it excludes, its help and the version that added it. The
// command line parses by it and prints --help from it, the C library checks
// and lists by it, the language server reads its settings through it, and
// the tests hold the manual page, the README and the editors' settings to it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/convert.h"

namespace tinkra {

enum class OptionType : std::uint8_t {
  flag,      // no value
  count,     // a whole number: decimal digits only, at most `digits` of them
  decibels,  // dB with up to two decimals and a sign, in hundredths of a dB
  seconds,   // seconds with up to three decimals, in milliseconds
  choice,    // one of the words of `choices`
  voices,    // voices 1 to 6 separated by commas, as a bit each (bit k: voice k + 1)
  levels,    // up to 6 whole numbers from `lowest` to `highest`, separated by
             // commas: one per voice, in order (parse_levels reads them)
  file,      // a file's name
};

// What a value's kind is called in listings: "flag", "count", ...
std::string_view type_name(OptionType type);

// A value as read: the number (a count, hundredths of a dB, milliseconds),
// the index of a choice, the voices' bits, or the text of a file's name.
struct OptionValue {
  std::int64_t number = 0;
  std::string_view text;
  bool given = false;  // false: an optional value left out (--normalize alone)
};

struct OptionInfo {
  std::string_view name;  // the long form, without its dashes
  char short_form = 0;    // -r; 0: none
  OptionType type = OptionType::flag;
  // The value's name in the help (N, DB, 16|8|24); the value may also be
  // left out (--normalize alone) when `value_optional`.
  std::string_view value_name;
  bool value_optional = false;
  // The range of a count, decibels or seconds, in the units the value is
  // read into (hundredths of a dB, milliseconds).
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  std::uint8_t digits = 0;        // a count's longest spelling
  std::string_view choices;       // a choice's words, separated by |
  std::string_view default_text;  // as a user writes it; empty: none
  // What the rendering must be able to do for it (--bits: samples of 16 or
  // 24 bits, which only the band-limited rendering makes).
  Capability needs = Capability::none;
  // The options it does not go with, a list of names separated by spaces,
  // and why, as the command line's message says it when this option is the
  // one it names: one text for each name, separated by |, or one for all
  // of them; {other} stands for the other option (--loops). An option
  // without a text of its own is named by the other's.
  std::string_view excludes;
  std::string_view excluded_why;
  // The same as the engine's message gives it, after "bad option " (the
  // conversion's field, its value and why); empty: "NAME: it goes without
  // OTHER".
  std::string_view excluded_field_why;
  // Whether a conversion's options ask for it (a value that changes
  // nothing, as a gain of 0, asks for nothing); null for an option of a
  // front end alone, and for one that a conversion leaves aside when its
  // rendering cannot do it (its bits, its threads).
  bool (*asks)(const ConvertOptions& options) = nullptr;
  // What a refused value's message says is accepted, and the help's lines
  // (separated by \n). Both may name {range}, {lowest}, {highest} and
  // {default}, which stand for the values above in the user's units.
  std::string_view accepted;
  std::string_view help;
  std::string_view since;  // the version that added it
  // How a conversion takes the value; null for an option of a front end
  // alone (the output's name, --quiet, ...). A front end without a field of
  // its own for an option stores it this way.
  void (*store)(ConvertOptions& options, const OptionValue& value) = nullptr;
};

// Every option, in the order of --help.
std::span<const OptionInfo> option_table();

// The option of that long name or short letter; null when there is none.
const OptionInfo* find_option(std::string_view name);
const OptionInfo* find_short_option(char letter);

// A number in the user's units: the value in hundredths of a dB as dB
// ("-60", "+24" when `plus`), milliseconds as seconds, a count as itself.
std::string user_number(const OptionInfo& info, std::int64_t value, bool plus = false);
// The option's lowest to highest value in the user's units, signed where
// the range spans zero, as messages and --help give it.
std::string range_text(const OptionInfo& info);
// `pattern` with {range}, {lowest}, {highest} and {default} filled in.
std::string option_text(const OptionInfo& info, std::string_view pattern);

// The flags of the renderings that can do what the option needs, separated
// by spaces ("band-limited"); empty when it needs nothing.
std::string needs_text(const OptionInfo& info);

// Whether a front end asks for an option: given, with a value that changes
// anything.
using Asks = std::function<bool(const OptionInfo& info)>;

// Two options that do not go together, or an option and the power of the
// rendering that it needs.
struct OptionClash {
  const OptionInfo* option = nullptr;  // the option a message names; null: none
  const OptionInfo* other = nullptr;   // the option it excludes; null: a need
  Capability lacking = Capability::none;
  explicit operator bool() const { return option != nullptr; }
};

// The first option asked for that needs what `rendering` cannot do, power
// by power in their order (the last such option of the table for one
// power), of the powers whose bits are set in `powers`; none when the
// rendering can do all that is asked.
OptionClash lacking_capability(Rendering rendering, const Asks& asks,
                               std::uint8_t powers = 0xFF);
// The first two options asked for that exclude each other, in the order
// of the table's rows that say why, among the options named in `among`
// (separated by spaces; empty: every option).
OptionClash excluded_pair(const Asks& asks, std::string_view among = {});
// What the command line's message says after the word of clash.option.
std::string clash_reason(const OptionClash& clash, Rendering rendering);
// The engine's text: "bad option step_phase: only the band-limited
// rendering has a step".
std::string clash_problem(const OptionClash& clash);
// The first clash among the conversion's options, as clash_problem gives
// it, of those that the call checks: the options that need one of
// `powers` (Capability bits), then, with `excludes`, the options that
// exclude each other; empty when none.
std::string conversion_clash(const ConvertOptions& options, std::uint8_t powers, bool excludes);

// The first rendering of the table that can do all that the conversion's
// options ask for (two channels: the band-limited one), for a front end
// that chooses it by what is asked.
Rendering rendering_for(const ConvertOptions& options);

// Reads `text` as a value of `info`, within its range; false when it is
// none (the message then gives option_text(info, info.accepted)).
bool parse_option_value(const OptionInfo& info, std::string_view text, OptionValue& value);

// The numbers of a list of levels, voice 1's first; the voices it leaves
// out get 0. False when an item is not a whole number within the range, or
// when there are more than 6 of them.
bool parse_levels(const OptionInfo& info, std::string_view text,
                  std::array<std::int8_t, CHANNEL_COUNT>& levels);

}  // namespace tinkra
