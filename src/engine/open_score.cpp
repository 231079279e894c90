#include "engine/open_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <new>

#include "common/memory_io.h"
#include "engine/buffer_maker.h"
#include "engine/conversion.h"
#include "engine/fade.h"
#include "engine/option_table.h"
#include "engine/playback.h"
#include "formats/wave.h"

namespace tinkra {

namespace {

// Frames of a buffer's block: what one turn of the edge takes; a block
// whose frames are made while the next is read is longer (see play()).
constexpr std::size_t kBlockFrames = 16384;
constexpr std::size_t kLongBlockFrames = 32768;
// Frames from which a block's samples are made in parts by a crew that the
// buffers have, and the most parts.
constexpr std::size_t kSharedFrom = 4096;
constexpr unsigned kMostParts = 8;

// The parts of a block's samples that a crew makes side by side: each with
// an edge of its own, merged in order afterwards.
struct EdgeParts {
  const Frame* frames;
  std::size_t count;
  std::uint64_t first;
  SampleForm form;
  std::uint8_t* out;
  unsigned size;  // bytes of a sample
  unsigned parts;
  std::array<FrameEdge, kMostParts>* edges;

  static void run(void* self, unsigned part) {
    auto& p = *static_cast<EdgeParts*>(self);
    const std::size_t from = p.count * part / p.parts;
    const std::size_t to = p.count * (part + 1) / p.parts;
    (*p.edges)[part].convert(p.frames + from, to - from, p.first + from, p.form,
                             p.out + from * p.size);
  }
};

// The text of what was thrown, inside its catch.
std::string thrown_text() noexcept {
  // The bare throw raises the current exception again to learn its type, so this must run inside a
  // catch. Building the text can itself run out of memory; the inner tries catch that, since
  // nothing may leave a noexcept function, and the text is then empty.
  try {
    throw;
  } catch (const std::exception& e) {
    try {
      return std::string("internal error: ") + e.what();
    } catch (...) {
    }
  } catch (...) {
    try {
      return "internal error: an unknown exception";
    } catch (...) {
    }
  }
  return {};
}

// The status that what was thrown leaves a reading in, inside its catch;
// `failure` says what for an internal error.
ScoreStatus thrown_status(std::string& failure) noexcept {
  try {
    throw;
  } catch (const Stopped&) {
    return ScoreStatus::stopped;
  } catch (const std::bad_alloc&) {
    return ScoreStatus::out_of_memory;
  } catch (...) {
    // Only the source can throw anything else.
    failure = thrown_text();
    return ScoreStatus::internal_error;
  }
}

// The table's entry of an option that it surely holds.
const OptionInfo& info(std::string_view name) { return *find_option(name); }

}  // namespace

const char* status_text(ScoreStatus status) {
  switch (status) {
    case ScoreStatus::playing:
      return "playing";
    case ScoreStatus::ended:
      return "the score has ended";
    case ScoreStatus::stopped:
      return "the score stopped; its messages say why";
    case ScoreStatus::bad_option:
      return "an option is out of its range";
    case ScoreStatus::out_of_memory:
      return "out of memory";
    case ScoreStatus::internal_error:
      return "the score's source failed";
  }
  return "unknown status";
}

std::string option_problem(const ConvertOptions& options) {
  const auto bad = [](const char* name, std::uint32_t value, std::string_view accepted) {
    return std::string("bad option ") + name + "=" + std::to_string(value) + ": " +
           std::string(accepted);
  };
  if (options.sample_rate < 1 || options.sample_rate > MAX_SAMPLE_RATE) {
    return bad("sample_rate", options.sample_rate, "the rate is " + range_text(info("rate")) + " Hz");
  }
  const RenderingInfo* rendering = find_rendering(options.rendering);
  if (rendering == nullptr) {
    return bad("rendering", static_cast<std::uint32_t>(options.rendering), rendering_values(false));
  }
  // A rendering of 8 bits alone leaves the width aside.
  if (can(options.rendering, Capability::bits) && options.bits != 8 && options.bits != 16 &&
      options.bits != 24) {
    return bad("bits", options.bits, "the " + std::string(rendering->words) + " makes 8, 16 or 24 bits");
  }
  if (options.step_phase > StepPhase::minimum) {
    return bad("step_phase", static_cast<std::uint32_t>(options.step_phase),
               "by_rate (0), linear (1) or minimum (2)");
  }
  // What the rendering cannot do, as the table of options says what each
  // option needs; two channels, the last power to come, are checked last.
  constexpr auto kStereo = static_cast<std::uint8_t>(Capability::stereo);
  if (std::string clash = conversion_clash(options, static_cast<std::uint8_t>(~kStereo), false);
      !clash.empty()) {
    return clash;
  }
  if (options.gain_centibels < GAIN_LOWEST || options.gain_centibels > GAIN_HIGHEST) {
    return "bad option gain_centibels=" + std::to_string(options.gain_centibels) +
           ": the gain is " + std::to_string(GAIN_LOWEST) + " to " +
           std::to_string(GAIN_HIGHEST) + " (" + range_text(info("gain")) + " dB)";
  }
  if (options.normalize_centibels < NORMALIZE_LOWEST || options.normalize_centibels > 0) {
    return "bad option normalize_centibels=" + std::to_string(options.normalize_centibels) +
           ": the peak is " + std::to_string(NORMALIZE_LOWEST) + " to 0 (" +
           range_text(info("normalize")) + " dBFS)";
  }
  if ((options.muted_voices >> CHANNEL_COUNT) != 0) {
    return bad("muted_voices", options.muted_voices, "bits 0 to 5, one per voice");
  }
  if (options.loop_from < 0 && options.loop_from != LOOP_FROM_FIRST_PLAYING_LINE) {
    return "bad option loop_from=" + std::to_string(options.loop_from) +
           ": a line of the score from 1, 0 for no loop, or -1 for the first line that plays";
  }
  if (options.loops < 1 || options.loops > MAX_LOOPS) {
    return bad("loops", options.loops, range_text(info("loops")) + " passes of the loop");
  }
  if (options.fade_ms > MAX_FADE_MS) {
    return bad("fade_ms", options.fade_ms, "a fade of 0 to " + std::to_string(MAX_FADE_MS) + " ms");
  }
  if (std::string clash = conversion_clash(options, 0, true); !clash.empty()) return clash;
  if (options.threads > MAX_THREADS) {
    return bad("threads", options.threads, option_text(info("threads"), info("threads").accepted));
  }
  for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
    if (options.pan[k] < PAN_LEFT || options.pan[k] > PAN_RIGHT) {
      return "bad option pan[" + std::to_string(k) + "]=" + std::to_string(options.pan[k]) +
             ": a place from " + range_text(info("pan"));
    }
  }
  if (std::string clash = conversion_clash(options, kStereo, false); !clash.empty()) return clash;
  return {};
}

