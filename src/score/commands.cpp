#include <array>
#include <string_view>

#include "score/language.h"
#include "score/voice.h"

namespace tinkra {

namespace {

// Every character has exactly one handler, that of its row of the
// language; what is no command is reported as ignored. Lower-case letters
// never reach the table: parse_token hands them over as capitals.
constexpr std::array<Handler, 256> make_table() {
  std::array<Handler, 256> table{};
  table.fill(SCORE_COMMANDS.back().handler);
  for (const ScoreCommand& command : SCORE_COMMANDS) {
    for (char c : command.characters) table[static_cast<unsigned char>(c)] = command.handler;
  }
  return table;
}

constexpr std::array<Handler, 256> kHandlers = make_table();

}  // namespace

Step interpret_voice(Voice& voice, Reporter& reporter) {
  Step step;
  for (;;) {
    Token token;
    char c = parse_token(voice.cursor, token);
    bool done = false;
    try {
      done = kHandlers[static_cast<unsigned char>(c)](voice, c, token, reporter,
                                                      step);
    } catch (const CommandError&) {
      // Whoever goes on after the error goes on with the next command.
      voice.cursor = token.end;
      throw;
    }
    voice.cursor = token.end;
    if (done) return step;
  }
}

void split_line(const char* line, std::array<Voice, VOICE_COUNT>& voices) {
  const char* p = line;
  for (Voice& voice : voices) {
    voice.cursor = p;
    while (!is_terminator(*p)) ++p;
    // Only a comma leads on to another voice. With "CDE;" the first voice gets CDE and the others
    // start on the semicolon, so they end at once.
    if (*p == ',') ++p;
  }
}

bool line_holds_note(const char* line) {
  std::array<Voice, VOICE_COUNT> voices;
  split_line(line, voices);
  for (const Voice& voice : voices) {
    Token token;
    for (const char* p = voice.cursor; !is_terminator(*p); p = token.end) {
      if (kHandlers[static_cast<unsigned char>(parse_token(p, token))] ==
          handlers::note_or_rest) {
        // A rest counts too, since R shares the handler of the notes.
        return true;
      }
    }
  }
  return false;
}

namespace handlers {

bool end_of_text(Voice&, char, const Token& token, Reporter&, Step& step) {
  step = Step{StepKind::ended, 0, 0, 0, token};
  return true;
}

bool unknown(Voice&, char, const Token& token, Reporter& reporter, Step&) {
  reporter.warn(MessageId::unknown_command, token);
  return false;
}

}  // namespace handlers

}  // namespace tinkra
