// The C library's note records carry each note's frequency as the rate
// plays it and its nearest MIDI key, the program's --events figures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "support/capi_support.h"
#include "tinkra.h"

namespace tinkra::testing {
namespace {

TEST(CApiNotes, FrequencyAsPlayedAndTheNearestMidiKey) {
  struct Case {
    std::uint32_t rate;
    int tempo_adjust;
    std::uint32_t tick_step;  // the timing base's ticks a sample
  };
  for (const Case& c : {Case{22050, 0, 162}, Case{11025, 1, 325}, Case{8000, 0, 447}}) {
    SCOPED_TRACE(c.rate);
    tinkra_options o;
    tinkra_options_init(&o);
    o.sample_rate = c.rate;
    o.tempo_adjust = c.tempo_adjust;
    Handle score("O4 C R A O8 B\n", &o);
    ASSERT_EQ(score.opened, TINKRA_OK);
    ASSERT_EQ(tinkra_note_count(score.get()), 4u);
    struct Expected {
      int period;  // of the tone table; 0 for the rest
      int key;
    };
    const Expected rows[] = {{428, 60}, {0, -1}, {254, 69}, {14, 119}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const tinkra_note* n = tinkra_note_at(score.get(), i);
      const double hz =
          rows[i].period == 0 ? 0.0 : double(c.tick_step) * c.rate / (32.0 * rows[i].period);
      EXPECT_DOUBLE_EQ(n->frequency, hz) << i;
      EXPECT_EQ(n->midi_key, rows[i].key) << i;
    }
  }
  // C of octave 4 at the default rate: the figure of the events' example.
  Handle plain("C\n", nullptr);
  ASSERT_EQ(plain.opened, TINKRA_OK);
  EXPECT_NEAR(tinkra_note_at(plain.get(), 0)->frequency, 260.8134, 5e-5);
}

}  // namespace
}  // namespace tinkra::testing
