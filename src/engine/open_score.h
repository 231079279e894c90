#pragma once
// An open score: one reading of a score that the caller plays by pulling
// frames of PCM in blocks of any size, as a player would. The mix and any
// stems (one voice each) come out of the same reading, side by side; note
// events and messages come as records while it plays. convert() is an open
// score and the WAVE writer.
//
// Nothing is thrown across this interface: every call reports through its
// result and status(). A handle is used by one thread at a time; handles are
// independent of each other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/messages.h"
#include "engine/convert.h"
#include "engine/frame_edge.h"
#include "formats/note_event.h"
#include "tone/renderer.h"
#include "tone/stretch.h"

namespace tinkra {

struct Conversion;
class BufferMaker;
class Crew;

enum class ScoreStatus : std::uint8_t {
  playing,        // more frames may come
  ended,          // the score played to its end: every frame is made
  stopped,        // a score error, a failed read or the size limit; the
                  // messages say which
  bad_option,      // an option out of its range: nothing was read
  out_of_memory,   // memory ran out; nothing more is made
  internal_error,  // the source threw something else; failure_text() says what
};

// A text for each status, for callers that show one.
const char* status_text(ScoreStatus status);

// What is wrong with `options` ("bad option bits=12: ..."), as the detail of
// a bad_option failure; empty when every option can be carried out: the
// rate and every range as the option table gives them, a known rendering,
// only voices 1 to 6 muted.
std::string option_problem(const ConvertOptions& options);

// The bits of the output's samples: 8, 16 or 24.
unsigned output_bits(const ConvertOptions& options);

// The gains (times 2^16) of a voice at `place` (-100 left to 100 right) on
// the left and on the right: equal-power, cos and sin of a quarter turn
// spread over the places, so that left^2 + right^2 is 1 everywhere; -100
// gives nothing on the right, 0 gives both 1/sqrt(2) (3 dB down).
struct PanGains {
  std::uint32_t left = 1u << 16;
  std::uint32_t right = 0;
};
PanGains pan_gains(int place);

// The factor times 2^16 of a gain of `centibels` hundredths of a dB.
std::uint32_t gain_factor(std::int32_t centibels);
// The gain (times 2^16) that brings a peak of `peak` (a share of full scale)
// to options.normalize_centibels, a little under it rather than over; unity
// for a silent score.
std::uint32_t normalizing_gain(const ConvertOptions& options, double peak);

class OpenScore {
 public:
  // Opens `score`: nothing is read until the first frames are asked for.
  // `messages` receives every message record, and must outlive the handle.
  // With `make_samples` false the score is read and timed and no frame is
  // made (a check, or measuring a score): read_each() then only counts.
  // Returns null with `status` set when an option is out of range or memory
  // runs out.
  static std::unique_ptr<OpenScore> open(const ConvertOptions& options,
                                         ByteSource& score,
                                         MessageSink& messages,
                                         ScoreStatus& status,
                                         bool make_samples = true) noexcept;
  // The same over `size` bytes of score at `data`, which must stay as they
  // are while the handle lives.
  static std::unique_ptr<OpenScore> open_bytes(const ConvertOptions& options,
                                               const void* data, std::size_t size,
                                               MessageSink& messages,
                                               ScoreStatus& status,
                                               bool make_samples = true) noexcept;
  ~OpenScore();
  OpenScore(const OpenScore&) = delete;
  OpenScore& operator=(const OpenScore&) = delete;

  // Adds a stem: a buffer of voice `voice` (0..5) alone, in the score's
  // rendering, whose frames read_each() makes beside the mix's. Only before
  // the first frame; false when too late, for a voice out of range, or when
  // memory runs out.
  bool add_stem(int voice) noexcept;
  // The gain of every buffer's samples from now on, as a factor times 2^16
  // (gain_factor() of a gain in dB). The output's edge applies it, to the
  // frames made after the call.
  void set_gain(std::uint32_t gain_q16) noexcept;
  // Sends every note event to `notes` from now on (null: none are made).
  void listen_for_notes(NoteSink* notes) noexcept;

