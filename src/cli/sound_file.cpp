#include "cli/sound_file.h"

#include "cli/ogg_comments.h"
#include "cli/scratch_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef TINKRA_HAVE_SNDFILE
#include <dlfcn.h>
#include <sndfile.h>
#endif

namespace tinkra {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

#ifdef TINKRA_HAVE_SNDFILE

namespace {

// libsndfile and the codecs under it are loaded only by a run that encodes,
// so that every other run starts as small as it did without them.
struct Sndfile {
  // decltype takes each pointer's type from sndfile.h, so the calls are checked by the compiler
  // although nothing is linked.
  decltype(&sf_open_virtual) open_virtual = nullptr;
  decltype(&sf_format_check) format_check = nullptr;
  decltype(&sf_write_int) write_int = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  decltype(&sf_error_number) error_number = nullptr;
  bool loaded = false;
};

template <typename F>
bool find(void* library, const char* name, F& to) {
  to = reinterpret_cast<F>(dlsym(library, name));
  return to != nullptr;
}

const Sndfile& sndfile() {
  // A static local is initialised once, at the first call, so the library is looked up one time
  // and a failed load is remembered too. `loaded` is true only when all six functions were found;
  // check it before calling through any of them.
  static const Sndfile api = [] {
    Sndfile f;
    void* library = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    f.loaded = library != nullptr && find(library, "sf_open_virtual", f.open_virtual) &&
               find(library, "sf_format_check", f.format_check) &&
               find(library, "sf_write_int", f.write_int) &&
               find(library, "sf_close", f.close) && find(library, "sf_strerror", f.strerror) &&
               find(library, "sf_error_number", f.error_number);
    return f;
  }();
  return api;
}

}  // namespace

// A libsndfile handle that writes into a scratch file, where the encoder
// may seek back (FLAC rewrites its stream header at the end). Without a
// file (a trial of the format) what it writes goes nowhere.
class SoundEncoder {
 public:
  explicit SoundEncoder(ScratchFile* file = nullptr) : file_(file) {}
  ~SoundEncoder() {
    if (handle_ != nullptr) sndfile().close(handle_);
  }
  bool open(SoundFormat format, std::uint32_t rate, unsigned bits, std::string& failure) {
    if (!sndfile().loaded) {
      failure = "libsndfile.so.1 cannot be loaded (install libsndfile1)";
      return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    switch (format) {
      case SoundFormat::flac:
        info.format = SF_FORMAT_FLAC | (bits == 8    ? SF_FORMAT_PCM_S8
                                        : bits == 24 ? SF_FORMAT_PCM_24
                                                     : SF_FORMAT_PCM_16);
        break;
      case SoundFormat::opus:
        info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
        break;
      default:
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        break;
    }
    if (!sndfile().format_check(&info)) {
      failure = "libsndfile cannot write this format at " + std::to_string(rate) + " Hz";
      return false;
    }
    handle_ = sndfile().open_virtual(&io_, SFM_WRITE, &info, this);
    if (handle_ == nullptr) {
      failure = sndfile().strerror(nullptr);
      return false;
    }
    return true;
  }
  // Samples scaled to the full 32 bits, as libsndfile takes them.
  bool put(const std::int32_t* samples, std::size_t count, std::string& failure) {
    if (sndfile().write_int(handle_, samples, static_cast<sf_count_t>(count)) !=
        static_cast<sf_count_t>(count)) {
      failure = write_failed_ ? scratch_failure() : sndfile().strerror(handle_);
      return false;
    }
    return true;
  }
  bool close(std::string& failure) {
    const int error = sndfile().close(handle_);
    handle_ = nullptr;
    if (write_failed_) {
      failure = scratch_failure();
      return false;
    }
    if (error != 0) failure = sndfile().error_number(error);
    return error == 0;
  }

 private:
  std::string scratch_failure() const {
    return std::string("cannot write the encoded stream: ") + std::strerror(file_->last_error());
  }
  static sf_count_t length(void* self) {
    auto& e = *static_cast<SoundEncoder*>(self);
    return static_cast<sf_count_t>(e.file_ != nullptr ? e.file_->size() : e.end_);
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    auto& e = *static_cast<SoundEncoder*>(self);
    sf_count_t base = whence == SEEK_CUR ? e.at_ : whence == SEEK_END ? length(self) : 0;
    if (base + offset < 0) return -1;
    e.at_ = base + offset;
    return e.at_;
  }
  static sf_count_t read(void* to, sf_count_t count, void* self) {
    auto& e = *static_cast<SoundEncoder*>(self);
    if (e.file_ == nullptr || count <= 0) return 0;
    const std::ptrdiff_t n =
        e.file_->read_at(to, static_cast<std::size_t>(count), static_cast<std::uint64_t>(e.at_));
    if (n < 0) return 0;
    e.at_ += n;
    return n;
  }
  static sf_count_t write(const void* from, sf_count_t count, void* self) {
    auto& e = *static_cast<SoundEncoder*>(self);
    if (count <= 0) return 0;
    if (e.file_ != nullptr &&
        !e.file_->write_at(from, static_cast<std::size_t>(count),
                           static_cast<std::uint64_t>(e.at_))) {
      e.write_failed_ = true;
      return 0;
    }
    e.at_ += count;
    e.end_ = std::max(e.end_, e.at_);
    return count;
  }
  static sf_count_t tell(void* self) { return static_cast<SoundEncoder*>(self)->at_; }

  SF_VIRTUAL_IO io_{&length, &seek, &read, &write, &tell};
  SNDFILE* handle_ = nullptr;
  ScratchFile* file_;
  sf_count_t at_ = 0;
  sf_count_t end_ = 0;
  bool write_failed_ = false;
};

#else

class SoundEncoder {
 public:
  explicit SoundEncoder(ScratchFile* = nullptr) {}
  bool open(SoundFormat, std::uint32_t, unsigned, std::string& failure) {
    failure = "this tinkra was built without libsndfile";
    return false;
  }
  bool put(const std::int32_t*, std::size_t, std::string&) { return false; }
  bool close(std::string&) { return false; }
};

#endif

SoundFileSink::SoundFileSink(ByteSink& target, SoundFormat format, int scratch_directory)
    : target_(target), format_(format), scratch_directory_(scratch_directory) {}

// Defined here, where SoundEncoder is a complete type; the header only declares it, and unique_ptr
// needs the whole type to delete it.
SoundFileSink::~SoundFileSink() = default;

bool SoundFileSink::fail(const std::string& what) {
  // Keeps the first message, so a later, more general one such as "the sound ended early" does not
  // hide the cause.
  if (failure_.empty()) failure_ = what;
  return false;
}

bool SoundFileSink::can_encode(std::uint32_t rate, unsigned bits) {
  rate_ = rate;
  bits_ = bits;
  SoundEncoder trial;
  return trial.open(format_, rate, bits, failure_) && trial.close(failure_);
}

// The scratch file and the encoder, before the first frame or the end.
bool SoundFileSink::start() {
  if (encoder_ != nullptr) return true;
  if (bits_ == 0) return fail("the encoder was given no rate and width");
  scratch_ = std::make_unique<ScratchFile>();
  if (!scratch_->open(scratch_directory_)) {
    return fail(std::string("cannot make a temporary file for the encoder: ") +
                std::strerror(scratch_->last_error()));
  }
  encoder_ = std::make_unique<SoundEncoder>(scratch_.get());
  return encoder_->open(format_, rate_, bits_, failure_);
}

std::unique_ptr<FrameSink> make_sound_file_sink(const OutputFormat& format, ByteSink& target,
                                                const FrameShape& shape, int scratch_directory,
                                                std::string& failure) {
  auto sink = std::make_unique<SoundFileSink>(target, format.id, scratch_directory);
  if (!sink->can_encode(shape.rate, shape.bits)) {
    failure = sink->failure();
    return nullptr;
  }
  return sink;
}

bool SoundFileSink::frames(const std::int32_t* samples, std::size_t count) {
  if (!failure_.empty() || !start()) return false;
  static_assert(sizeof(int) == sizeof(std::int32_t));
  if (count > 0 && !encoder_->put(samples, count, failure_)) return false;
  samples_ += count;
  return true;
}

bool FramesFromBytes::write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::int32_t numbers[2048];
  while (size > 0) {
    std::size_t n = 0;
    if (carried_ > 0) {
      while (carried_ < 4 && size > 0) {
        carry_[carried_++] = *p++;
        --size;
      }
      if (carried_ < 4) return true;
      std::memcpy(&numbers[n++], carry_, 4);
      carried_ = 0;
    }
    const std::size_t whole = std::min(size / 4, std::size(numbers) - n);
    std::memcpy(&numbers[n], p, whole * 4);
    n += whole;
    p += whole * 4;
    size -= whole * 4;
    if (n > 0 && !to_.frames(numbers, n)) return false;
    if (size < 4) {
      std::memcpy(carry_, p, size);
      carried_ = size;
      size = 0;
    }
  }
  return true;
}

namespace {

constexpr std::size_t kOggPageHeader = 27;
// The most the head of a stream (its metadata or header pages) may take in
// memory while its comments go in.
constexpr std::uint64_t kLargestHead = 16u << 20;

// A FLAC stream of no samples: its marker and a STREAMINFO block alone,
// with blocks of 4096 samples, frame sizes and checksum unknown.
std::vector<std::uint8_t> empty_flac(std::uint32_t rate, unsigned bits) {
  std::vector<std::uint8_t> out(42, 0);  // frame sizes and MD5 signature: 0, unknown
  const std::uint8_t start[] = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0};
  std::copy(std::begin(start), std::end(start), out.begin());
  // Rate (20 bits), channels - 1 (3), bits - 1 (5), samples (36): 0.
  const std::uint64_t packed = static_cast<std::uint64_t>(rate) << 44 |
                               static_cast<std::uint64_t>(bits - 1) << 36;
  for (int i = 0; i < 8; ++i) out[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (56 - 8 * i));
  return out;
}

// The metadata blocks of the FLAC stream in `file`: where its frames start.
bool flac_head_end(const ScratchFile& file, std::uint64_t& end) {
  std::uint64_t at = 4;
  for (;;) {
    std::uint8_t header[4];
    if (at > kLargestHead || file.read_at(header, 4, at) != 4) return false;
    at += 4 + (static_cast<std::uint64_t>(header[1]) << 16 | header[2] << 8 | header[3]);
    if (header[0] & 0x80) break;
  }
  end = at;
  return end <= file.size();
}

// The length of the Ogg page at `at`, 0 when there is none.
std::size_t ogg_page_size(const ScratchFile& file, std::uint64_t at, std::uint8_t* page) {
  if (file.read_at(page, kOggPageHeader, at) != static_cast<std::ptrdiff_t>(kOggPageHeader) ||
      std::memcmp(page, "OggS", 4) != 0) {
    return 0;
  }
  const std::size_t segments = page[26];
  if (file.read_at(page + kOggPageHeader, segments, at + kOggPageHeader) !=
      static_cast<std::ptrdiff_t>(segments)) {
    return 0;
  }
  std::size_t body = 0;
  for (std::size_t i = 0; i < segments; ++i) body += page[kOggPageHeader + i];
  return kOggPageHeader + segments + body;
}

// The header pages of the Ogg stream in `file` (their granule position is
// 0): where the audio pages start, and how many header pages there are.
bool ogg_head_end(const ScratchFile& file, std::uint64_t& end, std::uint32_t& pages) {
  std::vector<std::uint8_t> page(kOggPageHeader + 255);
  end = 0;
  pages = 0;
  while (end < file.size() && end <= kLargestHead) {
    const std::size_t size = ogg_page_size(file, end, page.data());
    if (size == 0) return false;
    bool header = true;
    for (int i = 6; i < 14; ++i) header = header && page[static_cast<std::size_t>(i)] == 0;
    if (!header && pages > 0) return true;
    end += size;
    ++pages;
  }
  return end <= kLargestHead;
}

// The pages of an Ogg stream held whole.
std::uint32_t ogg_pages_in(const std::vector<std::uint8_t>& ogg) {
  std::uint32_t pages = 0;
  for (std::size_t at = 0; at + kOggPageHeader <= ogg.size(); ++pages) {
    const std::size_t segments = ogg[at + 26];
    if (at + kOggPageHeader + segments > ogg.size()) break;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += ogg[at + kOggPageHeader + i];
    at += kOggPageHeader + segments + body;
  }
  return pages;
}

}  // namespace

