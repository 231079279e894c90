#include "wav/wav_writer.h"

#include <csignal>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/fatal.h"

namespace tinkra {

namespace {

void put_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

void put_id(std::uint8_t* at, const char (&id)[5]) { std::memcpy(at, id, 4); }

[[noreturn]] void write_error(WavWriter& writer) {
  fatal_exit(*writer.console, "\nfile write error.");
}

}  // namespace

WavHeader make_wav_header(std::uint32_t data_size, std::uint32_t rate) {
  constexpr std::uint32_t kChannels = 1;
  constexpr std::uint32_t kBitsPerSample = 8;
  constexpr std::uint32_t kBlockAlign = kBitsPerSample * kChannels / 8;
  WavHeader h{};
  put_id(&h[0], "RIFF");
  // 36 = "WAVE" + the whole "fmt " chunk (8 + 16) + the "data" chunk's 8.
  put_u32(&h[4], data_size + 36);
  put_id(&h[8], "WAVE");
  put_id(&h[12], "fmt ");
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // PCM
  put_u16(&h[22], kChannels);
  put_u32(&h[24], rate);
  put_u32(&h[28], kBlockAlign * rate);
  put_u16(&h[32], kBlockAlign);
  put_u16(&h[34], kBitsPerSample);
  put_id(&h[36], "data");
  put_u32(&h[40], data_size);
  return h;
}

void resolve_changes(SampleBlock& block) {
  std::uint32_t j = block.changes_from;
  const std::uint32_t end = block.fill;
  int sum = block.base_sum;
  std::int16_t* changes = block.changes;
  std::uint8_t* out = block.bytes;
  // One at a time up to an aligned position, then sixteen at a time.
  for (; j < end && j % 16 != 0; ++j) {
    sum += changes[j];
    changes[j] = 0;
    out[j] = sample_from_sum(sum);
  }
#if defined(__SSE2__)
  // A running sum within each register of eight, plus the total carried in
  // every lane. Saturating to signed bytes clips at -128 and 127; moving the
  // zero line to 128 and raising 0 to 1 then gives the clip at -127.
  const __m128i zero_line = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i lowest = _mm_set1_epi8(1);
  __m128i carry = _mm_set1_epi16(static_cast<std::int16_t>(sum));
  auto prefix = [&](__m128i x) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi16(x, carry);
    carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
    return x;
  };
  for (; j + 16 <= end; j += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(changes + j);
    __m128i a = prefix(_mm_load_si128(d));
    __m128i b = prefix(_mm_load_si128(d + 1));
    _mm_store_si128(d, _mm_setzero_si128());
    _mm_store_si128(d + 1, _mm_setzero_si128());
    __m128i bytes = _mm_xor_si128(_mm_packs_epi16(a, b), zero_line);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + j),
                    _mm_max_epu8(bytes, lowest));
  }
  sum = static_cast<std::int16_t>(_mm_cvtsi128_si32(carry));
#endif
  for (; j < end; ++j) {
    sum += changes[j];
    changes[j] = 0;
    out[j] = sample_from_sum(sum);
  }
  block.changes_from = block.fill;
  block.base_sum = sum;
}

WavWriter::WavWriter(Console& console, ByteSink& sink)
    : console(&console), sink(&sink), block(&blocks_[0]) {
  // The thread takes no signals: interrupts reach the converting thread,
  // which holds them back while the finished file takes its name.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

WavWriter::~WavWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void WavWriter::check_failure() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed_) {
    lock.unlock();
    write_error(*this);
  }
}

void WavWriter::hand_over_full_block() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++handed_;
    if (thread_waiting_ && handed_ - written_ >= kBatch) queued_.notify_one();
    done_.wait(lock, [this] { return handed_ - written_ < kBlocks || failed_; });
  }
  check_failure();
  block = &blocks_[handed_ % kBlocks];
  buffer_fill = 0;
}

void WavWriter::write_out_all() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (block->fill != 0) ++handed_;
    draining_ = true;
    queued_.notify_one();
    done_.wait(lock, [this] { return written_ == handed_; });
    draining_ = false;
  }
  check_failure();
  block = &blocks_[handed_ % kBlocks];
  buffer_fill = 0;
}

void WavWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    thread_waiting_ = true;
    queued_.wait(lock, [this] {
      return handed_ - written_ >= kBatch ||
             ((draining_ || stopping_) && handed_ != written_) || stopping_;
    });
    thread_waiting_ = false;
    if (handed_ == written_) return;  // stopping, and everything written
    SampleBlock& b = blocks_[written_ % kBlocks];
    const bool skip = failed_;
    lock.unlock();
    if (b.changes_from != b.fill) resolve_changes(b);
    bool ok = skip || sink->write(b.bytes, b.fill);
    b.fill = 0;
    b.changes_from = 0;
    lock.lock();
    if (!ok) failed_ = true;
    ++written_;
    done_.notify_one();
  }
}

void write_block(WavWriter& writer, const void* data, std::size_t size) {
  writer.write_out_all();
  if (!writer.sink->write(data, size)) write_error(writer);
}

void flush_samples(WavWriter& writer) { writer.write_out_all(); }

void begin_buffer(WavWriter& writer, const std::uint8_t* block,
                  std::uint16_t size) {
  if (size > FILEBUF_SIZE) {
    fatal_exit(*writer.console, "\nFILEBUF_SIZE is too short\n");
  }
  // Whatever the buffer held is dropped.
  SampleBlock& b = *writer.block;
  std::memset(b.changes, 0, sizeof b.changes);
  b.fill = 0;
  b.changes_from = 0;
  writer.buffer_fill = 0;
  if (size == FILEBUF_SIZE) {
    write_block(writer, block, size);
    return;
  }
  std::memcpy(b.bytes, block, size);
  b.fill = size;
  b.changes_from = size;
  writer.buffer_fill = size;
}

void write_wav_header(WavWriter& writer, std::uint32_t data_size,
                      std::uint32_t rate) {
  WavHeader header = make_wav_header(data_size, rate);
  if (!writer.placeholder_written) {
    writer.placeholder_written = true;
    begin_buffer(writer, header.data(), WAV_HEADER_SIZE);
    return;
  }
  flush_samples(writer);
  if (!writer.sink->rewind()) write_error(writer);
  write_block(writer, header.data(), header.size());
}

}  // namespace tinkra
