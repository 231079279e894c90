#include "cli/sound_file.h"

#include "cli/ogg_comments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// A sample of the WAVE data (8-bit unsigned, 16- or 24-bit signed
// little-endian) as a signed 32-bit value.
int full_scale(const std::uint8_t* p, unsigned width) {
  std::uint32_t v = 0;
  if (width == 1) {
    // 8-bit WAVE samples are centred on 0x80. Flipping the top bit makes them signed: 0x80 becomes
    // 0, and 0xFF becomes 0x7F000000.
    v = static_cast<std::uint32_t>(p[0] ^ 0x80) << 24;
  } else {
    // The bytes go to the top of the word, so the sign bit lands in bit 31 and the low bits are 0.
    // The 16-bit bytes 34 12 are shifted by 16 and 24 and give 0x12340000.
    for (unsigned i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * (4 - width + i));
  }
  return static_cast<int>(v);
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

// A libsndfile handle that writes into memory, where the encoder may seek
// back (FLAC rewrites its stream header at the end).
class SoundEncoder {
 public:
  ~SoundEncoder() {
    // file_ is non-null only after a successful open(), so the library is loaded whenever this
    // call is made.
    if (file_ != nullptr) sndfile().close(file_);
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
        // 8-bit samples are declared signed here because FLAC holds signed samples; full_scale()
        // has already converted them.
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
    // Asked before opening, so that a rate the codec does not take gets a message that names the
    // rate.
    if (!sndfile().format_check(&info)) {
      failure = "libsndfile cannot write this format at " + std::to_string(rate) + " Hz";
      return false;
    }
    // `this` comes back as the `self` of every callback below, and the handle keeps it, so the
    // encoder must not move while file_ is open.
    file_ = sndfile().open_virtual(&io_, SFM_WRITE, &info, this);
    if (file_ == nullptr) {
      // There is no handle to ask after a failed open; with a null one libsndfile reports the
      // error of the last open.
      failure = sndfile().strerror(nullptr);
      return false;
    }
    return true;
  }
  // Samples scaled to the full 32 bits, as libsndfile takes them.
  bool put(const int* samples, std::size_t count, std::string& failure) {
    // With one channel, items and frames are the same number, so a short count means that samples
    // were lost.
    if (sndfile().write_int(file_, samples, static_cast<sf_count_t>(count)) !=
        static_cast<sf_count_t>(count)) {
      failure = sndfile().strerror(file_);
      return false;
    }
    return true;
  }
  bool close(std::string& failure) {
    const int error = sndfile().close(file_);
    // Cleared even when closing failed, since the handle is gone and the destructor must not close
    // it again. bytes_ stays, with whatever closing the encoder added to it.
    file_ = nullptr;
    if (error != 0) failure = sndfile().error_number(error);
    return error == 0;
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  static sf_count_t length(void* self) {
    return static_cast<sf_count_t>(static_cast<SoundEncoder*>(self)->bytes_.size());
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    auto& e = *static_cast<SoundEncoder*>(self);
    sf_count_t base = whence == SEEK_CUR ? e.at_
                      : whence == SEEK_END ? static_cast<sf_count_t>(e.bytes_.size())
                                           : 0;
    // Only a position before the start is refused. One past the end is allowed, and read() and
    // write() deal with it.
    if (base + offset < 0) return -1;
    e.at_ = base + offset;
    return e.at_;
  }
  static sf_count_t read(void* to, sf_count_t count, void* self) {
    auto& e = *static_cast<SoundEncoder*>(self);
    const auto size = static_cast<sf_count_t>(e.bytes_.size());
    // Past the end the difference is negative and the max makes it 0, which reads as the end of
    // the file.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - e.at_));
    if (n > 0) std::memcpy(to, e.bytes_.data() + e.at_, static_cast<std::size_t>(n));
    e.at_ += n;
    return n;
  }
  static sf_count_t write(const void* from, sf_count_t count, void* self) {
    auto& e = *static_cast<SoundEncoder*>(self);
    const auto end = static_cast<std::size_t>(e.at_ + count);
    // Grows but never shrinks, so a write after seeking back overwrites in place. With 6 bytes
    // held and at_ at 10, writing 4 resizes to 14, and bytes 6 to 9 are zero.
    if (end > e.bytes_.size()) e.bytes_.resize(end);
    std::memcpy(e.bytes_.data() + e.at_, from, static_cast<std::size_t>(count));
    e.at_ += count;
    return count;
  }
  static sf_count_t tell(void* self) { return static_cast<SoundEncoder*>(self)->at_; }

  // The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
  SF_VIRTUAL_IO io_{&length, &seek, &read, &write, &tell};
  SNDFILE* file_ = nullptr;
  std::vector<std::uint8_t> bytes_;
  sf_count_t at_ = 0;
};

#else

// The same interface with no library behind it. As open() fails, both can_encode() and the parsing
// of a fmt chunk end with this message.
class SoundEncoder {
 public:
  bool open(SoundFormat, std::uint32_t, unsigned, std::string& failure) {
    failure = "this tinkra was built without libsndfile";
    return false;
  }
  bool put(const int*, std::size_t, std::string&) { return false; }
  bool close(std::string&) { return false; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

#endif

SoundFileSink::SoundFileSink(ByteSink& target, SoundFormat format)
    : target_(target), format_(format) {}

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
  // A throwaway encoder: its bytes are dropped and encoder_ is not touched. A failure is left in
  // failure_, so write() refuses from then on.
  SoundEncoder trial;
  return trial.open(format_, rate, bits, failure_) && trial.close(failure_);
}

bool SoundFileSink::write(const void* data, std::size_t size) {
  if (!failure_.empty()) return false;
  return take(static_cast<const std::uint8_t*>(data), size);
}

// Parses the stream as it comes: sample bytes straight to the encoder,
// everything else gathered until its header or chunk is whole.
bool SoundFileSink::take(const std::uint8_t* data, std::size_t size) {
  int samples[2048];
  while (size > 0) {
    if (in_data_) {
      const unsigned width = bits_ / 8;
      // A sample split between two writes waits in pending_.
      std::size_t n = 0;
      // Stops at the end of the input, at the end of the data chunk or when the batch is full; the
      // outer loop takes up the rest. With 24-bit samples, a write that ends two bytes into a
      // sample leaves those two in pending_, and the next write's first byte completes it.
      while (size > 0 && data_left_ > 0 && n < std::size(samples)) {
        pending_.push_back(*data++);
        --size;
        --data_left_;
        if (pending_.size() == width) {
          samples[n++] = full_scale(pending_.data(), width);
          pending_.clear();
        }
      }
      if (n > 0 && !encoder_->put(samples, n, failure_)) return false;
      if (data_left_ == 0) {
        in_data_ = false;
        data_done_ = true;
        // Drops a last part of a sample, when the data's size is not a multiple of the width, so
        // that it is not taken for the start of a chunk header.
        pending_.clear();
      }
      continue;
    }
    // A pad byte after data of odd size, before the next chunk.
    if (data_done_ && pending_.empty() && *data == 0) {
      ++data;
      --size;
      continue;
    }
    pending_.push_back(*data++);
    --size;
    // Called after every single byte, so a header is acted on as soon as it is whole and no byte
    // of what follows is in pending_ yet.
    if (!chunk_header_done()) return false;
  }
  return true;
}

// Looks at what pending_ holds: the RIFF header, a chunk header, or a whole
// chunk body.
bool SoundFileSink::chunk_header_done() {
  const std::uint8_t* p = pending_.data();
  if (!riff_done_) {
    // True means "go on", both when more bytes are needed and when a piece has been dealt with.
    if (pending_.size() < 12) return true;
    if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
      return fail("the sound is not a WAVE stream");
    }
    riff_done_ = true;
    pending_.clear();
    return true;
  }
  if (pending_.size() < 8) return true;
  const std::uint32_t size = le32(p + 4);
  if (std::memcmp(p, "data", 4) == 0) {
    if (encoder_ == nullptr) return fail("the WAVE stream has no format before its data");
    data_left_ = size;
    // An empty data chunk never enters the sample state, since take() leaves that state only after
    // passing through its loop; it counts as done at once.
    in_data_ = size > 0;
    data_done_ = size == 0;
    pending_.clear();
    return true;
  }
  if (pending_.size() < 8u + size + (size & 1) && size < (1u << 20)) return true;
  if (std::memcmp(p, "fmt ", 4) == 0 && size >= 16) {
    // pending_ still begins with the 8 bytes of chunk header, so the rate at offset 4 of the body
    // is at 12 and the sample bits at offset 14 are at 22.
    rate_ = le32(p + 12);
    bits_ = p[22] | p[23] << 8;
    if (bits_ != 8 && bits_ != 16 && bits_ != 24) return fail("the WAVE stream's samples are not 8, 16 or 24 bits");
    encoder_ = std::make_unique<SoundEncoder>();
    if (!encoder_->open(format_, rate_, bits_, failure_)) return false;
  } else if (std::memcmp(p, "smpl", 4) == 0 && size >= 60 && le32(p + 8 + 28) > 0) {
    // The first loop: its first and last frame (inclusive).
    loop_start_ = le32(p + 8 + 44);
    // Both ends belong to the loop, hence the 1: frames 1000 to 4999 make a length of 4000.
    loop_length_ = le32(p + 8 + 48) - loop_start_ + 1;
    loop_found_ = true;
  }
  pending_.clear();
  return true;
}

bool SoundFileSink::finish() {
  // in_data_ is still set when fewer sample bytes came than the data chunk announced.
  if (!failure_.empty() || encoder_ == nullptr || in_data_) return fail("the sound ended early");
  // Must come before bytes() is used, because closing lets the encoder write its last data and go
  // back to its header.
  if (!encoder_->close(failure_)) return false;
  std::vector<std::uint8_t>& bytes = encoder_->bytes();
  if (loop_found_) {
    const bool added =
        format_ == SoundFormat::flac
            ? add_flac_loop_comments(bytes, loop_start_, loop_length_)
            : add_ogg_comments(bytes, {"LOOPSTART=" + std::to_string(loop_start_),
                                       "LOOPLENGTH=" + std::to_string(loop_length_)});
    if (!added) return fail("the encoded stream's comments could not take the loop points");
  }
  // A failure of the target leaves failure_ empty; last_error() then has the reason.
  return target_.write(bytes.data(), bytes.size()) && target_.finish();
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