bool SoundFileSink::finish(const LoopSpan& loop) {
  if (!failure_.empty() || !start()) return false;
  if (!encoder_->close(failure_)) return false;
  if (samples_ == 0 && format_ == SoundFormat::opus) {
    // An Ogg Opus stream ends with a page of audio marked as its last, and
    // with no sample there is none to mark.
    return fail("the score makes no sound, and an Ogg Opus stream needs at least one sample");
  }
  if (samples_ == 0 && format_ == SoundFormat::flac && scratch_->size() == 0) {
    // The encoder writes nothing until it has a sample to encode.
    const std::vector<std::uint8_t> empty = empty_flac(rate_, bits_);
    return target_.write(empty.data(), empty.size()) && target_.finish();
  }
  // The head of the stream (FLAC's metadata, Ogg's header pages) takes the
  // loop's comments in memory; the rest is copied as it is, Ogg pages
  // renumbered when the head's count of pages changed.
  std::uint64_t head_end = 0;
  std::uint32_t head_pages = 0;
  std::vector<std::uint8_t> head;
  if (loop.marked) {
    const bool found = format_ == SoundFormat::flac
                           ? flac_head_end(*scratch_, head_end)
                           : ogg_head_end(*scratch_, head_end, head_pages);
    if (!found) return fail("the encoded stream's comments could not take the loop points");
    head.resize(static_cast<std::size_t>(head_end));
    if (scratch_->read_at(head.data(), head.size(), 0) !=
        static_cast<std::ptrdiff_t>(head.size())) {
      return fail(std::string("cannot read the encoded stream back: ") +
                  std::strerror(scratch_->last_error()));
    }
    const bool added =
        format_ == SoundFormat::flac
            ? add_flac_loop_comments(head, loop.start, loop.length)
            : add_ogg_comments(head, {"LOOPSTART=" + std::to_string(loop.start),
                                      "LOOPLENGTH=" + std::to_string(loop.length)});
    if (!added) return fail("the encoded stream's comments could not take the loop points");
    if (!target_.write(head.data(), head.size())) return false;
  }
  const bool ogg = format_ != SoundFormat::flac;
  const std::uint32_t new_head_pages = ogg && loop.marked ? ogg_pages_in(head) : head_pages;
  const bool renumber = new_head_pages != head_pages;
  std::vector<std::uint8_t> block(renumber ? kOggPageHeader + 255 + 255 * 255 : 64 * 1024);
  for (std::uint64_t at = head_end, number = new_head_pages; at < scratch_->size();) {
    std::size_t n = 0;
    if (renumber) {
      // A page at a time, with its new number and checksum.
      n = ogg_page_size(*scratch_, at, block.data());
      if (n == 0 || scratch_->read_at(block.data(), n, at) != static_cast<std::ptrdiff_t>(n)) {
        return fail("the encoded stream's pages could not be read back");
      }
      set_ogg_page_number(block.data(), n, static_cast<std::uint32_t>(number++));
    } else {
      const std::ptrdiff_t got = scratch_->read_at(block.data(), block.size(), at);
      if (got <= 0) {
        return fail(std::string("cannot read the encoded stream back: ") +
                    std::strerror(scratch_->last_error()));
      }
      n = static_cast<std::size_t>(got);
    }
    if (!target_.write(block.data(), n)) return false;
    at += n;
  }
  return target_.finish();
}

