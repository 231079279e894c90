/*
 * Describes the command-line options as one constexpr table, and looks up rows, parses values,
 * words ranges and help, and finds options that do not go together. find_option or
 * find_short_option gives the row, parse_option_value turns the user's text into an OptionValue,
 * and the row's store, where it has one, writes that into ConvertOptions. Clashes are looked for
 * through an Asks predicate, which says whether an option was asked for; the resulting OptionClash
 * is worded by clash_reason with flags or by clash_problem with field names. The table is
 * constant, so pointers to its rows stay valid for the whole run.
 */
#include "engine/option_table.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "formats/output_formats.h"

namespace tinkra {

namespace {

using T = OptionType;

// 0.2.0 is the first version of the C library; what came after it first
// ships in 0.3.0 (the header's "Added after 0.2.0").
constexpr std::string_view kFirst = "0.2.0";
constexpr std::string_view kLater = "0.3.0";

// The values of the choices, in the order of their words.
constexpr std::array<std::uint8_t, 3> kBits = {8, 16, 24};
// The order must follow .choices of the row, since store indexes with the word's place there:
// --phase=minimum gives 1, so kPhases[1]. The order in .value_name does not count; --bits shows
// 16|8|24 but is indexed by 8|16|24.
constexpr std::array<StepPhase, 2> kPhases = {StepPhase::linear, StepPhase::minimum};
// --format's words and help, from the table of formats.
constexpr TableText kFormatWords = sound_format_list("", "|", "|");
constexpr TableText kFormatAccepted = sound_format_list("", ", ", " or ");
// The prefix opens a parenthesis that the list cannot close itself, so it is added afterwards.
// These texts are objects at namespace scope because the row of --format refers to them through
// view().
constexpr TableText kFormatHelp = [] {
  TableText text = sound_format_list(
      "the sound file's format; by default\nthe output name's ending (", ", ", ", ", true);
  text.add(")");
  return text;
}();

// Passes or loop points without a line: the loop starts at the first line
// that plays.
void loop_from_first_playing_line(ConvertOptions& o) {
  // 0 stands for no line asked for, which --loop-from cannot give, as its lowest is 1. A line
  // already given is kept, and one given later overwrites this value, so the options may come in
  // either order.
  if (o.loop_from == 0) o.loop_from = LOOP_FROM_FIRST_PLAYING_LINE;
}

// Each entry names the fields it sets; the rest keep their defaults, which
// GCC's missing-initializer warning would ask to be written out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr std::array<OptionInfo, 22> kFirstOptions = {{
    {.name = "output", .short_form = 'o', .type = T::file, .value_name = "FILE",
     .choices = "-",
     .accepted = "an output name, or - for standard output",
     .help = "the WAVE file (- for standard output); a name\n"
             "ending in .mml is taken only this way",
     .since = kFirst},
    {.name = "rate", .short_form = 'r', .type = T::count, .value_name = "N",
     .lowest = 1, .highest = MAX_SAMPLE_RATE, .digits = 5, .default_text = "22050",
     .accepted = "the rate is a whole number of Hz from {range}",
     .help = "sampling rate in Hz, {range} (as /FN)", .since = kFirst,
     .store = [](ConvertOptions& o, const OptionValue& v) { o.sample_rate = static_cast<std::uint32_t>(v.number); }},
    {.name = "tempo-adjust", .help = "tempo adjust mode (as /A)", .since = kFirst,
     .store = [](ConvertOptions& o, const OptionValue&) { o.tempo_adjust = true; }},
    {.name = "quiet", .short_form = 'q', .help = "no progress and no closing line",
     .since = kFirst},
    {.name = "diagnostics", .type = T::choice, .value_name = "gnu",
     .choices = "classic|gnu", .default_text = "classic",
     .accepted = "classic or gnu",
     .help = "one line per message, file:line:column:, on\n"
             "standard error (classic: the default form)",
     .since = kFirst},
    {.name = "check", .short_form = 'c',
     .help = "report every problem in the score, write\n"
             "nothing; status 1 if there is an error",
     .since = kFirst,
     .store = [](ConvertOptions& o, const OptionValue&) { o.check_only = true; }},
    {.name = "band-limited", .help = "the band-limited rendering, 16-bit", .since = kFirst,
     .store = [](ConvertOptions& o, const OptionValue&) { o.rendering = Rendering::band_limited; }},
    {.name = "bits", .type = T::choice, .value_name = "16|8|24", .choices = "8|16|24",
     .default_text = "16", .needs = Capability::bits,
     .accepted = "8, 16 or 24",
     .help = "its sample width; 24 has room for any score\n"
             "and is about 12 dB quieter than 16\n"
             "(--normalize brings it to full level)",
     .since = kFirst,
     .store = [](ConvertOptions& o, const OptionValue& v) { o.bits = kBits[static_cast<std::size_t>(v.number)]; }},
    {.name = "gain", .type = T::decibels, .value_name = "DB", .lowest = GAIN_LOWEST,
     .highest = GAIN_HIGHEST, .default_text = "0", .needs = Capability::gain,
     .excludes = "normalize", .excluded_why = "--normalize chooses the gain itself",
     // With --normalize the gain is its own: what is asked for is left aside.
     .asks = [](const ConvertOptions& o) { return o.gain_centibels != 0 && !o.normalize; },
     .accepted = "a gain in dB from {range}, such as -4.2",
     .help = "its gain, {range} dB", .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue& v) { o.gain_centibels = static_cast<std::int32_t>(v.number); }},
    {.name = "normalize", .type = T::decibels, .value_name = "DBFS", .value_optional = true,
     .lowest = NORMALIZE_LOWEST, .highest = 0, .default_text = "-1",
     .needs = Capability::gain, .excludes = "gain",
     .asks = [](const ConvertOptions& o) { return o.normalize; },
     .accepted = "a peak in dBFS from {range}, such as -1",
     .help = "its peak to {default} dBFS (or DBFS, {range});\n"
             "the score is rendered twice",
     .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue& v) {
       // A bare --normalize leaves normalize_centibels as it was. With a value it is replaced:
       // --normalize=-1 arrives as -100, in hundredths of a dB.
       o.normalize = true;
       if (v.given) o.normalize_centibels = static_cast<std::int32_t>(v.number);
     }},
    {.name = "phase", .type = T::choice, .value_name = "KIND", .choices = "linear|minimum",
     .needs = Capability::step,
     .asks = [](const ConvertOptions& o) { return o.step_phase != StepPhase::by_rate; },
     .accepted = "linear or minimum",
     .help = "its step: linear (21 samples late, rings on\n"
             "both sides) or minimum (4 late, rings after);\n"
             "default: linear from about 21 kHz, below it\n"
             "minimum, so the lag stays under 1 ms",
     .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue& v) { o.step_phase = kPhases[static_cast<std::size_t>(v.number)]; }},
    {.name = "threads", .type = T::count, .value_name = "N", .lowest = 0,
     .highest = MAX_THREADS, .digits = 1, .default_text = "0", .needs = Capability::threads,
     .accepted = "{lowest} (as many as the machine has) to {highest} threads",
     .help = "its threads, 1 to {highest} (0: as the machine has,\n"
             "up to 6); the same samples whatever N",
     .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue& v) { o.threads = static_cast<std::uint32_t>(v.number); }},
    {.name = "mute", .type = T::voices, .value_name = "LIST",
     .accepted = "voices 1 to 6, separated by commas, as 1,3",
     .help = "leave voices out of the mix (LIST: 1,3)", .since = kFirst,
     .store = [](ConvertOptions& o, const OptionValue& v) {
       // The masks are joined, so a repeated option adds voices: --mute=1 then --mute=3 gives 1 |
       // 4 = 5.
       o.muted_voices = static_cast<std::uint8_t>(o.muted_voices | v.number);
     }},
    {.name = "solo", .type = T::voices, .value_name = "LIST",
     .accepted = "voices 1 to 6, separated by commas, as 1,3",
     .help = "leave every other voice out", .since = kFirst},
    {.name = "pan", .type = T::levels, .value_name = "LIST", .lowest = PAN_LEFT,
     .highest = PAN_RIGHT, .needs = Capability::stereo, .excludes = "format",
     .excluded_why = "two channels are written as a WAVE file; give --format=wav",
     .asks = [](const ConvertOptions& o) { return o.stereo; },
     .accepted = "a place from {range} for each voice in turn, separated by commas, as -50,50,0",
     .help = "two channels: each voice in turn from left\n"
             "({lowest}) to right ({highest}), as -50,50,0,0,-25,25;\n"
             "the voices left out in the middle",
     .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue& v) {
       // A list does not fit in v.number, so the text is parsed a second time, here into o.pan.
       // The result can be dropped because parse_option_value must already have accepted the same
       // text against the same row. The name looked up has to match this row's .name, as the
       // pointer is used without a check.
       o.stereo = true;
       (void)parse_levels(*find_option("pan"), v.text, o.pan);
     }},
    {.name = "stems", .excludes = "check format",
     .excluded_why = "a check writes no file|stems are WAVE files; give --format=wav",
     .help = "also one file per voice: song.1.WAV ...",
     .since = kFirst},
    {.name = "loop-from", .type = T::count, .value_name = "LINE", .lowest = 1,
     .highest = INT32_MAX, .digits = 10,
     .accepted = "a line of the score, from 1",
     .help = "the loop starts at this line (default: the\n"
             "first line with a note or rest)",
     .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue& v) { o.loop_from = static_cast<std::int32_t>(v.number); }},
    {.name = "loops", .type = T::count, .value_name = "N", .lowest = 1, .highest = MAX_LOOPS,
     .digits = 10, .default_text = "1", .excludes = "loop-points",
     .asks = [](const ConvertOptions& o) { return o.loops != 1; },
     .accepted = "the loop's passes in all, {range}",
     .help = "the loop plays N times in all, {range}", .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue& v) {
       // Asking for passes implies a loop, so a start is filled in too, even for --loops=1. The
       // row's asks counts only a number other than 1, so one pass does not clash with loop
       // points.
       o.loops = static_cast<std::uint32_t>(v.number);
       loop_from_first_playing_line(o);
     }},
    {.name = "fade", .type = T::seconds, .value_name = "SECONDS", .lowest = 0,
     .highest = MAX_FADE_MS, .excludes = "loop-points",
     .asks = [](const ConvertOptions& o) { return o.fade_ms != 0; },
     .accepted = "seconds from {range}, as 5 or 2.5 (three decimals at most)",
     .help = "after the last pass the loop plays on and\n"
             "fades out over SECONDS (alone: the score's\n"
             "last SECONDS fade); 0 is a hard end",
     .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue& v) { o.fade_ms = static_cast<std::uint32_t>(v.number); }},
    {.name = "loop-points", .excludes = "loops fade",
     .excluded_why = "the file holds one pass of the loop, which its player repeats; "
                     "{other} goes without it",
     .excluded_field_why = "loop_points=1: loop points mark one pass: loops 1 and no fade",
     .asks = [](const ConvertOptions& o) { return o.loop_points; },
     .help = "the intro and one pass of the loop, the\n"
             "loop marked in a smpl chunk for players",
     .since = kLater,
     .store = [](ConvertOptions& o, const OptionValue&) {
       o.loop_points = true;
       loop_from_first_playing_line(o);
     }},
    {.name = "watch",
     .help = "convert again each time the score is saved,\n"
             "until Ctrl-C (messages in the gnu form)",
     .since = kLater},
    {.name = "format", .type = T::choice, .value_name = kFormatWords.view(),
     .choices = kFormatWords.view(), .excludes = "stems pan",
     .accepted = kFormatAccepted.view(), .help = kFormatHelp.view(), .since = kLater},
}};

