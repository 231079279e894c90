#pragma once
// The playback loop as plainly as it can be written: one turn, one sample.
// The product's loop makes whole stretches of samples at once; it must give
// the same bytes as this one.

namespace tinkra {
struct Conversion;
}

namespace tinkra::testing {

void run_reference_playback(Conversion& conv);

}  // namespace tinkra::testing
