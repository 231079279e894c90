/*
 * Builds the chain of sinks that carries one output's bytes or frames to a file or to standard
 * output. open() sets the end of the chain; hold(), encode() and write_in_background() then wrap
 * what is there at that moment, so they need to be called in that order. finish_writing() takes
 * the thread's link out again and points back at the sink behind it.
 */
#include "cli/outputs.h"

#include <system_error>

#include "cli/background_sink.h"
#include "cli/gathering_sink.h"
#include "cli/output_file.h"
#include "cli/sound_file.h"
#include "cli/standard_output.h"

namespace tinkra {

namespace {

// A file that takes its name later, together with the others of its run.
class HeldCommit : public ByteSink {
 public:
  explicit HeldCommit(OutputFile& file) : file_(file) {}
  bool write(const void* data, std::size_t size) override {
    return file_.write(data, size);
  }
  bool rewind() override { return file_.rewind(); }
  bool can_rewind() const override { return file_.can_rewind(); }
  int last_error() const override { return file_.last_error(); }
  // The file's own finish() would commit it; here success is reported with the commit still to be
  // made.
  bool finish() override { return true; }

 private:
  OutputFile& file_;
};

}  // namespace

Output::Output(OutputKind kind, std::string name, Role role, int voice, FormatId format)
    : kind_(kind),
      format_(format),
      voice_(voice),
      name_(std::move(name)),
      role_(std::move(role)) {}

// The thread goes first: it writes into the sinks below it.
Output::~Output() {
  frames_start_.reset();
  background_.reset();
  frames_end_.reset();
  encoder_.reset();
}

bool Output::open(bool files_only) {
  if (to_standard_output()) {
    standard_ = std::make_unique<StandardOutput>();
    sink_ = standard_.get();
    return true;
  }
  file_ = std::make_unique<OutputFile>();
  sink_ = file_.get();
  return file_->open(name_, files_only);
}

void Output::hold() {
  // Standard output has no name to take, so its sink stays as it is.
  if (!file_) return;
  held_ = std::make_unique<HeldCommit>(*file_);
  sink_ = held_.get();
}

bool Output::encode(const FrameShape& shape) {
  // A libsndfile encoder's scratch file lies beside the output's temporary.
  const int directory = file_ ? file_->directory() : -1;
  encoder_ = make_frame_sink(
      output_format(format_), *sink_, shape, encode_failure_,
      [directory](const OutputFormat& format, ByteSink& target, const FrameShape& s,
                  std::string& failure) {
        return make_sound_file_sink(format, target, s, directory, failure);
      });
  frames_ = encoder_.get();
  return encoder_ != nullptr;
}

void Output::write_in_background(WriteBlocks blocks) {
  if (!encoder_ && !(file_ && file_->can_rewind())) {
    gathering_ = std::make_unique<GatheringSink>(*sink_, kGatheredBlock);
    sink_ = gathering_.get();
    return;
  }
  try {
    if (encoder_) {
      // Frames go from frames_start_ through background_ to frames_end_ and the encoder. frames_
      // is switched last, so if no thread can be had it still points straight at the encoder.
      frames_end_ = std::make_unique<FramesFromBytes>(*encoder_);
      background_ = std::make_unique<BackgroundSink>(*frames_end_, blocks.bytes, blocks.slots);
      frames_start_ = std::make_unique<FramesAsBytes>(*background_, *frames_end_);
      frames_ = frames_start_.get();
      return;
    }
    background_ = std::make_unique<BackgroundSink>(*sink_, blocks.bytes, blocks.slots);
    sink_ = background_.get();
  } catch (const std::system_error&) {
    // No thread to be had (a small address space): written directly.
  }
}

void Output::rest_while_waiting(Crew* crew) {
  if (background_ && encoder_) background_->rest_while_waiting(crew);
}

void Output::finish_writing() {
  if (!background_) return;
  if (encoder_) {
    frames_start_.reset();
    background_.reset();
    frames_ = encoder_.get();
    return;
  }
  background_.reset();
  // Without an encoder, a thread is made only for a file, so file_ is not null here. A held output
  // has to go back to held_, or its finish() would commit at once.
  sink_ = held_ ? static_cast<ByteSink*>(held_.get()) : static_cast<ByteSink*>(file_.get());
}

const FileFailure& Output::failure() const {
  // Static, because the caller gets a reference that outlives this call.
  static const FileFailure none;
  return file_ ? file_->failure() : none;
}

}  // namespace tinkra
