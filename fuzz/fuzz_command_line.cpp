// The command line: the input cut at NUL bytes into words. Only the reading
// of the words is run, never a conversion, so no file is opened.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> words{"tinkra"};
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      words.emplace_back(text.data() + from, i - from);
      from = i + 1;
    }
  }
  tinkra::Console console;
  try {
    tinkra::CommandLine line = tinkra::parse_command_line(words, console);
    if (line.action == tinkra::Action::convert) {
      // A name was taken: the WAVE name fits and the rate is in range.
      if (line.input_name.empty() || line.output_name.size() > 257 ||
          line.sample_rate < 1 || line.sample_rate > 65535) {
        __builtin_trap();
      }
    }
  } catch (const tinkra::FatalStop&) {
    tinkra::fuzz::check_ending(console.captured(), false);
  }
  return 0;
}
