#pragma once
// The handler of each kind of command. interpret_voice finds a command's
// handler in one table indexed by its character; a handler returns true when
// it has set the voice's next step (a note, a rest or the end of its text).

#include "score/voice.h"

namespace tinkra::handlers {

using Handler = bool (*)(Voice& voice, char letter, const Token& token,
                         Reporter& reporter, Step& step);

bool note_or_rest(Voice&, char letter, const Token&, Reporter&, Step&);
bool end_of_text(Voice&, char letter, const Token&, Reporter&, Step&);
bool unknown(Voice&, char letter, const Token&, Reporter&, Step&);

bool length(Voice&, char letter, const Token&, Reporter&, Step&);
bool tempo(Voice&, char letter, const Token&, Reporter&, Step&);
bool volume(Voice&, char letter, const Token&, Reporter&, Step&);
bool octave(Voice&, char letter, const Token&, Reporter&, Step&);
bool key_shift(Voice&, char letter, const Token&, Reporter&, Step&);
bool ignored_setting(Voice&, char letter, const Token&, Reporter&, Step&);

bool octave_up(Voice&, char letter, const Token&, Reporter&, Step&);
bool octave_down(Voice&, char letter, const Token&, Reporter&, Step&);
bool volume_up(Voice&, char letter, const Token&, Reporter&, Step&);
bool volume_down(Voice&, char letter, const Token&, Reporter&, Step&);
bool separator(Voice&, char letter, const Token&, Reporter&, Step&);

}  // namespace tinkra::handlers
