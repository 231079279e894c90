#pragma once
// Everything one conversion works on: the options, the six voices with their
// tone channels and the timing base, the score reader, the WAVE writer, the
// renderer and the counters. Built once per pass; a test builds a fresh one
// over memory.

#include <array>
#include <cstdint>
#include <memory>

#include "common/byte_io.h"
#include "common/messages.h"
#include "engine/convert.h"
#include "score/line_reader.h"
#include "score/voice.h"
#include "tone/channel.h"
#include "tone/note.h"
#include "tone/renderer.h"
#include "wav/wav_writer.h"

namespace tinkra {

static_assert(VOICE_COUNT == CHANNEL_COUNT, "voice k plays on channel k");
static_assert(FILEBUF_SIZE <= MAX_RENDER_STRETCH,
              "a renderer takes a whole buffer at once");

struct Conversion {
  Conversion(const ConvertOptions& options, ByteSource& score, ByteSink& wave,
             MessageSink& messages);
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  ConvertOptions options;
  MessageSink& messages;
  ToneGenerator tone;
  std::array<Voice, VOICE_COUNT> voices{};
  ScoreReader reader;
  WavWriter writer;
  std::unique_ptr<Renderer> renderer;
  // Samples are counted and not made: a check, or the measuring pass over a
  // score whose WAVE goes to a sink that cannot seek.
  bool measuring = false;
  std::uint32_t sample_count = 0;  // samples made
  std::uint32_t data_size = 0;     // bytes of sample data
  // The most bytes of sample data the pass may make, and the failure that
  // stops it there: the WAVE limit, or the size of a measuring pass that a
  // header already sent gave, which a second reading must not pass.
  std::uint32_t data_limit = MAX_DATA_SIZE;
  MessageId past_limit = MessageId::data_too_large;
  std::uint32_t warnings = 0;
  std::uint32_t errors = 0;
  std::uint8_t sounding_voices = 0;
  // For the extra warnings: whether the last read ended in a cut, and which
  // notes of the table were reported as too high for the rate.
  bool last_read_cut = false;
  std::array<bool, TONE_PERIODS.size()> folded{};
};

}  // namespace tinkra
