/*
 * Judges the outcome of one converter run and turns a breach into a crash that a fuzzer records.
 * check_ending looks at the console text and check_file at the bytes of the finished file. Both
 * report through finding, which prints the reason and aborts, so they return only when their tests
 * pass.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "wav/wav_writer.h"

namespace tinkra::fuzz {

namespace {

[[noreturn]] void finding(const char* what, const std::string& console) {
  // Prints at most the last 400 characters: a text of 1000 starts at 600.
  std::fprintf(stderr, "finding: %s\n--- console tail ---\n%s\n", what,
               console.substr(console.size() > 400 ? console.size() - 400 : 0)
                   .c_str());
  std::abort();
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first, since the unsigned subtraction would wrap for a shorter s.
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void check_ending(const std::string& console, bool completed) {
  if (completed) {
    if (!ends_with(console, "\nCompleted.\n")) finding("no Completed", console);
    return;
  }
  for (const char* message :
       {"\nfile read error.", "\nfile write error.",
        "\nerror: WAVE data too large.", "error: Bad filename.",
        "\" open error.", "'.", "error: input and output are the same file.",
        "       /A      : tempo adjust mode\n"}) {
    if (ends_with(console, message)) return;
  }
  // A score error: its last line is error:<message> "<command>".
  std::size_t line = console.rfind('\n');
  std::string last = line == std::string::npos ? console : console.substr(line + 1);
  if (last.rfind("error:", 0) == 0 && ends_with(last, "\"") &&
      last.find(" \"") != std::string::npos) {
    return;
  }
  finding("a stop without one of the converter's messages", console);
}

void check_file(const std::vector<std::uint8_t>& file, std::uint32_t samples,
                std::uint32_t rate) {
  // This must precede the loops, which index the whole header.
  if (file.size() != WAV_HEADER_SIZE + std::size_t{samples}) {
    finding("file size is not 44 + samples", "");
  }
  WavHeader header = make_wav_header(samples, rate);
  for (std::size_t i = 0; i < WAV_HEADER_SIZE; ++i) {
    if (file[i] != header[i]) finding("header does not match", "");
  }
  for (std::size_t i = WAV_HEADER_SIZE; i < file.size(); ++i) {
    if (file[i] == 0) finding("a sample byte of 0", "");
  }
}

}  // namespace tinkra::fuzz
