#pragma once
// Comments added to an Ogg Vorbis or Ogg Opus stream after it is encoded:
// its comment header (the second packet) takes them, and the header pages
// are laid out again, the later pages renumbered with their checksums.

#include <cstdint>
#include <string>
#include <vector>

namespace tinkra {

// Adds `comments` ("KEY=value") to the stream's comment header. False when
// `ogg` is not a single Vorbis or Opus stream this understands.
bool add_ogg_comments(std::vector<std::uint8_t>& ogg, const std::vector<std::string>& comments);

// Gives the whole page of `size` bytes at `page` the sequence number
// `number`, and its checksum again.
void set_ogg_page_number(std::uint8_t* page, std::size_t size, std::uint32_t number);

}  // namespace tinkra
