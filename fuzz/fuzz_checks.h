#pragma once
// What the fuzz targets check of one input, kept apart from the fuzzer's
// entry so that the tests replay the committed corpora through the same
// checks. Each returns "" when the input passes, otherwise what went wrong.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tinkra::fuzz {

// A whole conversion of the input as a score: the first two bytes give the
// sampling rate, the third chooses tempo adjust mode and the rendering. The run must end in
// "completed" or one of the converter's own messages, a finished file
// must be well formed, and a reading that seeks to a frame that the last
// byte chooses must make the file's samples from there.
std::string check_score(const std::uint8_t* data, std::size_t size);

// The same input converted by the exact and by the plain renderer: every
// byte of the file and of the console must agree.
std::string check_renderers_agree(const std::uint8_t* data, std::size_t size);

// The input cut at NUL bytes into the words of a command line, read only.
std::string check_command_line(const std::uint8_t* data, std::size_t size);

// For the fuzzers' entries: a finding is printed and aborts the run, which
// libFuzzer keeps as an artifact.
int abort_on_finding(const std::string& finding);

}  // namespace tinkra::fuzz