// After the files of notes, which the table of formats gives.
constexpr std::array<OptionInfo, 3> kLastOptions = {{
    // --help alone is a word of its own; all is the value it also takes.
    {.name = "help", .short_form = 'h', .type = T::choice, .value_optional = true,
     .choices = "all",
     .accepted = "--help alone prints every option (all is its only value)",
     .help = "this text (--help=all: the same)", .since = kFirst},
    {.name = "version", .help = "the version", .since = kLater},
    {.name = "lsp",
     .help = "a language server for editors, on standard\n"
             "input and output",
     .since = kLater},
}};

// The option that asks for a file of a format of notes, from its row.
constexpr OptionInfo note_option(const OutputFormat& format) {
  // For an option of type file, choices tells parse_option_value whether "-" is taken as standard
  // output; an empty string makes it refuse "-". There is no store, so the name of the file does
  // not reach ConvertOptions from here.
  return {.name = format.name, .type = T::file, .value_name = "FILE",
          .choices = format.option.standard_output ? "-" : "", .excludes = "check",
          .excluded_why = "a check writes no file", .accepted = format.option.accepted,
          .help = format.option.help, .since = kLater};
}

// Every option in the order of --help: the files of notes (--midi=FILE)
// stand between --format and --help, in the order of the table of formats.
constexpr auto kOptions = [] {
  // The size is the sum of the three parts and n runs on through the three loops, so the last row
  // fills the last place. A new part must be added to both: a write past the end would stop the
  // build, as this is evaluated at compile time, but a size too large would leave empty rows.
  std::array<OptionInfo, kFirstOptions.size() + note_format_count() + kLastOptions.size()> all{};
  std::size_t n = 0;
  for (const OptionInfo& info : kFirstOptions) all[n++] = info;
  for (std::size_t k = 0; k < note_format_count(); ++k) all[n++] = note_option(note_format(k));
  for (const OptionInfo& info : kLastOptions) all[n++] = info;
  return all;
}();
#pragma GCC diagnostic pop

