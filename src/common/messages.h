#pragma once
// Every message the converter can give, as data: one table of texts that the
// code, the formatters and the tests all read, and the record that carries
// one message with its position from where it arises to the formatter that
// prints it.

#include <cstdint>
#include <string_view>

namespace tinkra {

enum class MessageKind : std::uint8_t {
  warning,  // about the score; the conversion goes on
  error,    // about a command of the score; the conversion stops
  failure,  // about the command line, a file or the system; the run stops
  notice,   // the end of a completed run
};

enum class MessageId : std::uint8_t {
  // About commands of the score.
  unknown_command,
  ignored_setting,
  too_short_tone,
  note_too_low,
  note_too_high,
  rest_with_accidentals,
  length_too_small,
  length_too_large,
  number_too_long,
  length_with_accidentals,
  length_with_dots,
  setting_with_dots,
  tempo_out_of_range,
  volume_out_of_range,
  octave_out_of_range,
  key_out_of_range,
  octave_below_range,
  octave_above_range,
  volume_below_range,
  volume_above_range,
  relative_with_dots,
  // Music that is quietly changed; reported in the gnu form only.
  separated_number,
  sign_dropped,
  line_cut,
  voice_dropped,
  folded_note,
  byte_order_mark,
  looks_like_utf16,
  // A loop whose end leaves a voice otherwise than its start found it.
  loop_not_returning,
  // What surprises musicians; gnu form only, never changing a sample.
  joined_note,
  voice_ends_early,
  silent_voice,
  // About the command line, the files and the system.
  option_invalid,
  bad_frequency,
  bad_filename,
  open_error,
  same_file,
  same_file_as,
  old_file_kept,
  read_error,
  write_error,
  data_too_large,
  unknown_option,
  // With options: why a name is refused, and the option that a misspelt
  // one most likely means.
  bad_name,
  misspelt_option,
  bad_option_value,
  no_output_name,
  terminal_input,
  stream_closed,
  output_looks_like_score,
  score_too_large,
  score_changed,
  bad_option,
  out_of_memory,
  internal_error,
  // The output clipped: how many samples, when, and what would fit.
  samples_clipped,
  no_sound_files,
  sound_file_error,
  midi_fixed_tempo,
  // With --stems: an old stem at the name of a voice that does not sound.
  old_stem_left,
  opus_default_rate,
  opus_rate,
  midi_track_too_long,
  bad_loop,
  // --watch: a directory that cannot be watched; a run that did not
  // complete, whose output stays as it was.
  cannot_watch,
  output_left,
  // The end of a run: completed, or a check done.
  completed,
  checked,
};

inline constexpr int MESSAGE_COUNT = static_cast<int>(MessageId::checked) + 1;

struct MessageInfo {
  MessageId id;
  MessageKind kind;
  // The default console's text. For messages about a command it stands
  // between "warning:" or "error:" and the command; for the others it is the
  // whole text, with %s where the subject goes and %d where the detail goes.
  std::string_view classic;
  // The gnu form's text and what would have been accepted (may be empty).
  std::string_view text;
  std::string_view hint;
  // Whether the default console shows it at all.
  bool in_classic = true;
  // The command whose row of the score language's table fills the hint's
  // slot: %r takes its range ("1 to 255"), %k the characters of every row
  // of its kind ("< > { }"); 0 for none.
  char command = 0;
};

const MessageInfo& message_info(MessageId id);

// What the closing message of a run (completed, checked) tells: the
// samples made at the rate, and the counts. The formatters make its text.
struct RunSummary {
  std::uint64_t samples = 0;
  std::uint32_t rate = 0;
  std::uint32_t warnings = 0;
  std::uint32_t errors = 0;
  // For samples_clipped: the count, the first clipped sample, the peak
  // before any gain as a share of full scale, and whether the rendering
  // takes a gain (the exact one keeps its samples as they are).
  std::uint32_t clipped = 0;
  std::uint32_t first_clipped = 0;
  double peak = 0;
  bool takes_gain = false;
};

// One message. The views point into the caller's text and are valid only
// while the message is being reported.
struct Message {
  Message() = default;
  explicit Message(MessageId id) : id(id) {}

  MessageId id = MessageId::completed;
  std::string_view command;   // the command as written, for score messages
  std::string_view subject;   // a file name or an option's text
  // What went wrong, or a summary; for a score message, what its text
  // leaves to the case ("voice 2 ends 2.000 s before voice 1").
  std::string_view detail;
  std::int32_t line = 0;      // in the score file, from 1; 0 for none
  std::int32_t column = 0;    // in bytes, from 1; 0 for none
  int voice = -1;             // 0..5; -1 for none
  int system_error = 0;       // errno of a failed system call, 0 for none
  RunSummary summary;         // for the closing message

  MessageKind kind() const { return message_info(id).kind; }
};

// Where a conversion's messages go.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Before every read of a score line (or piece of one), with the count of
  // reads so far, this one included.
  virtual void progress(std::int32_t /*read_count*/) {}
  virtual void report(const Message& message) = 0;
};

}  // namespace tinkra

namespace tinkra {

// Whether the message is about the score (a command, a line or the text),
// and so carries a position, rather than about the command line or a file.
inline bool is_score_message(MessageId id) {
  return id < MessageId::option_invalid;
}

}  // namespace tinkra
