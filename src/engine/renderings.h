#pragma once
// The renderings, described once: how each one's buffers are made and what
// it can do beyond one channel of 8-bit samples as the score gives them.
// The options that need such a power name it (engine/option_table.h); the
// checks of every front end, the buffers' maker and the C library's values
// of the rendering read this table, so that a new rendering is its buffer,
// its row here and its test.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tone/crew.h"
#include "tone/step_kernel.h"

namespace tinkra {

class Renderer;

enum class Rendering : std::uint8_t {
  exact,  // ideal square waves sampled on the tick grid (the default)
  plain,  // the same samples, made one by one: the reference for `exact`
  // The same voices and timing with every change of level as a band-limited
  // step: nothing folds back from above half the rate.
  band_limited,
};

// What a rendering can do beyond the exact rendering's one channel of
// 8-bit samples kept as made, each a bit. Their order is the order in which
// the checks name an option that needs one.
enum class Capability : std::uint8_t {
  none = 0,
  bits = 1,     // samples of 16 or 24 bits
  step = 2,     // a band-limited step, of a shape that can be chosen
  threads = 4,  // its samples made on a crew of threads
  stereo = 8,   // two channels
  gain = 16,    // a gain, or a peak brought to a level
};
inline constexpr Capability kCapabilities[] = {Capability::bits, Capability::step,
                                              Capability::threads, Capability::stereo,
                                              Capability::gain};

struct CapabilityInfo {
  Capability capability = Capability::none;
  // What a rendering without it does, after "the exact rendering ".
  std::string_view lacking;
  // What a rendering with it does, after "only the band-limited rendering ".
  std::string_view having;
  // What the command line calls an option that needs it ("a gain"); empty:
  // the option itself (--bits).
  std::string_view asked_as;
  // The name of the conversion's field that the engine's message gives; empty:
  // a rendering without it leaves the field aside (its bits, its threads).
  std::string_view field;
};

const CapabilityInfo& capability_info(Capability capability);

// What the buffers of one reading share, made by the first buffer that
// needs it: the table of steps and the crew of threads.
struct BufferParts {
  StepPhase phase = StepPhase::by_rate;
  std::uint32_t threads = 0;
  std::shared_ptr<StepKernel> kernel;
  std::shared_ptr<CrewOnCall> crew;
};

struct RenderingInfo {
  Rendering id = Rendering::exact;
  std::string_view name;   // as the engine's messages name it: band_limited
  std::string_view words;  // as sentences do: band-limited rendering
  // The program's flag that asks for it (--band-limited); empty: none.
  std::string_view option;
  // Its value for the C library's callers (TINKRA_RENDERING_); -1: none.
  int library_value = -1;
  std::uint8_t can = 0;  // its Capability bits
  std::unique_ptr<Renderer> (*make)(BufferParts& parts) = nullptr;
};

// Every rendering, the default first.
std::span<const RenderingInfo> rendering_table();
// The rendering of that id; null for a number that names none.
const RenderingInfo* find_rendering(Rendering id);
const RenderingInfo* find_library_rendering(std::int64_t value);

// Whether the rendering (one that exists) can do it.
bool can(Rendering rendering, Capability capability);

// The renderings that can do it: their words ("the band-limited rendering",
// each with "the" and joined by " or "), or the flags that ask for them
// ("--band-limited", as `flags`: "band-limited", joined by `between`).
std::string renderings_that_can(Capability capability);
std::string flags_that_can(Capability capability, std::string_view dashes,
                           std::string_view between);

// The renderings as a message lists them: "exact (0), plain (1) or
// band_limited (2)", by the engine's numbers or the library's.
std::string rendering_values(bool library);

}  // namespace tinkra
