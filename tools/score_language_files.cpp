// Writes the files made from the score language's table (score/language.h)
// and the note names and frequencies (tone/pitch.h):
//   tinkra_language_files textmate|vim|js FILE
// textmate: the TextMate grammar of the editors' packages; vim: Neovim's
// syntax file; js: the page's module of the language. Each is made as the
// program or the page is built, and git keeps none: the build writes the
// editors' grammars where the editors load them. The file is written under
// another name and then renamed, so that a build running beside another
// never leaves it half written for an editor or a test to read.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

#include "score/language.h"
#include "tone/pitch.h"

namespace tinkra {
namespace {

// The names go into the page's module as each command's kind, so renaming one changes what the
// page has to compare with. The switch has no default, which lets a compiler warn when a new kind
// lacks a case; the return after it covers a value outside the enumeration.
const char* kind_name(CommandKind kind) {
  switch (kind) {
    case CommandKind::note: return "note";
    case CommandKind::rest: return "rest";
    case CommandKind::setting: return "setting";
    case CommandKind::relative: return "relative";
    case CommandKind::ignored: return "ignored";
    case CommandKind::separator: return "separator";
    case CommandKind::voice_end: return "voice_end";
    case CommandKind::line_end: return "line_end";
    case CommandKind::unknown: return "unknown";
  }
  return "unknown";
}

// Gives the text with its surrounding quotes, so callers add none: a"b becomes "a\"b". Bytes
// without a case are copied unchanged, which lets UTF-8 through.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      // A view goes by its length, so a NUL in the middle does not end the text and is written as
      // an escape.
      case '\0': out += "\\u0000"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// The characters of the rows of `kinds`, letters in both cases, as the
// inside of a regular expression's bracket; line feeds and NULs left out.
template <typename... Kinds>
std::string characters(Kinds... kinds) {
  std::string out;
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    // The fold skips a row only when its kind differs from every kind asked for, so a row matching
    // one of them is kept.
    if (((row.kind != kinds) && ...)) continue;
    for (char c : row.characters) {
      if (c == '\n' || c == '\0') continue;
      if (c == '\t') {
        // Two characters, a backslash and a t, for the regular expression to read as a tab. In the
        // JSON grammar pattern() doubles the backslash, and parsing the JSON undoes that.
        out += "\\t";
      } else if (c == '-' || c == ']' || c == '\\' || c == '^') {
        // Inside a bracket a bare '-' could form a range, ']' would close it, and a leading '^'
        // would negate it.
        out += '\\';
        out += c;
      } else {
        out += c;
      }
      // The grammar sets no case rule of its own, so both cases must stand in the bracket: a row's
      // C adds "Cc".
      if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// A pattern as a JSON string: backslashes and quotes escaped.
std::string pattern(const std::string& regex) { return json_string(regex); }

std::string textmate() {
  // These sets are pasted between brackets below. Notes, rests, settings and separators each need
  // at least one character in the table, or the bracket would be empty and its pattern invalid.
  const std::string notes = characters(CommandKind::note);
  const std::string rests = characters(CommandKind::rest);
  const std::string settings =
      characters(CommandKind::setting, CommandKind::relative, CommandKind::ignored);
  const std::string separators = characters(CommandKind::separator);
  const std::string ends = characters(CommandKind::voice_end, CommandKind::line_end);
  std::string out;
  out += "{\n";
  out += "  \"$schema\": \"https://raw.githubusercontent.com/martinring/tmlanguage/master/tmlanguage.json\",\n";
  out += "  \"name\": \"Tinkra score\",\n";
  out += "  \"scopeName\": \"source.tinkra\",\n";
  out += "  \"comment\": \"Made by tinkra_language_files from the score language's table as tinkra is built.\",\n";
  // Where two patterns match at the same place, the earlier one wins. "unknown" matches nearly any
  // single character, so it has to stay last.
  out += "  \"patterns\": [\n";
  out += "    { \"include\": \"#comment\" },\n";
  out += "    { \"include\": \"#voice\" },\n";
  out += "    { \"include\": \"#note\" },\n";
  out += "    { \"include\": \"#setting\" },\n";
  out += "    { \"include\": \"#separator\" },\n";
  out += "    { \"include\": \"#unknown\" }\n";
  out += "  ],\n";
  out += "  \"repository\": {\n";
  out += "    \"comment\": {\n";
  out += "      \"match\": " + pattern(";.*$") + ",\n";
  out += "      \"name\": \"comment.line.semicolon.tinkra\"\n";
  out += "    },\n";
  out += "    \"voice\": {\n";
  out += "      \"match\": " + pattern(",") + ",\n";
  out += "      \"name\": \"punctuation.separator.voice.tinkra\"\n";
  out += "    },\n";
  out += "    \"note\": {\n";
  // A note's signs are taken by the first group, which leaves the second empty: "C+4." splits into
  // "C+", "", "4" and ".". A rest takes no sign in the first group, so signs after it land in the
  // second and are marked illegal.
  out += "      \"match\": " + pattern("([" + notes + "][-+#]*|[" + rests + "])([-+#]*)([0-9]*)(\\.*)") + ",\n";
  out += "      \"captures\": {\n";
  out += "        \"1\": { \"name\": \"entity.name.tag.note.tinkra\" },\n";
  out += "        \"2\": { \"name\": \"invalid.illegal.sign.tinkra\" },\n";
  out += "        \"3\": { \"name\": \"constant.numeric.length.tinkra\" },\n";
  out += "        \"4\": { \"name\": \"constant.numeric.dots.tinkra\" }\n";
  out += "      }\n";
  out += "    },\n";
  out += "    \"setting\": {\n";
  // Signs and digits together form the value here. Dots are still matched, so that they are marked
  // illegal with their command: after the letter, "120." gives "120" and an illegal ".".
  out += "      \"match\": " + pattern("([" + settings + "])([-+#]*[0-9]*)(\\.*)") + ",\n";
  out += "      \"captures\": {\n";
  out += "        \"1\": { \"name\": \"keyword.control.command.tinkra\" },\n";
  out += "        \"2\": { \"name\": \"constant.numeric.value.tinkra\" },\n";
  out += "        \"3\": { \"name\": \"invalid.illegal.dots.tinkra\" }\n";
  out += "      }\n";
  out += "    },\n";
  out += "    \"separator\": {\n";
  out += "      \"match\": " + pattern("[" + separators + "]+") + ",\n";
  out += "      \"name\": \"punctuation.separator.blank.tinkra\"\n";
  out += "    },\n";
  out += "    \"unknown\": {\n";
  // The ends are left out so that a character closing a voice or a line is not marked as an error;
  // \s does the same for blanks and the line feed.
  out += "      \"match\": " + pattern("[^" + ends + "\\s]") + ",\n";
  out += "      \"name\": \"invalid.illegal.unknown.tinkra\"\n";
  out += "    }\n";
  out += "  }\n";
  out += "}\n";
  return out;
}

// Rests share the notes' pattern here, so a sign after a rest is coloured like a note's and not
// marked as in textmate().
std::string vim() {
  const std::string notes = characters(CommandKind::note, CommandKind::rest);
  const std::string settings =
      characters(CommandKind::setting, CommandKind::relative, CommandKind::ignored);
  std::string out;
  out += "\" Scores of Tinkra: notes, commands, numbers, voice separators, comments.\n";
  out += "\" Made by tinkra_language_files from the score language's table as\n";
  out += "\" tinkra is built.\n";
  // Stops when the buffer already has a syntax; the last line written sets the variable tested
  // here.
  out += "if exists('b:current_syntax') | finish | endif\n";
  out += "syntax case ignore\n";
  out += "syntax match tinkraComment /;.*$/\n";
  out += "syntax match tinkraVoice /,/\n";
  out += "syntax match tinkraNote /[" + notes + "][-+#]*/ nextgroup=tinkraNumber\n";
  out += "syntax match tinkraCommand /[" + settings + "][-+#]*/ nextgroup=tinkraNumber\n";
  // "contained" keeps a number from matching by itself: it is tried only through the nextgroup of
  // a note or a command. It takes digits with any dots after them, as "4.", or dots alone.
  out += "syntax match tinkraNumber /[0-9]\\+\\.*\\|\\.\\+/ contained\n";
  out += "highlight default link tinkraComment Comment\n";
  out += "highlight default link tinkraVoice Delimiter\n";
  out += "highlight default link tinkraNote Identifier\n";
  out += "highlight default link tinkraCommand Keyword\n";
  out += "highlight default link tinkraNumber Number\n";
  out += "let b:current_syntax = 'tinkra'\n";
  return out;
}

// Four decimals, so 440 gives "440.0000". A C++ program starts in the "C" locale, whose decimal
// point is the '.' JavaScript needs. snprintf would cut a text longer than 31 characters.
std::string fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

std::string js() {
  std::string out;
  out += "// The score language and its notes, made by tinkra_language_files from the\n";
  out += "// table the converter reads by, as the page is built. Each command: its\n";
  out += "// characters (capitals; letters are read in either case), kind, name,\n";
  out += "// range and value alone (null where it takes no number), whether its\n";
  out += "// number takes a sign, what the number counts, and its help.\n";
  out += "export const COMMANDS = [\n";
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    // The row's own characters, not those of characters(): no lower case is added, and line feeds
    // and NULs stay, as escapes.
    out += "  { characters: " + json_string(row.characters) + ", kind: " +
           json_string(kind_name(row.kind)) + ", name: " + json_string(row.name) + ", ";
    if (row.ranged) {
      out += "low: " + std::to_string(row.low) + ", high: " + std::to_string(row.high) +
             ", alone: " + std::to_string(row.alone) + ", ";
    } else {
      // The three keys are written even without a range, so each command's object has the same
      // shape.
      out += "low: null, high: null, alone: null, ";
    }
    // The std::string comes first because two plain literals cannot be joined with +.
    out += std::string("sign: ") + (row.sign ? "true" : "false") + ", unit: " +
           json_string(row.unit) + ", help: " + json_string(row.help) +
           ", reference: " + json_string(row.reference) + " },\n";
  }
  out += "];\n\n";
  out += "// The notes of the tone table, 0 to 95: name, the chip's pitch in Hz (from\n";
  out += "// the master clock; what a rate plays differs a little), the nearest MIDI\n";
  out += "// key and that key's equal-tempered pitch.\n";
  out += "export const NOTES = [\n";
  // The place in the array is the note's number, so the order must stay that of the table.
  for (int n = 0; n < NOTE_COUNT; ++n) {
    out += "  { name: " + json_string(note_name(n)) + ", chipHz: " + fixed(chip_frequency(n)) +
           ", midiKey: " + std::to_string(midi_key(n)) +
           ", keyHz: " + fixed(key_frequency(midi_key(n))) + " },\n";
  }
  out += "];\n";
  return out;
}

}  // namespace
}  // namespace tinkra

// Exits with 0 when the file is written, 1 when it cannot be, and 2 for wrong arguments. The whole
// text is made before a file is opened, so a wrong kind leaves nothing on disk.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tinkra_language_files textmate|vim|js FILE\n";
    return 2;
  }
  const std::string what = argv[1];
  std::string text;
  if (what == "textmate") {
    text = tinkra::textmate();
  } else if (what == "vim") {
    text = tinkra::vim();
  } else if (what == "js") {
    text = tinkra::js();
  } else {
    std::cerr << "tinkra_language_files: no such file kind: " << what << "\n";
    return 2;
  }
  const std::string name = argv[2];
  // The suffix keeps the draft in the target's directory, so the rename stays within one file
  // system; the random number keeps runs side by side from sharing a draft.
  const std::string draft = name + ".new-" + std::to_string(std::random_device{}());
  // Binary, so line feeds are written as they are on every platform.
  std::ofstream out(draft, std::ios::binary);
  out << text;
  // Closing writes out what is still buffered, so the test below also sees a failure of the last
  // write, such as a full disk.
  out.close();
  // A failed open, write or close skips the rename, so an earlier file under the final name stays
  // as it was.
  if (!out || std::rename(draft.c_str(), name.c_str()) != 0) {
    std::remove(draft.c_str());
    std::cerr << "tinkra_language_files: cannot write " << name << "\n";
    return 1;
  }
  return 0;
}