std::unique_ptr<OpenScore> OpenScore::open(const ConvertOptions& options,
                                           ByteSource& score,
                                           MessageSink& messages,
                                           ScoreStatus& status,
                                           bool make_samples) noexcept {
  try {
    if (!option_problem(options).empty()) {
      status = ScoreStatus::bad_option;
      return nullptr;
    }
    std::unique_ptr<OpenScore> open(new OpenScore);
    open->conv_ = std::make_unique<Conversion>(options, score, messages);
    Conversion& conv = *open->conv_;
    // The mix's buffer says what the reading must give it, also when it
    // makes no sample.
    open->maker_ = std::make_unique<BufferMaker>(options);
    std::unique_ptr<Renderer> mix = open->maker_->make();
    open->bits_ = output_bits(options);
    open->channels_ = options.stereo ? 2 : 1;
    const unsigned width = open->bytes_per_frame();
    open->tail_ = mix->tail();
    conv.most_per_turn = mix->most_per_stretch();
    // The WAVE data's limit, in samples of the output's width; loop points
    // need room for their chunk (and a pad byte) after the data.
    conv.sample_limit =
        ((width == 3 ? MAX_EXTENSIBLE_DATA_SIZE : MAX_DATA_SIZE) -
         (options.loop_points ? SMPL_CHUNK_SIZE + 1 : 0)) /
        width;
    conv.loop.from_line = options.loop_points && options.loop_from == 0
                              ? LOOP_FROM_FIRST_PLAYING_LINE
                              : options.loop_from;
    conv.loop.fade_length = fade_frames(options.fade_ms, options.sample_rate);
    open->make_samples_ = make_samples;
    if (make_samples && options.stereo) {
      open->add_places(std::move(mix), options);
    } else if (make_samples) {
      open->add_buffer(std::move(mix), static_cast<std::uint8_t>(ALL_VOICES & ~options.muted_voices));
    }
    if (make_samples && options.gain_centibels != 0 && !options.normalize) {
      open->set_gain(gain_factor(options.gain_centibels));
    }
    status = ScoreStatus::playing;
    return open;
  } catch (const std::bad_alloc&) {
    status = ScoreStatus::out_of_memory;
    return nullptr;
  }
}