// Edits the metadata in place. If a comment block is found, the two entries go at its end;
// otherwise a new block is inserted after STREAMINFO. Growing the metadata leaves a seek table
// valid, as its offsets count from the first audio frame.
bool add_flac_loop_comments(std::vector<std::uint8_t>& flac, std::uint32_t start,
                            std::uint32_t length) {
  const std::string comments[] = {"LOOPSTART=" + std::to_string(start),
                                  "LOOPLENGTH=" + std::to_string(length)};
  if (flac.size() < 8 || std::memcmp(flac.data(), "fLaC", 4) != 0) return false;
  // Each metadata block: a byte of last-flag and type, 24 bits of length.
  std::size_t at = 4;
  std::size_t streaminfo_end = 0;
  for (;;) {
    if (at + 4 > flac.size()) return false;
    const bool last = flac[at] & 0x80;
    const int type = flac[at] & 0x7F;
    const std::size_t size = static_cast<std::size_t>(flac[at + 1]) << 16 |
                             static_cast<std::size_t>(flac[at + 2]) << 8 | flac[at + 3];
    if (at + 4 + size > flac.size()) return false;
    if (type == 0) streaminfo_end = at + 4 + size;
    if (type == 4) {
      // Vendor string, then the count of comments and each comment, all
      // little-endian lengths.
      std::size_t body = at + 4;
      if (size < 8) return false;
      const std::uint32_t vendor = le32(&flac[body]);
      if (8u + vendor > size) return false;
      // The count follows the vendor text and that text's own 4-byte length: a vendor of 6 bytes
      // puts it at body + 10.
      const std::size_t count_at = body + 4 + vendor;
      std::vector<std::uint8_t> added;
      for (const std::string& c : comments) {
        put_le32(added, static_cast<std::uint32_t>(c.size()));
        added.insert(added.end(), c.begin(), c.end());
      }
      const std::uint32_t count = le32(&flac[count_at]) + 2;
      for (int i = 0; i < 4; ++i) flac[count_at + i] = static_cast<std::uint8_t>(count >> (8 * i));
      // Starts 1000 and length 4000 add 4 + 14 and 4 + 15 bytes, so a block of 40 grows to 77. The
      // byte at `at` is left alone, which keeps the block's type and last-flag.
      const std::size_t grown = size + added.size();
      flac[at + 1] = static_cast<std::uint8_t>(grown >> 16);
      flac[at + 2] = static_cast<std::uint8_t>(grown >> 8);
      flac[at + 3] = static_cast<std::uint8_t>(grown);
      // `size` is still the old length here, so the entries land right after the existing ones and
      // before the next block or the audio.
      flac.insert(flac.begin() + static_cast<std::ptrdiff_t>(at + 4 + size), added.begin(),
                  added.end());
      return true;
    }
    if (last) break;
    at += 4 + size;
  }
  if (streaminfo_end == 0) return false;
  // No comment block: a new one right after STREAMINFO, which then is not
  // the last block unless it was and the new one is.
  const bool streaminfo_last = flac[4] & 0x80;
  // The first block's header byte follows the 4-byte signature, and FLAC requires that block to be
  // STREAMINFO. Its last-flag is cleared here and handed to the new block below, so that a reader
  // does not take the new block for audio.
  flac[4] &= 0x7F;
  // Four bytes are kept for the block header, which is filled in once the body's length is known.
  std::vector<std::uint8_t> block(4);
  const std::string vendor = "tinkra";
  put_le32(block, static_cast<std::uint32_t>(vendor.size()));
  block.insert(block.end(), vendor.begin(), vendor.end());
  put_le32(block, 2);
  for (const std::string& c : comments) {
    put_le32(block, static_cast<std::uint32_t>(c.size()));
    block.insert(block.end(), c.begin(), c.end());
  }
  // The length in the header does not count the header itself. With the two comments of 37 bytes
  // in all, the body is 4 + 6 + 4 + 37 = 51 bytes.
  const std::size_t size = block.size() - 4;
  block[0] = static_cast<std::uint8_t>((streaminfo_last ? 0x80 : 0) | 4);
  block[1] = static_cast<std::uint8_t>(size >> 16);
  block[2] = static_cast<std::uint8_t>(size >> 8);
  block[3] = static_cast<std::uint8_t>(size);
  flac.insert(flac.begin() + static_cast<std::ptrdiff_t>(streaminfo_end), block.begin(),
              block.end());
  return true;
}

}  // namespace tinkra
