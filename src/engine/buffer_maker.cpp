#include "engine/buffer_maker.h"

#include "tone/band_limited_renderer.h"
#include "tone/exact_renderer.h"
#include "tone/plain_renderer.h"
#include "tone/step_kernel.h"

namespace tinkra {

bool makes_on_crew(const ConvertOptions& options) {
  return options.rendering == Rendering::band_limited;
}

BufferMaker::BufferMaker(const ConvertOptions& options)
    : rendering_(options.rendering),
      phase_(options.step_phase),
      threads_(options.threads),
      crew_(options.crew) {}

BufferMaker::~BufferMaker() = default;

std::unique_ptr<Renderer> BufferMaker::make() {
  switch (rendering_) {
    case Rendering::plain:
      return std::make_unique<PlainRenderer>();
    case Rendering::band_limited:
      if (!kernel_) kernel_ = std::make_shared<StepKernel>(phase_);
      if (!crew_) crew_ = std::make_shared<CrewOnCall>(crew_helpers(threads_));
      return std::make_unique<BandLimitedRenderer>(kernel_, crew_);
    case Rendering::exact:
      break;
  }
  return std::make_unique<ExactRenderer>();
}

}  // namespace tinkra