std::unique_ptr<OpenScore> OpenScore::open_bytes(const ConvertOptions& options,
                                                 const void* data, std::size_t size,
                                                 MessageSink& messages,
                                                 ScoreStatus& status,
                                                 bool make_samples) noexcept {
  std::unique_ptr<ByteSource> source;
  try {
    source = std::make_unique<MemoryScore>(data, size);
  } catch (const std::bad_alloc&) {
    status = ScoreStatus::out_of_memory;
    return nullptr;
  }
  std::unique_ptr<OpenScore> open =
      OpenScore::open(options, *source, messages, status, make_samples);
  // The conversion refers to the source, so the source must live as long as the score does. Moving
  // the unique_ptr hands over ownership without moving the object, and the reference stays good.
  // When opening fails, the source is freed on return.
  if (open) open->owned_source_ = std::move(source);
  return open;
}

// Defined here, where Conversion is a complete type, as the pointer that owns it needs for its
// delete.
OpenScore::~OpenScore() = default;

bool OpenScore::add_stem(int voice) noexcept {
  if (started_ || !make_samples_ || voice < 0 || voice >= CHANNEL_COUNT) return false;
  try {
    add_buffer(maker_->make(), static_cast<std::uint8_t>(1u << voice));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// One buffer for the voices of each place, in the order of their first
// voice; with every voice muted one buffer of none.
void OpenScore::add_places(std::unique_ptr<Renderer> first, const ConvertOptions& options) {
  const auto playing = static_cast<std::uint8_t>(ALL_VOICES & ~options.muted_voices);
  std::uint8_t placed = 0;
  mix_buffers_ = 0;
  for (std::size_t k = 0; k < CHANNEL_COUNT || mix_buffers_ == 0; ++k) {
    std::uint8_t voices = 0;
    if (k < CHANNEL_COUNT) {
      if (((playing >> k) & 1) == 0 || ((placed >> k) & 1) != 0) continue;
      for (std::size_t j = k; j < CHANNEL_COUNT; ++j) {
        if (((playing >> j) & 1) != 0 && options.pan[j] == options.pan[k]) {
          voices = static_cast<std::uint8_t>(voices | (1u << j));
        }
      }
      placed = static_cast<std::uint8_t>(placed | voices);
    }
    places_[mix_buffers_] = pan_gains(k < CHANNEL_COUNT ? options.pan[k] : 0);
    add_buffer(first ? std::move(first) : maker_->make(), voices);
    ++mix_buffers_;
  }
  right_edge_ = edges_.front().fresh();
  left_frames_.resize(kBlockFrames);
  right_frames_.resize(kBlockFrames);
  left_samples_.resize(kBlockFrames * sizeof(std::int32_t));
  right_samples_.resize(kBlockFrames * sizeof(std::int32_t));
}

void OpenScore::add_buffer(std::unique_ptr<Renderer> buffer, std::uint8_t voices) {
  blocks_.reserve(blocks_.size() + 1);
  edges_.reserve(edges_.size() + 1);
  buffers_.reserve(buffers_.size() + 1);
  narrow_blocks_.reserve(narrow_blocks_.size() + 1);
  narrow_.reserve(narrow_.size() + 1);
  std::vector<Frame> block(kBlockFrames);
  std::vector<std::int8_t> narrow_block(buffer->makes_narrow() ? kBlockFrames : 0);
  buffer->hold_until_flush();
  buffer->take_voices(voices);
  edges_.emplace_back(bits_, buffer->frame_shift());
  edges_.back().set_gain(gain_);
  blocks_.push_back(std::move(block));
  narrow_.push_back(buffer->makes_narrow());
  narrow_blocks_.push_back(std::move(narrow_block));
  buffers_.push_back(std::move(buffer));
}

void OpenScore::set_gain(std::uint32_t gain_q16) noexcept {
  gain_ = gain_q16;
  for (FrameEdge& edge : edges_) edge.set_gain(gain_q16);
  right_edge_.set_gain(gain_q16);
}

PanGains pan_gains(int place) {
  const double turn = (place - PAN_LEFT) / double(PAN_RIGHT - PAN_LEFT) * std::acos(0.0);
  PanGains g;
  g.left = static_cast<std::uint32_t>(std::lround(65536.0 * std::cos(turn)));
  g.right = static_cast<std::uint32_t>(std::lround(65536.0 * std::sin(turn)));
  return g;
}

unsigned output_bits(const ConvertOptions& options) {
  return can(options.rendering, Capability::bits) ? options.bits : 8;
}

// The factor has 16 fractional bits, so 65536 leaves the level as it is. Centibels here are
// hundredths of a decibel: -2000 is -20 dB, a tenth, and gives 6554.
std::uint32_t gain_factor(std::int32_t centibels) {
  return static_cast<std::uint32_t>(
      std::lround(65536.0 * std::pow(10.0, centibels / 2000.0)));
}

std::uint32_t normalizing_gain(const ConvertOptions& options, double peak) {
  // Silence has no peak to raise, and dividing by it would be meaningless, so the level is left
  // alone.
  if (peak <= 0) return 1u << 16;
  const double target = std::pow(10.0, options.normalize_centibels / 2000.0);
  // Rounding down and taking one more off keeps the scaled peak just under the target: a peak of
  // 0.5 with a target of 0 dB gives 131071, not 131072.
  const double factor = std::floor(65536.0 * target / peak) - 1;
  const double highest = gain_factor(GAIN_HIGHEST);
  // The clamp comes before the cast, while the factor is still a double: a tiny peak can give a
  // value too large for 32 bits, and the lower end keeps the factor from reaching 0.
  return static_cast<std::uint32_t>(std::clamp(factor, 1.0, highest));
}

// Only the pointer is kept, so the sink must outlive the reading. The measuring pass in
// fade_the_score_end is an OpenScore of its own and is not given this sink.
void OpenScore::listen_for_notes(NoteSink* notes) noexcept { conv_->notes = notes; }

std::uint32_t OpenScore::sample_rate() const { return conv_->options.sample_rate; }

std::size_t OpenScore::read(void* out, std::size_t frames, SampleForm form) noexcept {
  if (buffer_count() > 1) return 0;  // stems need read_each
  void* const outs[] = {out};
  return read_each(buffers_.empty() ? nullptr : outs, frames, form);
}

std::size_t OpenScore::read_each(void* const* outs, std::size_t frames, SampleForm form) noexcept {
  start_each(outs, frames, form);
  return finish_each();
}

void OpenScore::start_each(void* const* outs, std::size_t frames, SampleForm form) noexcept {
  pending_outs_ = outs;
  form_ = form;
  handed_ = 0;
  block_ = 0;
  if (status_ != ScoreStatus::playing) return;
  started_ = true;
  try {
    play(frames);
  } catch (...) {
    status_ = thrown_status(failure_);
  }
  // The frames made, also when the reading stopped: the first buffer
  // starts on them; the others take the crew it may share in turn. A
  // block launched before is made by then, and becomes samples meanwhile.
  if (pipeline_) {
    start_landing();
  } else if (block_ > 0) {
    buffers_.front()->start_flush();
  }
}

std::size_t OpenScore::finish_each() noexcept {
  if (block_ > 0) finish_block();
  const std::size_t done = handed_;
  handed_ = 0;
  return done;
}

// The buffers may hold their frames back until they are flushed; the
// edge turns them into samples once they are made, the fade with them.
void OpenScore::finish_block() {
  const LoopState& loop = conv_->loop;
  const std::uint64_t first = made_ - block_;
  Crew* const crew = block_ >= kSharedFrom ? maker_->crew() : nullptr;
  std::size_t from = 0;
  if (channels_ == 2) {
    const unsigned size = form_bytes(form_, bits_);
    for (std::size_t g = 0; g < mix_buffers_; ++g) buffers_[g]->flush();
    edges_[0].set_fade(loop.fade_end, loop.fade_length);
    right_edge_.set_fade(loop.fade_end, loop.fade_length);
    mix_stereo(first, size, static_cast<std::uint8_t*>(pending_outs_[0]) + handed_ * 2 * size);
    from = mix_buffers_;
  }
  for (std::size_t i = from; i < buffers_.size(); ++i) {
    // The output of the buffer's samples: in stereo the mix's buffers all
    // go to the first.
    const std::size_t output = from > 0 ? i - from + 1 : i;
    const SampleForm form = form_of(output);
    const unsigned size = form_bytes(form, bits_);
    buffers_[i]->flush();
    edges_[i].set_fade(loop.fade_end, loop.fade_length);
    auto* const out = static_cast<std::uint8_t*>(pending_outs_[output]) + handed_ * size;
    if (narrow_[i]) {
      edges_[i].convert_narrow(narrow_blocks_[i].data(), block_, first, form, out);
      continue;
    }
    narrow_[i] = buffers_[i]->makes_narrow();
    convert_frames(i, blocks_[i].data(), block_, first, form, out, fast_edge(form) ? nullptr : crew);
  }
  handed_ += block_;
  block_ = 0;
}

void OpenScore::convert_frames(std::size_t i, const Frame* frames, std::size_t count,
                               std::uint64_t first, SampleForm form, std::uint8_t* out,
                               Crew* crew) {
  if (crew == nullptr) {
    edges_[i].convert(frames, count, first, form, out);
    return;
  }
  const unsigned parts = std::min(kMostParts, crew->helpers() + 1);
  std::array<FrameEdge, kMostParts> edges{edges_[i].fresh(), edges_[i].fresh(), edges_[i].fresh(),
                                          edges_[i].fresh(), edges_[i].fresh(), edges_[i].fresh(),
                                          edges_[i].fresh(), edges_[i].fresh()};
  EdgeParts work{frames, count, first, form, out, form_bytes(form, bits_), parts, &edges};
  crew->run(&EdgeParts::run, &work, parts);
  for (unsigned k = 0; k < parts; ++k) edges_[i].merge(edges[k]);
}

// Samples for a file at unit gain and without a fade: a few microseconds a
// block, less than handing the block's parts to a crew and waiting for
// them.
bool OpenScore::fast_edge(SampleForm form) const {
  return form == SampleForm::file && gain_ == (1u << 16) && conv_->loop.fade_length == 0;
}

SampleForm OpenScore::form_of(std::size_t output) const {
  return output < fixed_forms_.size() && fixed_forms_[output] >= 0
             ? static_cast<SampleForm>(fixed_forms_[output])
             : form_;
}

// Only a single buffer of one channel, without a fade, whose frames are
// made on threads: the fade's end can be learnt while the next block is
// read, and buffers that share a crew make their frames in turn.
bool OpenScore::pipelined() const {
  return buffers_.size() == 1 && channels_ == 1 && !narrow_[0] &&
         conv_->loop.fade_length == 0 && buffers_.front()->works_meanwhile();
}

void OpenScore::launch_block() {
  start_landing();
  blocks_.front().swap(flying_block_);
  flying_ = block_;
  block_ = 0;
}

// The edge's fast form takes a few microseconds a block, which this thread
// spends while the buffer makes the next; the others take longer, and are
// shared out on the crew before the next block starts.
void OpenScore::start_landing() {
  Renderer& buffer = *buffers_.front();
  if (flying_ > 0 && !fast_edge(form_of(0))) {
    buffer.finish_flush();
    land_block(flying_ >= kSharedFrom ? maker_->crew() : nullptr);
  }
  if (block_ > 0) buffer.start_flush();
  if (flying_ > 0) {
    if (block_ == 0) buffer.finish_flush();
    land_block(nullptr);
  }
}

void OpenScore::land_block(Crew* crew) {
  const SampleForm form = form_of(0);
  const std::uint64_t first = made_ - block_ - flying_;
  auto* const out = static_cast<std::uint8_t*>(pending_outs_[0]) + handed_ * form_bytes(form, bits_);
  convert_frames(0, flying_block_.data(), flying_, first, form, out, crew);
  handed_ += flying_;
  flying_ = 0;
}

void OpenScore::fix_form(std::size_t buffer, SampleForm form) {
  if (fixed_forms_.size() <= buffer) fixed_forms_.resize(buffer + 1, -1);
  fixed_forms_[buffer] = static_cast<int>(form);
}

void OpenScore::mix_stereo(std::uint64_t first, unsigned size, std::uint8_t* out) {
  for (std::size_t n = 0; n < block_; ++n) {
    std::int64_t left = 0;
    std::int64_t right = 0;
    for (std::size_t g = 0; g < mix_buffers_; ++g) {
      const std::int64_t frame = blocks_[g][n];
      left += frame * places_[g].left;
      right += frame * places_[g].right;
    }
    // The gains are at most 1: each side stays within the frames' range.
    left_frames_[n] = static_cast<Frame>((left + 32768) >> 16);
    right_frames_[n] = static_cast<Frame>((right + 32768) >> 16);
  }
  edges_[0].convert(left_frames_.data(), block_, first, form_, left_samples_.data());
  right_edge_.convert(right_frames_.data(), block_, first, form_, right_samples_.data());
  // A sample's size known to the copy, so that it stays a move or two.
  const auto interleave = [&]<unsigned Size>() {
    const std::uint8_t* left = left_samples_.data();
    const std::uint8_t* right = right_samples_.data();
    for (std::size_t n = 0; n < block_; ++n) {
      std::memcpy(out + 2 * n * Size, left + n * Size, Size);
      std::memcpy(out + (2 * n + 1) * Size, right + n * Size, Size);
    }
  };
  switch (size) {
    case 1:
      interleave.operator()<1>();
      break;
    case 2:
      interleave.operator()<2>();
      break;
    case 3:
      interleave.operator()<3>();
      break;
    default:
      interleave.operator()<4>();
      break;
  }
}

bool OpenScore::works_meanwhile() const {
  return std::any_of(buffers_.begin(), buffers_.end(),
                     [](const auto& buffer) { return buffer->works_meanwhile(); });
}

void OpenScore::limit_frames(std::uint32_t frames, MessageId past) noexcept {
  // Replaces the limit that open derived from the WAVE size. It counts from the score's first
  // sample, not from where the reading stands now.
  conv_->sample_limit = frames;
  conv_->past_limit = past;
}

// Hands every buffer the stretches in turn and makes their frames, a block
// at a time; the last block waits for finish_each().
void OpenScore::play(std::size_t frames) {
  if (!prepared_) {
    prepared_ = true;
    pipeline_ = pipelined();
    if (pipeline_) {
      block_frames_ = kLongBlockFrames;
      blocks_.front().resize(block_frames_);
      flying_block_.resize(block_frames_);
    }
    if (conv_->loop.from_line == 0 && conv_->loop.fade_length > 0 && make_samples_) {
      fade_the_score_end();
    }
  }
  if (buffers_.empty()) {
    make_frames(frames, handed_);
    return;
  }
  // With one buffer that makes its frames on threads, each full block is
  // launched and the next one read meanwhile; otherwise a block is made
  // whole before the next is read.
  for (;;) {
    const std::size_t want = std::min(frames - handed_ - flying_, block_frames_);
    make_frames(want, block_);
    if (block_ < want || handed_ + flying_ + block_ == frames) return;
    if (pipeline_) {
      launch_block();
    } else {
      finish_block();
    }
  }
}

bool OpenScore::stretch_left() {
  if (left_ != 0) return true;
  if (!next_stretch(*conv_, stretch_) && !begin_coda()) {
    status_ = ScoreStatus::ended;
    return false;
  }
  for (auto& buffer : buffers_) buffer->begin(stretch_);
  left_ = stretch_.samples;
  return true;
}

void OpenScore::make_frames(std::size_t frames, std::size_t& done) {
  while (done < frames) {
    if (!stretch_left()) break;
    if (buffers_.empty()) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(frames - done, left_));
      done += n;
      left_ -= n;
      made_ += n;
      continue;
    }
    const auto n = static_cast<std::uint32_t>(
        std::min<std::size_t>({frames - done, left_, MAX_RENDER_STRETCH}));
    for (std::size_t i = 0; i < buffers_.size(); ++i) render_into(i, done, n);
    done += n;
    left_ -= n;
    made_ += n;
  }
}