  std::uint32_t sample_rate() const;
  // Bits of a sample: 8, 16 or 24.
  unsigned bits() const { return bits_; }
  // The mix's channels: 1, or 2 (left and right, interleaved) with
  // ConvertOptions::stereo. A stem has one.
  unsigned channels() const { return channels_; }
  // Bytes of one frame of the mix (a sample per channel) as the WAVE file
  // holds it: a sample takes 1 (8-bit unsigned), 2 or 3 (16- or 24-bit
  // signed little-endian).
  unsigned bytes_per_frame() const { return bits_ / 8 * channels_; }
  // The same of a stem: one sample.
  unsigned stem_bytes_per_frame() const { return bits_ / 8; }
  // The outputs read_each() fills: the mix, then the stems in the order
  // added; 0 when no frames are made.
  std::size_t buffer_count() const {
    return buffers_.empty() ? 0 : buffers_.size() - mix_buffers_ + 1;
  }

  // Makes up to `frames` frames of the mix into `out`, as samples of
  // `form` (the WAVE file's bytes unless told). Returns the count made,
  // fewer than asked only once the score has ended or stopped (0 with stems
  // added: they need read_each).
  std::size_t read(void* out, std::size_t frames, SampleForm form = SampleForm::file) noexcept;
  // The same for every buffer at once: outs[i] receives the frames of
  // buffer i.
  std::size_t read_each(void* const* outs, std::size_t frames,
                        SampleForm form = SampleForm::file) noexcept;
  // read_each() in two halves: start_each() reads the score and lets the
  // buffers start on the frames; finish_each() returns once every frame is
  // in `outs`, with their count. In between, the caller can do other work
  // (a buffer that makes its frames on threads goes on meanwhile), but must
  // not touch `outs` or this score.
  void start_each(void* const* outs, std::size_t frames,
                  SampleForm form = SampleForm::file) noexcept;
  std::size_t finish_each() noexcept;
  // Buffer `buffer` (as read_each() counts them) takes its samples in
  // `form` from now on, whatever start_each() is told: a mix that goes to
  // an encoder as numbers beside stems that go to WAVE files.
  void fix_form(std::size_t buffer, SampleForm form);
  // Whether a buffer goes on making frames between start_each() and
  // finish_each(), so that work done there costs no time.
  bool works_meanwhile() const;

  // Moves the reading on to frame `frame` (counted from the first) without
  // making the frames before it: the score is read and timed and its note
  // events and messages come as when it plays, the buffers' waves run on,
  // and the frames read from there are those of a reading that made every
  // frame (a band-limited buffer makes the last few before it). Only
  // forward: a frame already passed moves nothing. Returns the frame the
  // reading stands at: `frame`, or less once the score has ended or
  // stopped (status() says which). The outputs' clip counts and peak leave
  // the frames passed over out.
  std::uint64_t seek(std::uint64_t frame) noexcept;

  // A second reading of a score whose header is already out must not pass
  // the first reading's length: `frames` more stop it with `past` (before
  // the first frame).
  void limit_frames(std::uint32_t frames, MessageId past) noexcept;

  // A looped score: the loop's first frame and the frame after its first
  // pass, each 0 until the reading has passed it.
  std::uint32_t loop_start() const;
  std::uint32_t loop_end() const;
  // The fade, once it is known (a loop's once its last pass has ended; a
  // score's own from the first frame): the gain of every frame falls in a
  // straight line to 0 at fade_end(), over fade_length() frames before it
  // (engine/fade.h). Every buffer's frames come out with it applied; a
  // reader of note events applies fade_gain() at their times. A note still
  // sounding where the fade ends comes with its end_sample there (its
  // end_tick stays where the score ends it).
  std::uint32_t fade_end() const;
  std::uint32_t fade_length() const;
  double fade_gain(std::uint64_t frame) const;

  ScoreStatus status() const { return status_; }
  // For internal_error: "internal error: " and what was thrown.
  const std::string& failure_text() const { return failure_; }
  // The counts so far; `completed` once the score has ended without an
  // error.
  ConvertResult result() const;