// The whole and decimal digits of `text` as a number of 10^-decimals,
// with at most `decimals` after the point; false when it is none.
bool parse_decimal(std::string_view text, int decimals, bool sign, std::int64_t& out) {
  bool negative = false;
  // Where no sign is allowed, it stays in the text and fails the digit check below.
  if (sign && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Either side of the point may be missing, so "5." and ".5" are numbers, but "." or a lone sign
  // is not. A second point lands in the decimals and fails there.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view part = dot == std::string_view::npos ? std::string_view{}
                                                              : text.substr(dot + 1);
  if (whole.empty() && part.empty()) return false;
  // Too many decimals are refused rather than rounded. This also makes sure that the loop over the
  // decimals sees every character of them.
  if (part.size() > static_cast<std::size_t>(decimals)) return false;
  // Six whole digits at most; dB take six digits in all.
  if (whole.size() > 6 || (decimals == 2 && whole.size() + part.size() > 6)) return false;
  // The digits are gathered as if there were no point. For "-4.2" with 2 decimals the value goes
  // 4, 42, 420 and ends as -420. With nine digits at most it cannot overflow.
  std::int64_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Missing decimals count as zeros, so "2.5" with 3 decimals becomes 2500. The loop runs
  // `decimals` times whatever was written, which keeps the unit the same.
  for (int i = 0; i < decimals; ++i) {
    const char c = static_cast<std::size_t>(i) < part.size() ? part[static_cast<std::size_t>(i)] : '0';
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // out is written only on success; a refused text leaves it untouched.
  out = negative ? -value : value;
  return true;
}

// Units of the value per unit the user writes.
std::int64_t scale_of(OptionType type) {
  // These must agree with the decimals that parse_option_value hands to parse_decimal, 2 for
  // decibels and 3 for seconds; otherwise user_number would print another number than the one that
  // was read.
  return type == OptionType::decibels ? 100 : type == OptionType::seconds ? 1000 : 1;
}

// The index of `word` among the words of `list`, separated by `mark`, or -1.
int word_index(std::string_view list, char mark, std::string_view word) {
  int index = 0;
  // Whole words are compared: in "8|16|24" the word "16" is found from 2 to 4 and gives 1, while
  // "6" gives -1. The test is <= so that an empty word at the end is seen too; an empty list
  // therefore holds one empty word. After the last word, from is one past the size and the loop
  // ends.
  for (std::size_t from = 0; from <= list.size(); ++index) {
    const std::size_t end = std::min(list.find(mark, from), list.size());
    if (list.substr(from, end - from) == word) return index;
    from = end + 1;
  }
  return -1;
}

int choice_index(std::string_view choices, std::string_view word) {
  return word_index(choices, '|', word);
}

// The words of `list` separated by `mark`: how many, and the one at `index`.
int word_count(std::string_view list, char mark) {
  // An empty list counts as one word, in step with word_index and word_at.
  return static_cast<int>(std::count(list.begin(), list.end(), mark)) + 1;
}

// Skips `index` marks and returns the word that follows. An index past the last word gives an
// empty view; a negative one skips nothing and gives the first word, so the caller has to rule out
// -1 if that matters.
std::string_view word_at(std::string_view list, char mark, int index) {
  std::size_t from = 0;
  for (; index > 0 && from <= list.size(); --index) {
    from = std::min(list.find(mark, from), list.size()) + 1;
  }
  if (from > list.size()) return {};
  return list.substr(from, std::min(list.find(mark, from), list.size()) - from);
}

}  // namespace

std::string_view type_name(OptionType type) {
  // Without a default case, a compiler can warn when a new type has no name here. The return after
  // the switch is for values outside the enumeration.
  switch (type) {
    case OptionType::flag:
      return "flag";
    case OptionType::count:
      return "count";
    case OptionType::decibels:
      return "decibels";
    case OptionType::seconds:
      return "seconds";
    case OptionType::choice:
      return "choice";
    case OptionType::voices:
      return "voices";
    case OptionType::levels:
      return "levels";
    case OptionType::file:
      return "file";
  }
  return "unknown";
}

std::span<const OptionInfo> option_table() { return kOptions; }

// The name is compared exactly and without its leading dashes. An unknown name gives nullptr.
const OptionInfo* find_option(std::string_view name) {
  for (const OptionInfo& info : kOptions) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

// A letter of 0 is refused before the comparison, so it cannot pick up a row whose short_form is
// 0.
const OptionInfo* find_short_option(char letter) {
  for (const OptionInfo& info : kOptions) {
    if (letter != 0 && info.short_form == letter) return &info;
  }
  return nullptr;
}

// Turns a stored value back into what the user would write, the reverse of the parsing: -420 in
// decibels gives "-4.2". Types with a scale of 1 have no remainder and print as whole numbers.
std::string user_number(const OptionInfo& info, std::int64_t value, bool plus) {
  const std::int64_t scale = scale_of(info.type);
  const std::int64_t whole = value / scale;
  std::int64_t part = value % scale;
  // The sign comes from the value and not from the whole part, because division truncates towards
  // zero: -50 in decibels has a whole part of 0 and must still print as "-0.5".
  std::string text = value < 0 ? "-" : plus && value > 0 ? "+" : "";
  text += std::to_string(whole < 0 ? -whole : whole);
  if (part != 0) {
    if (part < 0) part = -part;
    // Adding the scale keeps the leading zeros: a part of 5 with a scale of 100 gives "105", then
    // "05". Zeros at the end are dropped next; the part is not 0, so a digit is left to stop at.
    std::string digits = std::to_string(part + scale).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

std::string range_text(const OptionInfo& info) {
  // The upper end gets a plus only when the range reaches to both sides of zero: -600 to 600 in
  // decibels reads "-6 to +6", while a range that ends at 0 has no sign there.
  const bool signs = info.lowest < 0 && info.highest > 0;
  return user_number(info, info.lowest) + " to " + user_number(info, info.highest, signs);
}

std::string option_text(const OptionInfo& info, std::string_view pattern) {
  std::string out;
  // Replaces the placeholders {range}, {lowest}, {highest} and {default}. Anything else, such as
  // {other} or a brace that is not closed, is copied character by character. Inserted text is not
  // searched again.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::size_t close = pattern[i] == '{' ? pattern.find('}', i) : std::string_view::npos;
    const std::string_view key =
        close == std::string_view::npos ? std::string_view{} : pattern.substr(i + 1, close - i - 1);
    if (key == "range") {
      out += range_text(info);
    } else if (key == "lowest") {
      out += user_number(info, info.lowest);
    } else if (key == "highest") {
      out += user_number(info, info.highest);
    } else if (key == "default") {
      out += info.default_text;
    } else {
      out += pattern[i];
      continue;
    }
    // Stands on the closing brace; the loop's ++i then moves past it.
    i = close;
  }
  return out;
}

std::string needs_text(const OptionInfo& info) {
  return info.needs == Capability::none ? std::string() : flags_that_can(info.needs, "", " ");
}

// Finds an asked-for option whose capability the rendering does not have. powers is a mask of the
// capabilities to look at; one whose bit is clear is passed over. The first lacking capability in
// the order of kCapabilities decides, and an empty clash means there is none.
OptionClash lacking_capability(Rendering rendering, const Asks& asks, std::uint8_t powers) {
  for (Capability capability : kCapabilities) {
    if ((powers & static_cast<std::uint8_t>(capability)) == 0 || can(rendering, capability)) continue;
    OptionClash clash;
    for (const OptionInfo& info : kOptions) {
      // There is no break, so the last row that asks is the one reported: with both gain and
      // normalize asked for, it is normalize.
      if (info.needs == capability && asks(info)) clash.option = &info;
    }
    if (clash) {
      clash.lacking = capability;
      return clash;
    }
  }
  return {};
}

// Finds two options that were both asked for and exclude each other. A non-empty `among` is a list
// of names separated by spaces, and both options must be in it.
OptionClash excluded_pair(const Asks& asks, std::string_view among) {
  const auto taken = [&](std::string_view name) {
    return among.empty() || word_index(among, ' ', name) >= 0;
  };
  for (const OptionInfo& info : kOptions) {
    // A pair may be listed in both rows, but the row with excluded_why is the one that reports it:
    // gain and normalize name each other, and only gain has the text. A new pair needs that text
    // on one side, or it is not found.
    if (info.excluded_why.empty() || !taken(info.name) || !asks(info)) continue;
    for (std::size_t from = 0; from < info.excludes.size();) {
      const std::size_t space = std::min(info.excludes.find(' ', from), info.excludes.size());
      const OptionInfo* other = find_option(info.excludes.substr(from, space - from));
      from = space + 1;
      // The first match in table order, then in the order of excludes, is returned. A name in
      // excludes that no row has is skipped without notice.
      if (other != nullptr && taken(other->name) && asks(*other)) return {&info, other};
    }
  }
  return {};
}

std::string clash_reason(const OptionClash& clash, Rendering rendering) {
  // No other option means that lacking_capability made the clash; otherwise it is a pair from
  // excluded_pair. The clash must not be empty, since its option is dereferenced.
  if (clash.other == nullptr) {
    const CapabilityInfo& power = capability_info(clash.lacking);
    const RenderingInfo* used = find_rendering(rendering);
    // Some capabilities have their own words for what was asked; the option's name is used when
    // they have none.
    const std::string asked = power.asked_as.empty() ? "--" + std::string(clash.option->name)
                                                     : std::string(power.asked_as);
    return "the " + std::string(used != nullptr ? used->words : "rendering") + " " +
           std::string(power.lacking) + "; " + asked + " goes with " +
           flags_that_can(clash.lacking, "--", " or ");
  }
  const OptionInfo& info = *clash.option;
  // The text for the other's place among the excluded, or the only one.
  const int place = word_index(info.excludes, ' ', clash.other->name);
  // excluded_why holds either one text for all the excluded options or one for each, in the order
  // of excludes. For stems with format the place in "check format" is 1, so the second text is
  // taken; loop-points has a single text for both loops and fade.
  const int texts = word_count(info.excluded_why, '|');
  std::string why(word_at(info.excluded_why, '|', texts == 1 ? 0 : place));
  const std::string other = "--" + std::string(clash.other->name);
  // 7 is the length of "{other}". Only the first one is replaced, so a text should hold it once.
  if (const std::size_t at = why.find("{other}"); at != std::string::npos) why.replace(at, 7, other);
  return why;
}

std::string clash_problem(const OptionClash& clash) {
  if (clash.other == nullptr) {
    return "bad option " + std::string(capability_info(clash.lacking).field) + ": only " +
           renderings_that_can(clash.lacking) + " " +
           std::string(capability_info(clash.lacking).having);
  }
  // A row's own wording in terms of fields goes before the general sentence about the two names.
  if (!clash.option->excluded_field_why.empty()) {
    return "bad option " + std::string(clash.option->excluded_field_why);
  }
  return "bad option " + std::string(clash.option->name) + ": it goes without " +
         std::string(clash.other->name);
}

std::string conversion_clash(const ConvertOptions& options, std::uint8_t powers, bool excludes) {
  // A request is judged from the fields alone, so a value equal to the default does not count, and
  // a row without asks takes no part. In this table that leaves loop-points with loops or fade as
  // the pairs that can be found here; gain does not ask while normalize is set.
  const Asks asks = [&](const OptionInfo& info) { return info.asks != nullptr && info.asks(options); };
  // A lacking capability goes before an excluded pair, so one problem is reported at a time. An
  // empty string means that there is no clash.
  OptionClash clash = lacking_capability(options.rendering, asks, powers);
  if (!clash && excludes) clash = excluded_pair(asks);
  return clash ? clash_problem(clash) : std::string();
}

Rendering rendering_for(const ConvertOptions& options) {
  const Asks asks = [&](const OptionInfo& info) { return info.asks != nullptr && info.asks(options); };
  // The first rendering in table order that can do all that is asked wins, even if the one in
  // options could do it too. When none can, options.rendering is returned unchanged and still
  // lacks something.
  for (const RenderingInfo& rendering : rendering_table()) {
    if (!lacking_capability(rendering.id, asks)) return rendering.id;
  }
  return options.rendering;
}

bool parse_option_value(const OptionInfo& info, std::string_view text, OptionValue& value) {
  // The value is reset first, so nothing remains from an earlier option. After a false return,
  // number may hold a part or an out-of-range result and must not be stored. given becomes true
  // even for an empty text, so an option written without a value must not pass through here if
  // store is to see the difference.
  value = OptionValue{};
  value.text = text;
  value.given = true;
  switch (info.type) {
    case OptionType::flag:
      return text.empty();
    case OptionType::count: {
      // The limit on length comes before the sum, which keeps n far from overflow: ten digits
      // still fit in 64 bits. Leading zeros count as digits, so "008000" is too long for a rate
      // with 5.
      if (text.empty() || text.size() > info.digits) return false;
      std::int64_t n = 0;
      for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
      }
      value.number = n;
      return n >= info.lowest && n <= info.highest;
    }
    case OptionType::decibels:
    case OptionType::seconds: {
      const bool db = info.type == OptionType::decibels;
      std::int64_t n = 0;
      // A sign is accepted only where the range goes below zero, so a fade refuses even "+5".
      if (!parse_decimal(text, db ? 2 : 3, info.lowest < 0, n)) return false;
      value.number = n;
      return n >= info.lowest && n <= info.highest;
    }
    case OptionType::choice:
      // The number is the place of the word and not its meaning: "24" in "8|16|24" gives 2. An
      // unknown word leaves -1, which must not reach a store that uses it as an index.
      value.number = choice_index(info.choices, text);
      return value.number >= 0;
    case OptionType::voices: {
      // Voice 1 is bit 0: "1,3" gives 1 | 4 = 5, and a voice named twice changes nothing. An empty
      // item, as in "1," or "1,,3", is refused.
      bool ok = !text.empty();
      for (std::size_t from = 0; ok && from <= text.size();) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string_view item = text.substr(from, comma - from);
        ok = item.size() == 1 && item[0] >= '1' && item[0] <= '6';
        if (ok) value.number |= std::int64_t{1} << (item[0] - '1');
        from = comma + 1;
      }
      return ok;
    }
    case OptionType::levels: {
      // Only checks the list; the levels are thrown away, and a store that needs them parses the
      // text again.
      std::array<std::int8_t, CHANNEL_COUNT> levels{};
      return parse_levels(info, text, levels);
    }
    case OptionType::file:
      // A name; of the special words only those of `choices` ("-").
      return !text.empty() && (text != "-" || info.choices == "-");
  }
  return false;
}

bool parse_levels(const OptionInfo& info, std::string_view text,
                  std::array<std::int8_t, CHANNEL_COUNT>& levels) {
  // Voices that the list does not reach keep 0: "-50,50,0" sets the first three. After a false
  // return the array may be partly filled.
  levels = {};
  std::size_t voice = 0;
  for (std::size_t from = 0; from <= text.size(); ++voice) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    std::string_view item = text.substr(from, comma - from);
    from = comma + 1;
    const bool negative = !item.empty() && item[0] == '-';
    if (!item.empty() && (item[0] == '-' || item[0] == '+')) item.remove_prefix(1);
    // Tested before the write below, so a list with more items than channels is refused instead of
    // running past the array. One sign has been removed by now, which leaves up to three digits;
    // an empty text or a comma at the end gives an empty item and fails.
    if (voice >= levels.size() || item.empty() || item.size() > 3) return false;
    std::int64_t n = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    if (negative) n = -n;
    // Three digits can exceed what int8_t holds, so the range is checked before the cast; the
    // row's lowest and highest must themselves fit in it.
    if (n < info.lowest || n > info.highest) return false;
    levels[voice] = static_cast<std::int8_t>(n);
  }
  return true;
}

}  // namespace tinkra