std::uint64_t OpenScore::seek(std::uint64_t frame) noexcept {
  // No frames asked for: the preparations of the first, with their
  // failures.
  start_each(nullptr, 0);
  finish_each();
  if (status_ != ScoreStatus::playing || frame <= made_) return made_;
  try {
    pass_to(frame);
  } catch (...) {
    status_ = thrown_status(failure_);
  }
  return made_;
}

// The stretches in turn with every buffer skipping their frames, up to the
// history that the buffers need, which is made into their blocks and
// dropped.
void OpenScore::pass_to(std::uint64_t frame) {
  std::uint32_t history = 0;
  for (const auto& buffer : buffers_) history = std::max(history, buffer->history());
  const std::uint64_t quiet = frame - std::min<std::uint64_t>(frame - made_, history);
  const std::uint64_t most = buffers_.empty() ? UINT32_MAX : MAX_RENDER_STRETCH;
  while (made_ < quiet) {
    if (!stretch_left()) return;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>({quiet - made_, left_, most}));
    for (auto& buffer : buffers_) buffer->skip(n);
    left_ -= n;
    made_ += n;
  }
  std::size_t done = 0;
  make_frames(static_cast<std::size_t>(frame - made_), done);
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    buffers_[i]->flush();
    narrow_[i] = buffers_[i]->makes_narrow();
  }
}

