/*
 * Puts parsed option values into the command line and refuses options that do not go together.
 * store_option looks an option up by name in kStores and otherwise hands the value to the option's
 * own store function. Once the line is filled, refuse_lacking and refuse_excluded use line_asks to
 * learn which options are in force, and a clash found among them ends the run with a message.
 */
#include "cli/option_stores.h"

#include <array>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"

namespace tinkra {

namespace {

// A file name the table has taken, which must fit the program's limit. The
// output's name refused on the default console has the one text of every
// bad name there.
void take_name(std::string& to, std::string_view name, Console& console,
               bool output = false) {
  // A name of exactly OUTPUT_NAME_SIZE bytes is already too long: a stored one has at most one
  // byte less.
  if (name.size() >= OUTPUT_NAME_SIZE) {
    if (output && !console.whole_messages()) fatal_exit(console, MessageId::bad_filename);
    fatal_exit(console, MessageId::bad_name, name, NAME_TOO_LONG);
  }
  to.assign(name);
}

using Apply = void (*)(CommandLine& line, const OptionValue& value, bool given,
                       Console& console);

struct Store {
  std::string_view name;
  Apply apply;
};

// Converts without a range check, so the number must already fit T.
template <typename T>
T as(const OptionValue& value) {
  return static_cast<T>(value.number);
}

// Each name must equal the one in the option's OptionInfo, which is what store_of compares. The
// size is written out and must follow the entries: a larger one would leave entries with an empty
// name and a null apply.
constexpr std::array<Store, 24> kStores = {{
    {"output", [](CommandLine& l, const OptionValue& v, bool, Console& c) {
       take_name(l.output_option, v.text, c, true);
     }},
    {"rate", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       l.sample_rate = as<std::uint32_t>(v);
       l.rate_given = true;
     }},
    {"tempo-adjust", [](CommandLine& l, const OptionValue&, bool, Console&) { l.tempo_adjust = true; }},
    {"quiet", [](CommandLine& l, const OptionValue&, bool, Console&) { l.quiet = true; }},
    {"diagnostics", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       // The watch entry writes this field too, so whichever of the two is applied last decides.
       l.diagnostics = v.number == 1 ? Diagnostics::gnu : Diagnostics::classic;
     }},
    {"check", [](CommandLine& l, const OptionValue&, bool, Console&) { l.check = true; }},
    {"band-limited", [](CommandLine& l, const OptionValue&, bool, Console&) { l.band_limited = true; }},
    {"bits", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       // Read from the word and not from the number: "16" gives 16. std::stoi throws on a word
       // that does not begin with a number, so the text must have been checked before.
       l.bits = static_cast<std::uint8_t>(std::stoi(std::string(v.text)));
     }},
    {"gain", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       l.gain_centibels = as<std::int32_t>(v);
     }},
    {"normalize", [](CommandLine& l, const OptionValue& v, bool given, Console&) {
       l.normalize = true;
       // Without a value of its own, --normalize keeps the level the field already holds.
       if (given) l.normalize_centibels = as<std::int32_t>(v);
     }},
    {"phase", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       l.step_phase = v.number == 0 ? StepPhase::linear : StepPhase::minimum;
     }},
    {"threads", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       l.threads = as<std::uint32_t>(v);
     }},
    {"mute", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       // Repeated options add up: a value of 1 and then one of 4 leave 5.
       l.muted_voices = static_cast<std::uint8_t>(l.muted_voices | v.number);
     }},
    {"solo", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       l.solo_voices = static_cast<std::uint8_t>(l.solo_voices | v.number);
     }},
    {"stems", [](CommandLine& l, const OptionValue&, bool, Console&) { l.stems = true; }},
    {"loop-from", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       l.loop_from = as<std::int32_t>(v);
     }},
    {"loops", [](CommandLine& l, const OptionValue& v, bool, Console&) { l.loops = as<std::uint32_t>(v); }},
    {"fade", [](CommandLine& l, const OptionValue& v, bool, Console&) { l.fade_ms = v.number; }},
    {"loop-points", [](CommandLine& l, const OptionValue&, bool, Console&) { l.loop_points = true; }},
    {"watch", [](CommandLine& l, const OptionValue&, bool, Console&) {
       l.watch = true;
       // One line each, as editors read them.
       l.diagnostics = Diagnostics::gnu;
     }},
    {"format", [](CommandLine& l, const OptionValue& v, bool, Console&) {
       // The words are the sound formats' names, in the table's order.
       l.format = sound_format(static_cast<std::size_t>(v.number)).id;
       l.format_given = true;
     }},
    {"midi", [](CommandLine& l, const OptionValue& v, bool, Console& c) {
       take_name(l.midi_name, v.text, c);
     }},
    {"events", [](CommandLine& l, const OptionValue& v, bool, Console& c) {
       take_name(l.events_name, v.text, c);
     }},
    {"help", [](CommandLine& l, const OptionValue&, bool, Console&) { l.action = Action::show_help; }},
}};

