/*
 * Keeps two constant tables, one of the renderings and one of the wording for each capability, and
 * answers questions from them. A rendering's abilities are a mask of Capability bits; the lookups
 * and the message texts test that mask, so the answers change with the rows. A row also carries
 * the function that makes its renderer, and the band-limited one fills the caller's BufferParts on
 * first use. The lists in messages follow the order of the rows.
 */
#include "engine/renderings.h"

#include <array>

#include "engine/convert.h"
#include "tone/band_limited_renderer.h"
#include "tone/exact_renderer.h"
#include "tone/plain_renderer.h"

namespace tinkra {

namespace {

constexpr std::uint8_t bits_of(std::initializer_list<Capability> capabilities) {
  std::uint8_t bits = 0;
  for (Capability c : capabilities) bits = static_cast<std::uint8_t>(bits | static_cast<std::uint8_t>(c));
  return bits;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The first row is also what capability_info falls back on, so moving it changes that answer.
constexpr std::array<CapabilityInfo, 5> kCapabilityInfo = {{
    {.capability = Capability::bits, .lacking = "is 8-bit", .having = "makes 16 or 24 bits"},
    {.capability = Capability::step, .lacking = "has no step", .having = "has a step",
     .field = "step_phase"},
    {.capability = Capability::threads, .lacking = "runs on one thread",
     .having = "runs on threads"},
    {.capability = Capability::stereo, .lacking = "has one channel",
     .having = "makes two channels", .field = "stereo"},
    {.capability = Capability::gain, .lacking = "keeps its samples", .having = "takes a gain",
     .asked_as = "a gain", .field = "gain"},
}};

// Designated initializers must keep the order of the struct's members. A row without `can` has no
// capability bits, and one without `library_value` stays at -1, as plain does.
const std::array<RenderingInfo, 3> kRenderings = {{
    {.id = Rendering::exact, .name = "exact", .words = "exact rendering", .library_value = 0,
     .make = [](BufferParts&) -> std::unique_ptr<Renderer> { return std::make_unique<ExactRenderer>(); }},
    {.id = Rendering::plain, .name = "plain", .words = "plain rendering",
     .make = [](BufferParts&) -> std::unique_ptr<Renderer> { return std::make_unique<PlainRenderer>(); }},
    {.id = Rendering::band_limited, .name = "band_limited", .words = "band-limited rendering",
     .option = "band-limited", .library_value = 1,
     .can = bits_of({Capability::bits, Capability::step, Capability::threads, Capability::stereo,
                     Capability::gain}),
     .make = [](BufferParts& parts) -> std::unique_ptr<Renderer> {
       // Both parts are made only while their pointers are null, so a second renderer made from
       // the same BufferParts shares them. A phase or thread count changed after that has no
       // effect here.
       if (!parts.kernel) parts.kernel = std::make_shared<StepKernel>(parts.phase);
       if (!parts.crew) parts.crew = std::make_shared<CrewOnCall>(crew_helpers(parts.threads));
       return std::make_unique<BandLimitedRenderer>(parts.kernel, parts.crew);
     }},
}};
#pragma GCC diagnostic pop

// Calls fn(info) for each rendering that can do it.
template <typename Fn>
void for_each_that_can(Capability capability, Fn fn) {
  for (const RenderingInfo& info : kRenderings) {
    // Capability::none has no bit set, so it matches no rendering.
    if ((info.can & static_cast<std::uint8_t>(capability)) != 0) fn(info);
  }
}

}  // namespace

const CapabilityInfo& capability_info(Capability capability) {
  for (const CapabilityInfo& info : kCapabilityInfo) {
    if (info.capability == capability) return info;
  }
  return kCapabilityInfo.front();
}

std::span<const RenderingInfo> rendering_table() { return kRenderings; }

const RenderingInfo* find_rendering(Rendering id) {
  for (const RenderingInfo& info : kRenderings) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

const RenderingInfo* find_library_rendering(std::int64_t value) {
  for (const RenderingInfo& info : kRenderings) {
    // Without the test for 0 or more, a caller's -1 would find plain, whose -1 means that it has
    // no value.
    if (info.library_value >= 0 && info.library_value == value) return &info;
  }
  return nullptr;
}

bool can(Rendering rendering, Capability capability) {
  const RenderingInfo* info = find_rendering(rendering);
  return info != nullptr && (info->can & static_cast<std::uint8_t>(capability)) != 0;
}

std::string renderings_that_can(Capability capability) {
  std::string text;
  for_each_that_can(capability, [&](const RenderingInfo& info) {
    text += (text.empty() ? "the " : " or the ") + std::string(info.words);
  });
  return text;
}

std::string flags_that_can(Capability capability, std::string_view dashes,
                           std::string_view between) {
  std::string text;
  for_each_that_can(capability, [&](const RenderingInfo& info) {
    if (info.option.empty()) return;
    if (!text.empty()) text += between;
    text += std::string(dashes) + std::string(info.option);
  });
  return text;
}

std::string rendering_values(bool library) {
  std::string text;
  std::size_t left = 0;
  // Counts the rows that will be listed, so that the loop below can tell which separator comes
  // next.
  for (const RenderingInfo& info : kRenderings) left += !library || info.library_value >= 0;
  for (const RenderingInfo& info : kRenderings) {
    if (library && info.library_value < 0) continue;
    const int value = library ? info.library_value : static_cast<int>(info.id);
    text += std::string(info.name) + " (" + std::to_string(value) + ")";
    --left;
    // With three rows, `left` falls to 2, 1 and 0, which adds a comma, " or " and nothing. The
    // library's two rows give "exact (0) or band_limited (1)".
    text += left > 1 ? ", " : left == 1 ? " or " : "";
  }
  return text;
}

}  // namespace tinkra
