#pragma once
// FLAC, Ogg Vorbis and Ogg Opus through libsndfile. The conversion hands
// its frames as numbers (formats/frame_sink.h) to a SoundFileSink, which
// encodes them as they come into a scratch file (the encoder seeks back in
// it), so that memory stays small however long the sound. At the end the
// encoded stream goes to the real output: the output file takes its name
// as a WAVE file would, or standard output gets the bytes. A score that
// makes no sample gives a FLAC stream of its STREAMINFO alone and the Ogg
// Vorbis stream of its headers; Ogg Opus, which needs a sample, refuses it.
// A marked loop goes in as the comments LOOPSTART and LOOPLENGTH (first
// frame, and frames in the loop): in a FLAC file's VORBIS_COMMENT block, an
// Ogg file's comment header.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/byte_io.h"
#include "formats/frame_sink.h"
#include "formats/output_formats.h"

namespace tinkra {

class ScratchFile;
class SoundEncoder;

class SoundFileSink : public FrameSink {
 public:
  // The scratch file goes in the directory open at `scratch_directory` (-1:
  // $TMPDIR, or /tmp).
  SoundFileSink(ByteSink& target, SoundFormat format, int scratch_directory = -1);
  ~SoundFileSink() override;
  SoundFileSink(const SoundFileSink&) = delete;
  SoundFileSink& operator=(const SoundFileSink&) = delete;

  // Whether the format can be written at `rate` Hz with samples of `bits`;
  // false with failure() set when not. Tried before any frame comes, and
  // the frames then come at that rate and width.
  bool can_encode(std::uint32_t rate, unsigned bits);

  bool frames(const std::int32_t* samples, std::size_t count) override;
  bool finish(const LoopSpan& loop) override;
  int last_error() const override { return target_.last_error(); }
  // libsndfile's word on what failed; empty when it was the target.
  std::string failure() const override { return failure_; }

 private:
  bool start();
  bool fail(const std::string& what);

  ByteSink& target_;
  SoundFormat format_;
  int scratch_directory_;
  std::unique_ptr<ScratchFile> scratch_;  // the encoded stream, comments to come
  std::unique_ptr<SoundEncoder> encoder_;
  std::uint64_t samples_ = 0;  // handed to the encoder
  std::uint32_t rate_ = 0;
  unsigned bits_ = 0;
  std::string failure_;
};

// The sink of a libsndfile format's frames over `target`, for the format
// table (formats/output_formats.h); null, with `failure` saying why, when
// the format cannot be written at the shape's rate and width. The scratch
// file goes in the directory open at `scratch_directory` (-1: $TMPDIR).
std::unique_ptr<FrameSink> make_sound_file_sink(const OutputFormat& format, ByteSink& target,
                                                const FrameShape& shape, int scratch_directory,
                                                std::string& failure);

// Frames that a conversion hands on as the bytes of their numbers, through
// a sink that writes them on a thread of its own (cli/background_sink.h),
// reach `to` whole: a number cut between two writes waits for the rest.
// The loop goes to `to` with the end of the bytes.
class FramesFromBytes : public ByteSink {
 public:
  explicit FramesFromBytes(FrameSink& to) : to_(to) {}
  void set_loop(const LoopSpan& loop) { loop_ = loop; }
  bool write(const void* data, std::size_t size) override;
  bool rewind() override { return false; }
  bool can_rewind() const override { return false; }
  bool finish() override { return carried_ == 0 && to_.finish(loop_); }
  int last_error() const override { return to_.last_error(); }

 private:
  FrameSink& to_;
  LoopSpan loop_;
  std::uint8_t carry_[4] = {};
  std::size_t carried_ = 0;
};

// The other end: a conversion's frames as those bytes.
class FramesAsBytes : public FrameSink {
 public:
  FramesAsBytes(ByteSink& bytes, FramesFromBytes& end) : bytes_(bytes), end_(end) {}
  bool frames(const std::int32_t* samples, std::size_t count) override {
    return bytes_.write(samples, count * sizeof *samples);
  }
  bool finish(const LoopSpan& loop) override {
    end_.set_loop(loop);
    return bytes_.finish();
  }
  int last_error() const override { return bytes_.last_error(); }

 private:
  ByteSink& bytes_;
  FramesFromBytes& end_;
};

// Adds the comments LOOPSTART and LOOPLENGTH to a FLAC file's metadata, in
// its VORBIS_COMMENT block (made after STREAMINFO when there is none).
// False when `flac` is not a FLAC stream this understands.
bool add_flac_loop_comments(std::vector<std::uint8_t>& flac, std::uint32_t start,
                            std::uint32_t length);

}  // namespace tinkra
