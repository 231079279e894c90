#include "engine/line_checks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <string>

#include "engine/conversion.h"
#include "engine/playback.h"

namespace tinkra {

namespace {

std::uint8_t bit_of(int voice) { return static_cast<std::uint8_t>(1u << voice); }

// Where the voice's text of the current line ended, in ticks from the
// start of the score. The voice that ends a line never runs its end: its
// last note ended `remaining` ticks from now.
std::uint64_t end_of_text(const Conversion& conv, int voice) {
  const Channel& ch = conv.tone.channels[static_cast<std::size_t>(voice)];
  if (ch.remaining == ENDED_MARK) return conv.text_end[static_cast<std::size_t>(voice)];
  const std::int64_t now =
      static_cast<std::int64_t>(conv.sample_count) * conv.tone.timing.tick_step + ch.remaining;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
}

// The voices of the line that played something and end a millisecond or
// more before its last one: one warning each, at the end of its text.
void warn_of_voices_ending_apart(Conversion& conv) {
  if (std::popcount(conv.played_in_line) < 2) return;
  std::array<std::uint64_t, CHANNEL_COUNT> ends{};
  int last = -1;
  for (int k = 0; k < CHANNEL_COUNT; ++k) {
    if (!(conv.played_in_line & bit_of(k))) continue;
    ends[k] = end_of_text(conv, k);
    if (last < 0 || ends[k] > ends[last]) last = k;
  }
  const TimingBase& timing = conv.tone.timing;
  const std::uint64_t ticks_per_second = std::uint64_t{timing.tick_step} * timing.sample_rate;
  for (int k = 0; k < CHANNEL_COUNT; ++k) {
    if (!(conv.played_in_line & bit_of(k))) continue;
    const std::uint64_t apart = ends[last] - ends[k];
    if (apart * 1000 < ticks_per_second) continue;
    char text[96];
    const int tempo = conv.voices[k].settings.tempo;
    const int last_tempo = conv.voices[last].settings.tempo;
    int n = std::snprintf(text, sizeof text, "voice %d ends %.3f s before voice %d", k + 1,
                          static_cast<double>(apart) / static_cast<double>(ticks_per_second),
                          last + 1);
    if (tempo != last_tempo && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
      std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                    ", at tempo %d against %d", tempo, last_tempo);
    }
    const std::string detail = text;
    Message m(MessageId::voice_ends_early);
    m.detail = detail;
    m.line = conv.reader.file_line;
    m.column = column_of(conv.reader, conv.voices[k].cursor);
    m.voice = k;
    report(conv, m);
  }
}

}  // namespace

void hold_message(Conversion& conv, const Message& message) {
  conv.held.push_back({message, std::string(message.command), std::string(message.detail)});
}

void give_held_messages(Conversion& conv) {
  if (conv.held.empty()) return;
  std::stable_sort(conv.held.begin(), conv.held.end(),
                   [](const Conversion::HeldMessage& a, const Conversion::HeldMessage& b) {
                     if (a.message.line != b.message.line) return a.message.line < b.message.line;
                     return a.message.column < b.message.column;
                   });
  for (Conversion::HeldMessage& held : conv.held) {
    Message m = held.message;
    m.command = held.command;
    m.detail = held.detail;
    conv.messages.report(m);
  }
  conv.held.clear();
}

void note_started(Conversion& conv, int voice, int note, std::uint8_t volume,
                  std::int64_t start, std::int64_t end, const Token& token) {
  const auto k = static_cast<std::size_t>(voice);
  if (!(conv.played_voices & bit_of(voice))) {
    conv.played_voices = static_cast<std::uint8_t>(conv.played_voices | bit_of(voice));
    conv.first_line[k] = conv.reader.file_line;
    conv.first_column[k] = column_of(conv.reader, token.start);
  }
  conv.played_in_line = static_cast<std::uint8_t>(conv.played_in_line | bit_of(voice));
  // The wave runs on from one note to the next: the same pitch at the same
  // volume with less than a sample between is one long note. So it is from
  // the end of a line to the next when the voice ends its line last.
  if (conv.options.extra_warnings && note >= 0 && volume > 0 &&
      conv.last_note[k] == note && conv.last_volume[k] == volume &&
      start - conv.last_end[k] < std::int64_t{conv.tone.timing.tick_step}) {
    report_command(conv, voice, MessageId::joined_note, token);
  }
  conv.last_note[k] = note;
  conv.last_volume[k] = volume;
  conv.last_end[k] = end;
}

void voice_ended(Conversion& conv, int voice, std::int32_t remaining) {
  const auto k = static_cast<std::size_t>(voice);
  const std::int64_t end =
      static_cast<std::int64_t>(conv.sample_count) * conv.tone.timing.tick_step + remaining;
  conv.text_end[k] = static_cast<std::uint64_t>(std::max<std::int64_t>(end, 0));
}

void finish_line(Conversion& conv) {
  if (conv.options.extra_warnings) warn_of_voices_ending_apart(conv);
  conv.played_in_line = 0;
  give_held_messages(conv);
}

void finish_score(Conversion& conv) {
  if (conv.options.extra_warnings) {
    for (int k = 0; k < CHANNEL_COUNT; ++k) {
      if (!(conv.played_voices & bit_of(k)) || (conv.sounding_voices & bit_of(k))) continue;
      Message m(MessageId::silent_voice);
      m.line = conv.first_line[static_cast<std::size_t>(k)];
      m.column = conv.first_column[static_cast<std::size_t>(k)];
      m.voice = k;
      report(conv, m);
    }
  }
  give_held_messages(conv);
}

}  // namespace tinkra
