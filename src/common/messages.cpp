/*
 * Keeps the kind and wording of the program's messages in one constant table and hands out a row
 * by its id. A row holds the id, the kind, the default text, the gnu form's text and a hint; some
 * end with a flag and a command letter too. The id doubles as the row's index, so a lookup needs
 * no search, but the rows must stand in the enumeration's order, which is checked while compiling.
 * In the texts %s stands for a message's subject and %d for its detail, which can be words, so
 * they are not printf formats.
 */
#include "common/messages.h"

#include <array>

namespace tinkra {

namespace {

using enum MessageId;
// One-letter names keep the table's rows short. A warning may have an empty default text, as
// joined_note has, and its wording then stands in the gnu form's columns alone. Warnings cover the
// run as well as the score, samples_clipped and old_stem_left for example, so the kind does not
// tell what a message is about.
constexpr MessageKind W = MessageKind::warning;
// Used for mistakes in the score's commands only. Rows whose hint holds %r or %k end with a
// command's letter, such as 'L' for lengths and 'T' for the tempo, and their hints state no limits
// in numbers. A new row with %r needs its letter too.
constexpr MessageKind E = MessageKind::error;
// Each failure has a default text, unlike some of the errors, and the text brings its own line
// breaks: data_too_large begins with one, bad_option ends with one and open_error has none. The
// notices, completed and checked, spell out their kind in the table because no letter stands for
// it.
constexpr MessageKind F = MessageKind::failure;

// One row per message, in the order of MessageId. Twelve errors about
// commands share the empty default text: the command shown tells them apart
// there, while the gnu form names each one.
constexpr std::array<MessageInfo, MESSAGE_COUNT> kMessages = {{
    // The gnu form lists the commands from the score language's table.
    {unknown_command, W, "ignored", "Unknown command ignored", ""},
    {ignored_setting, W, "ignored", "Command ignored", "M and S have no effect"},
    {too_short_tone, W, "Too short tone", "Too short tone",
     "shorter than one sample; it still plays; use a higher rate or a longer note"},
    {note_too_low, E, "Too low octave", "Too low octave",
     "notes are C of octave 1 to B of octave 8, after accidentals and key shift"},
    {note_too_high, E, "Too high octave", "Too high octave",
     "notes are C of octave 1 to B of octave 8, after accidentals and key shift"},
    {rest_with_accidentals, E, "", "Accidental on a rest",
     "a rest takes a length and dots only"},
    {length_too_small, E, "Too small number", "Too small length",
     "a length is %r", true, 'L'},
    {length_too_large, E, "Too large number", "Too large length",
     "a length is %r", true, 'L'},
    {number_too_long, E, "Too large number", "Too long number",
     "a number has at most nine digits"},
    {length_with_accidentals, E, "", "Sign on a default length",
     "L takes a length %r without a sign", true, 'L'},
    {length_with_dots, E, "", "Dots on a default length", "L takes no dots"},
    {setting_with_dots, E, "", "Dots on a setting",
     "T, V, O, K, M and S take no dots"},
    {tempo_out_of_range, E, "", "Tempo out of range", "tempo is %r", true, 'T'},
    {volume_out_of_range, E, "", "Volume out of range", "volume is %r", true, 'V'},
    {octave_out_of_range, E, "", "Octave out of range", "octave is %r", true, 'O'},
    {key_out_of_range, E, "", "Key shift out of range", "key shift is %r", true,
     'K'},
    // A relative change keeps the value it moves within that value's range.
    {octave_below_range, E, "Too low octave", "Too low octave", "octave is %r",
     true, 'O'},
    {octave_above_range, E, "Too high octave", "Too high octave", "octave is %r",
     true, 'O'},
    {volume_below_range, E, "Too low volume", "Too low volume", "volume is %r",
     true, 'V'},
    {volume_above_range, E, "Too high volume", "Too high volume", "volume is %r",
     true, 'V'},
    {relative_with_dots, E, "", "Dots on a relative change", "%k take no dots",
     true, '<'},
    {separated_number, W, "", "Number after a separator is not the command's value",
     "write the number right behind its command", false},
    {sign_dropped, W, "", "Sign ignored",
     "T, V, O and L take no sign; the number is read without it", false},
    {line_cut, W, "", "Line longer than 998 characters is cut here",
     "each piece plays as a line of its own, which shifts the voices", false},
    {voice_dropped, W, "", "Seventh voice ignored", "a line has at most six voices",
     false},
    {folded_note, W, "", "Note at or above half the sampling rate",
     "it sounds at a wrong, folded pitch; use a higher rate", false},
    {byte_order_mark, W, "", "UTF-8 byte-order mark at the start of the score",
     "its bytes are read as commands; save the score without it", false},
    {looks_like_utf16, W, "", "Score looks like UTF-16",
     "reading stops at the first NUL byte of each line; save it as ASCII or UTF-8",
     false},
    {loop_not_returning, W, "Loop does not come back", "Loop does not come back",
     "a player that loops the file repeats the loop as the intro left the voice; "
     "set the value again at the loop's first line"},
    {joined_note, W, "", "Note of the same pitch right after another sounds as one with it",
     "put a short rest between them, as C8. R16 in place of C4", false},
    {voice_ends_early, W, "", "Voice ends before the last of its line",
     "the next line starts when the last voice ends; each voice keeps its own "
     "tempo and lengths", false},
    {silent_voice, W, "", "Voice never sounds in the whole score",
     "its notes are all rests or at volume 0", false},
    {option_invalid, W, "warning: option\"%s\" is invalid.\n", "unknown option",
     "see --help"},
    // The detail is the rates taken, which the option table states.
    {bad_frequency, F, "error: Bad Frequency '%s'.", "bad sampling rate",
     "the rate is %d Hz"},
    {bad_filename, F, "error: Bad filename.", "bad score name",
     "the score's name needs a dot fourth from its end (song.mml), and names are "
     "at most 257 characters"},
    {open_error, F, "file \"%s\" open error.", "cannot open", ""},
    {same_file, F, "error: input and output are the same file.",
     "the score and the output are the same file", ""},
    {same_file_as, F, "tinkra: %s is the same file as %d\n", "is the same file",
     ""},
    {old_file_kept, F, "tinkra: the old %s is kept as %d\n",
     "the old file is kept", ""},
    {read_error, F, "\nfile read error.", "cannot read the score", ""},
    {write_error, F, "\nfile write error.", "cannot write the output", ""},
    {data_too_large, F, "\nerror: WAVE data too large.",
     "the output would pass the 4 GiB limit of a WAVE file", ""},
    {unknown_option, F, "tinkra: unknown option \"%s\"; tinkra --help=all lists them all\n",
     "unknown option", "tinkra --help=all lists them all"},
    // The detail says what a name needs.
    {bad_name, F, "tinkra: bad name \"%s\": %d\n", "bad name", ""},
    {misspelt_option, F,
     "tinkra: unknown option \"%s\"; did you mean %d? (tinkra --help=all lists them all)\n",
     "unknown option", "tinkra --help=all lists them all"},
    {bad_option_value, F, "tinkra: bad value in \"%s\": %d\n", "bad value", ""},
    {no_output_name, F,
     "tinkra: a score from standard input needs an output name (- for standard output)\n",
     "a score from standard input needs an output name", "- writes to standard output"},
    {terminal_input, F,
     "tinkra: standard input is a terminal; pipe a score in or name its file\n",
     "standard input is a terminal", "pipe a score in or name its file"},
    {stream_closed, F, "tinkra: - names standard %s, which is closed\n",
     "the standard stream that - names is closed", ""},
    {output_looks_like_score, F,
     "tinkra: the output name \"%s\" ends in .mml, as a score's does, and the file "
     "would be overwritten with WAVE data; give it as --output=%s to write it all "
     "the same\n",
     "the output name ends in .mml", "give it as --output=NAME to write it all the same"},
    {score_too_large, F, "tinkra: %s: the score is larger than %d\n",
     "the score is too large to hold", "name the score's file instead"},
    {score_changed, F, "\nerror: the score changed while it was read.",
     "the score read differently the second time",
     "the size in the header, sent first, is that of the first reading; leave "
     "the score as it is until the run ends"},
    // The detail holds the option, its value and what is accepted.
    {bad_option, F, "tinkra: %d\n", "bad option", ""},
    {out_of_memory, F, "\ntinkra: out of memory\n", "out of memory", ""},
    // The detail says what went wrong.
    {internal_error, F, "\ntinkra: %d\n", "internal error", ""},
    // The detail tells the count, the time and the gain that fits.
    {samples_clipped, W, "\nwarning: %d\n", "samples clipped", ""},
    {no_sound_files, F,
     "tinkra: this tinkra cannot write %s: it was built without libsndfile "
     "(install libsndfile1-dev and build it again)\n",
     "built without libsndfile", "install libsndfile1-dev and build again"},
    // The detail is libsndfile's own text.
    {sound_file_error, F, "tinkra: cannot encode %s: %d\n", "cannot encode the sound", ""},
    {midi_fixed_tempo, W,
     "tinkra: warning: %s keeps the notes' times under a fixed tempo of 120, "
     "not the score's tempos: %d\n",
     "the MIDI file has a fixed tempo", ""},
    {old_stem_left, W, "tinkra: warning: %s is %d\n", "stem left from an earlier run",
     "it is not a stem of this mix; remove it"},
    // The subject is the output's name.
    {opus_default_rate, W,
     "tinkra: note: %s is Ogg Opus, made at 48000 Hz (--rate= can choose 8000, 12000, "
     "16000 or 24000)\n",
     "Ogg Opus is made at 48000 Hz", ""},
    {opus_rate, F,
     "tinkra: %s is Ogg Opus, which takes a rate of 8000, 12000, 16000, 24000 or 48000 Hz, "
     "not %d: give --rate=48000, or no rate\n",
     "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz", "give --rate=48000, or no rate"},
    // The subject is the MIDI file's name, the detail names the track.
    {midi_track_too_long, F,
     "tinkra: %s cannot be written: %d would be longer than the 4 GiB a MIDI track can "
     "count\n",
     "a MIDI track longer than 4 GiB", "play fewer loops, or leave out --midi"},
    // The detail names the option and what is wrong.
    {bad_loop, F, "tinkra: %d\n", "bad loop", ""},
    {cannot_watch, F, "tinkra: cannot watch %s\n", "cannot watch the directory", ""},
    {output_left, F, "tinkra: %s left as it was\n", "left as it was",
     "fix the score and save it again"},
    {completed, MessageKind::notice, "\nCompleted.\n", "", ""},
    {checked, MessageKind::notice, "\nChecked: %d.\n", "checked", ""},
}};

// Compares each row's id with its index, as a constexpr function so that the static_assert below
// can run it. A row left out in the middle moves the later ones up one place and is caught there.
// With ignored_setting (1) and too_short_tone (2) exchanged, index 1 would hold id 2 and the
// result would be false.
constexpr bool rows_in_order() {
  // MESSAGE_COUNT is also the array's size, so the loop reaches the last element and does not pass
  // it. Rows beyond that number are already refused by the array's initializer.
  for (int i = 0; i < MESSAGE_COUNT; ++i) {
    // Equality is asked for, not just rising ids: ids that rose with a gap would still lead
    // message_info to the wrong row.
    if (static_cast<int>(kMessages[static_cast<std::size_t>(i)].id) != i) {
      return false;
    }
  }
  return true;
}
// Stops the build when an id is put among the others without a row at the same place, or when a
// row is moved; otherwise the mistake would show only at run time, as the wrong text for a
// message. Only the ids are checked: a row with the wrong kind, wording or placeholders still
// passes.
static_assert(rows_in_order(), "every message has its row, in order");

}  // namespace

// Finds the row by position alone. The reference is to a constant that lives as long as the
// program, so a caller may keep it. The texts come back with their placeholders still in them. The
// id must be one of the table's, from 0 to MESSAGE_COUNT - 1, because operator[] of std::array is
// not required to test the range; this matters for an id made by a cast from a number.
const MessageInfo& message_info(MessageId id) {
  return kMessages[static_cast<std::size_t>(id)];
}

}  // namespace tinkra
