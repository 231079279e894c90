/*
 * Looks up the rendering once, at construction, then hands the same parts_ to every make(), so
 * later buffers can reuse what earlier ones left there.
 */
#include "engine/buffer_maker.h"

#include "tone/renderer.h"

namespace tinkra {

bool makes_on_crew(const ConvertOptions& options) {
  return can(options.rendering, Capability::threads);
}

BufferMaker::BufferMaker(const ConvertOptions& options)
    : rendering_(find_rendering(options.rendering)) {
  parts_.phase = options.step_phase;
  parts_.threads = options.threads;
  parts_.crew = options.crew;
}

BufferMaker::~BufferMaker() = default;

std::unique_ptr<Renderer> BufferMaker::make() {
  // A null lookup falls back to the table's first row.
  return (rendering_ != nullptr ? rendering_ : &rendering_table().front())->make(parts_);
}

}  // namespace tinkra