// The narrow form while the frames fit it; once they may not, the block's
// frames so far are widened and it goes on in the wide form until its end.
void OpenScore::render_into(std::size_t i, std::size_t at, std::uint32_t count) {
  if (narrow_[i]) {
    const std::int8_t* const narrow = narrow_blocks_[i].data();
    if (buffers_[i]->render_narrow(narrow_blocks_[i].data() + at, count)) return;
    std::copy(narrow, narrow + at, blocks_[i].data());
    narrow_[i] = false;
  }
  buffers_[i]->render(blocks_[i].data() + at, count);
}

// The silence after the score that the buffers ask for, once: every voice
// falls silent at the end, and what the buffers still hold plays out.
bool OpenScore::begin_coda() {
  if (coda_played_ || tail_ == 0) return false;
  coda_played_ = true;
  if (conv_->errors != 0 || conv_->over_limit || made_ == 0) return false;
  const std::uint64_t room = conv_->sample_limit > made_ ? conv_->sample_limit - made_ : 0;
  const auto samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(tail_, room));
  if (samples == 0) return false;
  const std::uint32_t tick_step = stretch_.tick_step;
  stretch_ = Stretch{};
  stretch_.tick_step = tick_step;
  stretch_.samples = samples;
  stretch_.first_sample = made_;
  stretch_.changed = ALL_VOICES;
  for (VoiceTone& tone : stretch_.tones) tone = VoiceTone{};
  return true;
}