 private:
  OpenScore() = default;
  void play(std::size_t frames);
  // True while the stretch has frames left, starting the next one in every
  // buffer when it has none; false at the score's end, which becomes the
  // status.
  bool stretch_left();
  // Renders frames into the buffers' blocks from `done` on until `frames`
  // or the end.
  void make_frames(std::size_t frames, std::size_t& done);
  // Turns the frames of the blocks into the caller's samples.
  void finish_block();
  // Whether the one buffer makes a block's frames on its threads while the
  // next block's stretches are read (see launch_block()).
  bool pipelined() const;
  // Starts the buffer on the full block, lands the block started before and
  // turns its frames into samples; the block goes on being made meanwhile.
  void launch_block();
  // The same for the block being read, if any, and the one launched last.
  void start_landing();
  // Turns the frames of the block launched last into the caller's samples,
  // once they are made; with a crew, in parts side by side.
  void land_block(Crew* crew);
  // Turns buffer `i`'s frames into samples at `out`.
  void convert_frames(std::size_t i, const Frame* frames, std::size_t count, std::uint64_t first,
                      SampleForm form, std::uint8_t* out, Crew* crew);
  // The form of output `output`'s samples.
  SampleForm form_of(std::size_t output) const;
  // Whether the edge makes samples of `form` in its fast form.
  bool fast_edge(SampleForm form) const;
  // Has buffer `i` make `count` frames into its block from frame `at`.
  void render_into(std::size_t i, std::size_t at, std::uint32_t count);
  bool begin_coda();
  // seek() once the first frame's preparations are done.
  void pass_to(std::uint64_t frame);
  void add_buffer(std::unique_ptr<Renderer> buffer, std::uint8_t voices);
  void add_places(std::unique_ptr<Renderer> first, const ConvertOptions& options);
  void fade_the_score_end();
  // The stereo mix of the block: its buffers' frames placed left and right,
  // through the edges, interleaved into `out`.
  void mix_stereo(std::uint64_t first, unsigned size, std::uint8_t* out);

  std::unique_ptr<ByteSource> owned_source_;  // for open_bytes
  std::unique_ptr<Conversion> conv_;
  std::unique_ptr<BufferMaker> maker_;
  std::vector<std::unique_ptr<Renderer>> buffers_;
  // For each buffer: the output's edge, and a block of frames on their way
  // to it.
  std::vector<FrameEdge> edges_;
  std::vector<std::vector<Frame>> blocks_;
  // For each buffer that makes narrow frames: its block in that form, and
  // whether the block's frames so far are all in it.
  std::vector<std::vector<std::int8_t>> narrow_blocks_;
  std::vector<std::uint8_t> narrow_;
  unsigned bits_ = 8;
  // The mix's channels and its buffers: one, or in stereo one for each
  // place that voices stand at (with its gains on each side), the left
  // side's edge edges_[0] and the right's right_edge_; the frames of each
  // side and their samples on the way out.
  unsigned channels_ = 1;
  std::size_t mix_buffers_ = 1;
  std::array<PanGains, CHANNEL_COUNT> places_{};
  FrameEdge right_edge_{8, 0};
  std::vector<Frame> left_frames_, right_frames_;
  std::vector<std::uint8_t> left_samples_, right_samples_;
  std::uint32_t tail_ = 0;  // samples of silence after the score
  bool make_samples_ = true;
  bool started_ = false;
  bool coda_played_ = false;
  std::uint32_t gain_ = 1u << 16;
  bool prepared_ = false;  // the first frame's preparations are done
  Stretch stretch_;
  std::uint32_t left_ = 0;  // samples of stretch_ still to be made
  std::uint64_t made_ = 0;  // frames handed out
  // Where start_each() puts the samples, in what form; the frames handed
  // to them, and those in the blocks that finish_each() hands out.
  void* const* pending_outs_ = nullptr;
  SampleForm form_ = SampleForm::file;
  std::vector<int> fixed_forms_;  // per buffer: a SampleForm, or -1
  std::size_t handed_ = 0;
  std::size_t block_ = 0;
  // The block launched last: its frames, which the buffer may still be
  // making, and their count (0: none).
  std::vector<Frame> flying_block_;
  std::size_t flying_ = 0;
  bool pipeline_ = false;  // pipelined(), fixed once the reading starts
  std::size_t block_frames_ = 16384;  // frames of a full block
  ScoreStatus status_ = ScoreStatus::playing;
  std::string failure_;
};

}  // namespace tinkra