const Store* store_of(const OptionInfo& info) {
  for (const Store& store : kStores) {
    if (store.name == info.name) return &store;
  }
  return nullptr;
}

}  // namespace

bool stores_option(const OptionInfo& info) {
  return store_of(info) != nullptr || info.store != nullptr;
}

// Judges by the stored values, not by whether the option was typed: --gain=0 leaves the field at 0
// and counts as not asked for. An option that is neither named here nor has an asks function gives
// false, so a new one that can clash needs one or the other.
bool line_asks(const CommandLine& line, const OptionInfo& info) {
  const std::string_view name = info.name;
  if (name == "bits") return line.bits != 0;
  if (name == "gain") return line.gain_centibels != 0;
  if (name == "normalize") return line.normalize;
  if (name == "phase") return line.step_phase != StepPhase::by_rate;
  if (name == "threads") return line.threads != 0;
  if (name == "stems") return line.stems;
  if (name == "check") return line.check;
  if (name == "loops") return line.loops != 0;
  // A fade of 0 still counts as asked for; only a negative value means none.
  if (name == "fade") return line.fade_ms >= 0;
  if (name == "loop-points") return line.loop_points;
  if (name == "midi") return !line.midi_name.empty();
  if (name == "events") return !line.events_name.empty();
  // A format asks for something of the other outputs when it is not WAVE.
  if (name == "format") return line.format != SoundFormat::wav;
  return info.asks != nullptr && info.asks(line.conversion);
}

Rendering line_rendering(const CommandLine& line) {
  return line.band_limited ? Rendering::band_limited : Rendering::exact;
}

namespace {

// The option's word as a message about what it goes with gives it: with
// its value where that is a choice or a count (--bits=16, --threads=4).
std::string asked_word(const CommandLine& line, const OptionInfo& info) {
  std::string word = "--" + std::string(info.name);
  if (info.name == "bits") word += "=" + std::to_string(line.bits);
  // Right only for a phase that was asked for, as line_asks makes sure: by_rate would come out as
  // "=minimum".
  if (info.name == "phase") word += line.step_phase == StepPhase::linear ? "=linear" : "=minimum";
  if (info.name == "threads") word += "=" + std::to_string(line.threads);
  return word;
}

// Both callers test the clash first, since its option is dereferenced here.
[[noreturn]] void refuse_clash(const CommandLine& line, Console& console,
                               const OptionClash& clash) {
  fatal_exit(console, MessageId::bad_option_value, asked_word(line, *clash.option),
             clash_reason(clash, line_rendering(line)));
}

}  // namespace

// Needs the whole line stored: --band-limited may come after an option that the rendering decides
// about.
void refuse_lacking(const CommandLine& line, Console& console) {
  const OptionClash clash = lacking_capability(
      line_rendering(line), [&](const OptionInfo& info) { return line_asks(line, info); });
  if (clash) refuse_clash(line, console, clash);
}

// The names in among are separated by spaces and have no dashes, as in "loop-points loops fade".
void refuse_excluded(const CommandLine& line, Console& console, std::string_view among) {
  const OptionClash clash =
      excluded_pair([&](const OptionInfo& info) { return line_asks(line, info); }, among);
  if (clash) refuse_clash(line, console, clash);
}

// An entry in kStores wins over the option's own store function. False means that neither exists
// and nothing was stored, which stores_option can tell beforehand by the same two tests.
bool store_option(CommandLine& line, const OptionInfo& info, std::string_view,
                  const OptionValue& value, bool given, Console& console) {
  if (const Store* store = store_of(info)) {
    store->apply(line, value, given, console);
    return true;
  }
  // An option of the conversion that the command line has no field for
  // goes to the conversion as the table stores it.
  if (info.store == nullptr) return false;
  info.store(line.conversion, value);
  return true;
}

}  // namespace tinkra