namespace {

// Swallows what the measuring pass reports; the real reading goes over the same score and reports
// it itself.
class NoMessages : public MessageSink {
 public:
  void report(const Message&) override {}
};

}  // namespace

// A fade of the score's own end needs its length first: a reading that
// makes no frame measures it, and the score is read again from its start.
// When that cannot be, the fade is left out and the reading itself stops.
void OpenScore::fade_the_score_end() {
  ByteSource& source = *conv_->reader.source;
  NoMessages quiet;
  ScoreStatus status;
  std::unique_ptr<OpenScore> measure =
      OpenScore::open(conv_->options, source, quiet, status, false);
  // These options passed the check when this score was opened, so a failed open can only mean that
  // memory ran out.
  if (!measure) throw std::bad_alloc();
  while (measure->read_each(nullptr, SIZE_MAX) > 0) {
  }
  // The measuring pass has used up the source, and this reading needs it back at the start.
  if (!source.rewind()) {
    Message m(MessageId::bad_loop);
    m.detail = "a fade of the score's end reads the score twice, and this score can be read only once";
    report(*conv_, m);
    throw Stopped{};
  }
  // The count includes the measuring pass's own coda, so in the band-limited rendering the fade
  // reaches zero at the end of the file, not at the end of the last note.
  conv_->loop.fade_end = measure->result().sample_count;
}

