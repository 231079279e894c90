#include "cli/ogg_comments.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tinkra {

namespace {

constexpr std::size_t kPageHeader = 27;

// The checksum of an Ogg page: CRC-32, polynomial 0x04C11DB7, not
// reflected, starting from 0.
std::uint32_t page_crc(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

struct Page {
  std::size_t at;    // its first byte in the stream
  std::size_t size;  // header, segment table and body
};

// Writes one page of `body` with the given lacing, flags and number.
void put_page(std::vector<std::uint8_t>& out, const std::uint8_t* header_model,
              const std::vector<std::uint8_t>& lacing, const std::uint8_t* body,
              std::size_t body_size, std::uint8_t flags, std::uint32_t number) {
  const std::size_t start = out.size();
  out.insert(out.end(), header_model, header_model + kPageHeader);
  out[start + 5] = flags;
  std::memset(&out[start + 6], 0, 8);  // granule position 0: a header page
  put_le32(&out[start + 18], number);
  put_le32(&out[start + 22], 0);
  out[start + 26] = static_cast<std::uint8_t>(lacing.size());
  out.insert(out.end(), lacing.begin(), lacing.end());
  out.insert(out.end(), body, body + body_size);
  put_le32(&out[start + 22], page_crc(&out[start], out.size() - start));
}

}  // namespace

bool add_ogg_comments(std::vector<std::uint8_t>& ogg, const std::vector<std::string>& comments) {
  // The pages, and the packets of the headers: the first page holds the
  // identification header alone; the comment header (and for Vorbis the
  // setup header) follow, ending where a page ends.
  std::vector<Page> pages;
  for (std::size_t at = 0; at < ogg.size();) {
    if (at + kPageHeader > ogg.size() || std::memcmp(&ogg[at], "OggS", 4) != 0) return false;
    const std::size_t segments = ogg[at + 26];
    if (at + kPageHeader + segments > ogg.size()) return false;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += ogg[at + kPageHeader + i];
    const std::size_t size = kPageHeader + segments + body;
    if (at + size > ogg.size()) return false;
    pages.push_back({at, size});
    at += size;
  }
  if (pages.size() < 2) return false;
  std::vector<std::vector<std::uint8_t>> packets(1);
  std::size_t header_pages = 1;  // the pages up to the last header packet
  const bool opus = ogg.size() > kPageHeader + 9 &&
                    std::memcmp(&ogg[kPageHeader + ogg[26]], "OpusHead", 8) == 0;
  const std::size_t wanted = opus ? 1 : 2;  // header packets after the first page
  std::size_t complete = 0;
  for (std::size_t p = 1; p < pages.size() && complete < wanted; ++p, ++header_pages) {
    const std::uint8_t* page = &ogg[pages[p].at];
    const std::size_t segments = page[26];
    const std::uint8_t* body = page + kPageHeader + segments;
    for (std::size_t i = 0; i < segments; ++i) {
      const std::uint8_t lace = page[kPageHeader + i];
      packets.back().insert(packets.back().end(), body, body + lace);
      body += lace;
      if (lace < 255) {
        ++complete;
        if (complete == wanted) {
          if (i + 1 != segments) return false;  // audio sharing a header page
          break;
        }
        packets.emplace_back();
      }
    }
  }
  if (complete != wanted) return false;
  // The comment header: its magic, the vendor string, the count, the
  // comments, and for Vorbis a framing bit.
  std::vector<std::uint8_t>& tags = packets[0];
  const std::size_t magic = opus ? 8 : 7;
  if (tags.size() < magic + 8 ||
      (opus ? std::memcmp(tags.data(), "OpusTags", 8) : std::memcmp(tags.data(), "\x03vorbis", 7)) != 0) {
    return false;
  }
  const std::size_t count_at = magic + 4 + le32(&tags[magic]);
  if (count_at + 4 > tags.size()) return false;
  std::size_t end = tags.size();
  if (!opus) {
    if (tags.back() != 1) return false;
    --end;  // the framing bit stays last
  }
  // Comments go after the existing ones: skip over them.
  std::size_t at = count_at + 4;
  const std::uint32_t count = le32(&tags[count_at]);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 4 > end) return false;
    at += 4 + le32(&tags[at]);
  }
  if (at > end) return false;
  std::vector<std::uint8_t> added;
  for (const std::string& c : comments) {
    std::uint8_t length[4];
    put_le32(length, static_cast<std::uint32_t>(c.size()));
    added.insert(added.end(), length, length + 4);
    added.insert(added.end(), c.begin(), c.end());
  }
  tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  put_le32(&tags[count_at], count + static_cast<std::uint32_t>(comments.size()));

  // Lay the header packets out again, each page as full as lacing allows,
  // the last packet ending its page; then every later page, renumbered.
  std::vector<std::uint8_t> out(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(pages[0].size));
  const std::uint8_t* model = &ogg[pages[1].at];
  std::uint32_t number = 1;
  std::vector<std::uint8_t> lacing;
  std::vector<std::uint8_t> body;
  bool continued = false;  // the page begins inside a packet
  auto flush = [&](bool next_continues) {
    put_page(out, model, lacing, body.data(), body.size(), continued ? 1 : 0, number++);
    lacing.clear();
    body.clear();
    continued = next_continues;
  };
  for (const std::vector<std::uint8_t>& packet : packets) {
    std::size_t left = packet.size();
    const std::uint8_t* from = packet.data();
    bool started = false;
    for (;;) {
      if (lacing.size() == 255) flush(started);
      const std::size_t lace = std::min<std::size_t>(left, 255);
      lacing.push_back(static_cast<std::uint8_t>(lace));
      body.insert(body.end(), from, from + lace);
      from += lace;
      left -= lace;
      started = true;
      if (lace < 255) break;  // a lace under 255 ends the packet
    }
  }
  if (!lacing.empty()) flush(false);
  for (std::size_t p = header_pages; p < pages.size(); ++p) {
    const std::size_t start = out.size();
    out.insert(out.end(), ogg.begin() + static_cast<std::ptrdiff_t>(pages[p].at),
               ogg.begin() + static_cast<std::ptrdiff_t>(pages[p].at + pages[p].size));
    set_ogg_page_number(&out[start], pages[p].size, number++);
  }
  ogg = std::move(out);
  return true;
}

void set_ogg_page_number(std::uint8_t* page, std::size_t size, std::uint32_t number) {
  put_le32(page + 18, number);
  put_le32(page + 22, 0);
  put_le32(page + 22, page_crc(page, size));
}

}  // namespace tinkra
