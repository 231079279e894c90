#pragma once
// Running one channel's commands.

namespace tinkra {

struct Conversion;

// Carries out the channel's commands from its cursor until it starts a note or
// rest, or meets the end of its text, where it is marked ended (silent, with
// remaining ENDED_MARK and the cursor left on the terminator).
void interpret_channel(Conversion& conv, int channel);

}  // namespace tinkra
