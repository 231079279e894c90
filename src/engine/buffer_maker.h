#pragma once
// Makes the sample buffers of one reading (the mix and each stem) in the
// rendering its options ask for, as the table of renderings makes them
// (engine/renderings.h). The buffers one maker makes share what they can:
// the band-limited ones one table of steps and one crew of threads, as they
// make their samples in turn.

#include <memory>

#include "engine/convert.h"
#include "tone/renderer.h"

namespace tinkra {

// Whether the buffers of the options' rendering make their samples on a
// crew of threads (ConvertOptions::crew), which the caller may then start
// as it needs its threads started.
bool makes_on_crew(const ConvertOptions& options);

class BufferMaker {
 public:
  explicit BufferMaker(const ConvertOptions& options);
  ~BufferMaker();
  std::unique_ptr<Renderer> make();
  // The crew that the buffers made so far share; null when they have none.
  Crew* crew() const { return parts_.crew ? parts_.crew->get() : nullptr; }

 private:
  const RenderingInfo* rendering_;
  BufferParts parts_;
};

}  // namespace tinkra
