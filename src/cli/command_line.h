#pragma once
// The words of the command line: options, the score name and the WAVE name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/output_formats.h"
#include "engine/convert.h"
#include "tone/step_kernel.h"

namespace tinkra {

class Console;

inline constexpr std::uint32_t DEFAULT_SAMPLE_RATE = 22050;
// Names up to 257 characters, and room for a terminator.
inline constexpr std::size_t OUTPUT_NAME_SIZE = 258;
// Why a longer name is refused.
inline constexpr std::string_view NAME_TOO_LONG = "names are at most 257 characters";
// The name that stands for standard input as the score and standard output
// as the WAVE file.
inline constexpr std::string_view STANDARD_STREAM = "-";

enum class Action { convert, show_help, show_version, serve_lsp };
enum class Diagnostics { classic, gnu };
// The sound file's format (formats/output_formats.h): by the output name's
// ending (in the new modes only), or as --format names it.
using SoundFormat = FormatId;

struct CommandLine {
  std::uint32_t sample_rate = DEFAULT_SAMPLE_RATE;  // Hz, 1..MAX_SAMPLE_RATE
  bool rate_given = false;  // by /F, -r or --rate: not the default
  bool tempo_adjust = false;                         // /A, --tempo-adjust
  std::string input_name;                            // empty: no name word
  std::string output_name;
  std::string output_option;  // --output=FILE; wins over a second name
  Action action = Action::convert;
  bool quiet = false;  // no progress and no closing line
  bool check = false;  // report every problem, write nothing
  Diagnostics diagnostics = Diagnostics::classic;
  bool band_limited = false;
  std::uint8_t bits = 0;            // 8, 16 or 24 with band_limited; 0: its default
  std::int32_t gain_centibels = 0;  // --gain, in hundredths of a dB
  std::uint32_t threads = 0;        // --threads; 0: as the machine has
  StepPhase step_phase = StepPhase::by_rate;  // --phase
  bool normalize = false;           // --normalize[=DBFS]
  std::int32_t normalize_centibels = -100;
  std::uint8_t muted_voices = 0;    // bit k: voice k + 1 left out
  std::uint8_t solo_voices = 0;     // bit k: voice k + 1 alone (with the others)
  bool stems = false;               // one more file per voice that sounds
  SoundFormat format = SoundFormat::wav;
  bool format_given = false;  // by --format; else the name's ending decides
  // The files made of the notes, by their format's place in the table
  // (formats/output_formats.h), each asked for by the option of its
  // format's name: --midi=FILE, --events=FILE ("-": standard output).
  // Empty: none.
  std::array<std::string, kOutputFormats.size()> note_names;
  // For game music: the loop's first line (0: none given), its passes in
  // all (0: none given), a fade in ms (-1: none given), loop points.
  std::int32_t loop_from = 0;
  std::uint32_t loops = 0;
  std::int64_t fade_ms = -1;
  bool loop_points = false;
  bool watch = false;               // convert again at every save of the score
  // The conversion's options that have no field above, as the table of
  // options stores them; the fields above are set over them.
  ConvertOptions conversion;
  // A long option or a - name was given. Then every message goes to
  // standard error, so standard output can carry the WAVE file; without them
  // everything goes to standard output as it always has.
  bool messages_to_stderr = false;

  // The voices left out of the mix: the muted ones and, with --solo, every
  // voice not named there.
  std::uint8_t silent_voices() const {
    std::uint8_t others = solo_voices ? static_cast<std::uint8_t>(~solo_voices & 0x3F) : 0;
    return static_cast<std::uint8_t>(muted_voices | others);
  }

  // Whether the score is read more than once from its start: a loop goes
  // back to its line, a fade of the score's end measures it first.
  bool rereads_score() const { return loop_from != 0 || loops != 0 || fade_ms > 0 || loop_points; }
  // The loop's first line for the engine: 0 when there is no loop; without
  // --loop-from, the first line that plays.
  std::int32_t engine_loop_from() const {
    if (loop_from != 0) return loop_from;
    return loops != 0 || loop_points ? LOOP_FROM_FIRST_PLAYING_LINE : 0;
  }

  bool reads_standard_input() const { return input_name == STANDARD_STREAM; }
  bool writes_standard_output() const { return output_name == STANDARD_STREAM; }
};

// Reads every word after the program's own name (words[0]) into `line`,
// which keeps what was read when a word stops the run. Prints option
// warnings; stops through fatal_exit on a bad option or value, a bad name
// or a missing name (after the usage text).
void parse_command_line(std::span<const std::string_view> words,
                        CommandLine& line, Console& console);
CommandLine parse_command_line(std::span<const std::string_view> words,
                               Console& console);

// Whether the words ask for the modes with options: a long or short option
// or a - name among them, up to a word that shows the help, the version or
// starts the language server.
bool asks_for_options(std::span<const std::string_view> words);

// Takes `word` as the score name and derives the WAVE name from it.
void set_input_name(CommandLine& line, std::string_view word, Console& console);

// The number after /F: blanks and tabs skipped, one optional sign, then the
// decimal digits up to the first other character. The value saturates far
// beyond MAX_SAMPLE_RATE, so every larger number is refused whatever its length.
std::int64_t parse_frequency(std::string_view text);

// "FLAC", "Ogg Vorbis", "Ogg Opus", "WAVE".
std::string_view format_text(SoundFormat format);
// Whether this build can write FLAC and Ogg (it found libsndfile).
bool sound_files_built_in();

void print_usage_text(Console& console);
// The usage text followed by every option: what --help prints.
void print_all_options(Console& console);
[[noreturn]] void print_usage(Console& console);

inline constexpr std::string_view VERSION_TEXT = "Tinkra 0.2.0\n";

}  // namespace tinkra