std::uint32_t OpenScore::loop_start() const { return conv_->loop.start; }
std::uint32_t OpenScore::loop_end() const { return conv_->loop.end; }
std::uint32_t OpenScore::fade_end() const { return conv_->loop.fade_end; }
std::uint32_t OpenScore::fade_length() const { return conv_->loop.fade_length; }
double OpenScore::fade_gain(std::uint64_t frame) const {
  // The qualified name reaches the free function; the plain one would find this member.
  return tinkra::fade_gain(frame, conv_->loop.fade_end, conv_->loop.fade_length);
}

ConvertResult OpenScore::result() const {
  ConvertResult r;
  r.completed = status_ == ScoreStatus::ended && conv_->errors == 0;
  r.sample_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(made_, UINT32_MAX));
  r.length = made_;
  r.data_size = static_cast<std::uint32_t>(made_ * bytes_per_frame());
  r.warnings = conv_->warnings;
  r.errors = conv_->errors;
  r.sounding_voices =
      static_cast<std::uint8_t>(conv_->sounding_voices & ~conv_->options.muted_voices);
  if (!edges_.empty()) {
    ClipCount clips = edges_.front().clip_count();
    if (channels_ == 2) {
      const ClipCount right = right_edge_.clip_count();
      if (right.clipped > 0 && (clips.clipped == 0 || right.first < clips.first)) {
        clips.first = right.first;
      }
      clips.clipped += right.clipped;
      clips.peak = std::max(clips.peak, right.peak);
    }
    r.clipped = static_cast<std::uint32_t>(std::min<std::uint64_t>(clips.clipped, UINT32_MAX));
    r.first_clipped = static_cast<std::uint32_t>(clips.first);
    r.peak = clips.peak;
  }
  r.loop_start = conv_->loop.start;
  r.loop_end = conv_->loop.end;
  return r;
}

}  // namespace tinkra
