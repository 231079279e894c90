// The usage text and --help.

#include <algorithm>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "engine/option_table.h"

namespace tinkra {

// Both ways of showing usage open with this: print_all_options follows it with the whole option
// list, print_usage with fatal_exit, so a change here shows in both.
void print_usage_text(Console& console) {
  console.write("MML -> WAVE converter \"Tinkra ver.0.02\"\n");
  console.write("usage : Tinkra  [/Fnnnnn]  filename.mml  [filename.wav]\n");
  console.write("    option:\n");
  console.write("       /Fnnnnn : frequency of WAVE file (default is 22050)\n");
  console.write("       /A      : tempo adjust mode\n");
}

namespace {

// The help's columns: the option's words from the 8th, its help from the
// 30th.
constexpr std::size_t kWordsWidth = 21;
constexpr std::string_view kIndent = "       ";
// As wide as kIndent's 7, kWordsWidth's 21 and the 2 characters of ": " together, so that later
// help lines start under the first; when one of those changes, this must follow.
constexpr std::string_view kHelpIndent = "                              ";

// "-r, --rate=N", "--normalize[=DBFS]".
std::string option_words(const OptionInfo& info) {
  std::string words;
  if (info.short_form != 0) {
    words += '-';
    words += info.short_form;
    words += ", ";
  }
  words += "--";
  words += info.name;
  if (!info.value_name.empty()) {
    words += info.value_optional ? "[=" : "=";
    words += info.value_name;
    if (info.value_optional) words += ']';
  }
  return words;
}

// One option's lines: its words, then its help with each later line under
// the first.
void append_option(std::string& out, std::string_view words, std::string_view help) {
  out += kIndent;
  out += words;
  // The 12 characters of "-r, --rate=N" get 9 spaces. Words of 21 or more get a single one, which
  // pushes their colon to the right but keeps the unsigned subtraction from wrapping round.
  out.append(words.size() < kWordsWidth ? kWordsWidth - words.size() : 1, ' ');
  out += ": ";
  // The test is <= so that an empty help still ends its line. For "ab\ncd" the pieces end at 2 and
  // 5, then from is 6 and the loop stops; min turns a find without a match into the end of the
  // text.
  for (std::size_t from = 0; from <= help.size();) {
    const std::size_t end = std::min(help.find('\n', from), help.size());
    if (from > 0) out += kHelpIndent;
    out += help.substr(from, end - from);
    out += '\n';
    from = end + 1;
  }
}

}  // namespace

void print_all_options(Console& console) {
  print_usage_text(console);
  std::string text =
      "usage : tinkra [options] [--] score.mml|- [output.wav|-]\n"
      "    - as the score reads standard input (an output name is then needed);\n"
      "    - as the output writes the WAVE to standard output, messages to\n"
      "      standard error; ./- names a file called -\n"
      "    options (a value as --name=VALUE or as the next word):\n";
  for (const OptionInfo& info : option_table()) {
    append_option(text, option_words(info), option_text(info, info.help));
  }
  // Written by hand but laid out by append_option, so its colon stands in the same column as those
  // of the table's options.
  append_option(text, "--", "every later word is a name");
  text +=
      "    a short option is a word of its own (-q -c, not -qc); other words\n"
      "    beginning with a single - are names\n";
  console.write(text);
}

void print_usage(Console& console) {
  print_usage_text(console);
  fatal_exit(console);
}

}  // namespace tinkra
