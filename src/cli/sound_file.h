#pragma once
// FLAC, Ogg Vorbis and Ogg Opus through libsndfile. The conversion writes
// its WAVE stream, header first, into a SoundFileSink, which reads the
// format and the data's size from the header and encodes the samples as
// they come into a scratch file (the encoder seeks back in it), so that
// memory stays small however long the sound. At the end the encoded stream
// goes to the real output: the output file takes its name as a WAVE file
// would, or standard output gets the bytes. A score that makes no sample
// gives a FLAC stream of its STREAMINFO alone and the Ogg Vorbis stream of
// its headers; Ogg Opus, which needs a sample, refuses it.
// A loop marked by a smpl chunk after the data goes in as the comments
// LOOPSTART and LOOPLENGTH (first frame, and frames in the loop): in a FLAC
// file's VORBIS_COMMENT block, an Ogg file's comment header.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/byte_io.h"

namespace tinkra {

class ScratchFile;
class SoundEncoder;

class SoundFileSink : public ByteSink {
 public:
  // The scratch file goes in the directory open at `scratch_directory` (-1:
  // $TMPDIR, or /tmp).
  SoundFileSink(ByteSink& target, SoundFormat format, int scratch_directory = -1);
  ~SoundFileSink() override;
  SoundFileSink(const SoundFileSink&) = delete;
  SoundFileSink& operator=(const SoundFileSink&) = delete;

  // Whether the format can be written at `rate` Hz with samples of `bits`;
  // false with failure() set when not. Tried before anything is read.
  bool can_encode(std::uint32_t rate, unsigned bits);

  bool write(const void* data, std::size_t size) override;
  bool rewind() override { return false; }
  // The header must come first, with the data's size in it.
  bool can_rewind() const override { return false; }
  bool finish() override;
  int last_error() const override { return target_.last_error(); }
  // libsndfile's word on what failed; empty when it was the target.
  const std::string& failure() const { return failure_; }

 private:
  bool take(const std::uint8_t* data, std::size_t size);
  bool chunk_header_done();
  bool fail(const std::string& what);

  ByteSink& target_;
  SoundFormat format_;
  int scratch_directory_;
  std::unique_ptr<ScratchFile> scratch_;  // the encoded stream, comments to come
  std::unique_ptr<SoundEncoder> encoder_;
  std::uint64_t samples_ = 0;  // handed to the encoder
  // Parsing the WAVE stream: the RIFF header, then chunk headers and
  // bodies; the data chunk's samples go to the encoder as they come.
  std::vector<std::uint8_t> pending_;  // an unfinished header or chunk
  std::uint32_t rate_ = 0;
  unsigned bits_ = 8;
  std::uint64_t data_left_ = 0;  // sample bytes still to come
  bool in_data_ = false;
  bool data_done_ = false;
  bool riff_done_ = false;
  bool loop_found_ = false;
  std::uint32_t loop_start_ = 0;
  std::uint32_t loop_length_ = 0;
  std::string failure_;
};

// Adds the comments LOOPSTART and LOOPLENGTH to a FLAC file's metadata, in
// its VORBIS_COMMENT block (made after STREAMINFO when there is none).
// False when `flac` is not a FLAC stream this understands.
bool add_flac_loop_comments(std::vector<std::uint8_t>& flac, std::uint32_t start,
                            std::uint32_t length);

}  // namespace tinkra
