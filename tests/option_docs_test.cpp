// The manual page's OPTIONS and the README's table of words agree with the
// table of options: each option is there with its short form, the words a
// choice takes and the end of the range it is told to have; neither names
// an option the program does not have.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/option_table.h"

namespace tinkra::testing {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One description of options: the words it is headed by (the page's tag,
// the table's first cell) and the rest.
struct Entry {
  std::string head;
  std::string body;
};

// The page's text as read: \- as -, \(mu as x, fonts and quotes gone.
std::string plain_roff(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\-") == 0) {
      out += '-';
      ++i;
    } else if (text.compare(i, 2, "\\f") == 0 && i + 2 < text.size()) {
      i += 2;
    } else if (text.compare(i, 4, "\\(mu") == 0) {
      out += 'x';
      i += 3;
    } else if (text[i] != '"') {
      out += text[i];
    }
  }
  return out;
}

// The .TP entries of the page's OPTIONS.
std::vector<Entry> manual_entries(const std::string& page) {
  const std::size_t from = page.find(".SH OPTIONS\n");
  const std::size_t to = page.find("\n.SH ", from + 1);
  std::istringstream in(page.substr(from, to - from));
  std::vector<Entry> entries;
  bool tag_next = false;
  for (std::string line; std::getline(in, line);) {
    if (line == ".TP") {
      tag_next = true;
    } else if (tag_next) {
      entries.push_back({plain_roff(line), ""});
      tag_next = false;
    } else if (line == ".PP") {
      entries.push_back({});  // what follows belongs to no option
    } else if (!entries.empty()) {
      entries.back().body += plain_roff(line) + "\n";
    }
  }
  return entries;
}

// The rows of the README's table of words.
std::vector<Entry> readme_rows(const std::string& readme) {
  std::istringstream in(readme.substr(readme.find("| word | meaning |\n")));
  std::vector<Entry> rows;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);  // |---|---|
  while (std::getline(in, line) && line.starts_with("| ")) {
    const std::size_t bar = line.find(" | ", 2);
    rows.push_back({line.substr(2, bar - 2), line.substr(bar + 3)});
  }
  return rows;
}

// Whether `word` stands in `text` as a word of its own.
bool has_word(const std::string& text, const std::string& word) {
  auto inside = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    if ((at == 0 || !inside(text[at - 1])) && (after == text.size() || !inside(text[after]))) {
      return true;
    }
  }
  return false;
}

// The long options an entry's head names ("--rate" of "-r N, --rate=N").
std::set<std::string> long_names(const std::string& head) {
  std::set<std::string> names;
  for (std::size_t at = head.find("--"); at != std::string::npos; at = head.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < head.size() && (std::islower(static_cast<unsigned char>(head[end])) ||
                                 (head[end] == '-' && end > at + 2))) {
      ++end;
    }
    while (end > at + 2 && head[end - 1] == '-') --end;
    if (end > at + 3) names.insert(head.substr(at + 2, end - at - 2));
  }
  return names;
}

// The ends of every range written "X to Y" with numbers: "+24" of "-60 to +24".
std::vector<std::string> range_ends(const std::string& text) {
  auto number_char = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; };
  std::vector<std::string> ends;
  for (std::size_t at = text.find(" to "); at != std::string::npos; at = text.find(" to ", at + 1)) {
    if (at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) continue;
    std::size_t from = at + 4;
    std::size_t end = from;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    const std::size_t digits = end;
    while (end < text.size() && number_char(text[end])) ++end;
    while (end > digits && text[end - 1] == '.') --end;  // a full stop after it
    if (end > digits) ends.push_back(text.substr(from, end - from));
  }
  return ends;
}

// The choices' words, one by one.
std::vector<std::string> words_of(std::string_view choices) {
  std::vector<std::string> words;
  for (std::size_t from = 0; from < choices.size();) {
    const std::size_t bar = std::min(choices.find('|', from), choices.size());
    words.emplace_back(choices.substr(from, bar - from));
    from = bar + 1;
  }
  return words;
}

// Whether the option's texts tell users its range: then the documents say it too.
bool tells_range(const OptionInfo& info) {
  for (std::string_view text : {info.accepted, info.help}) {
    if (text.find("{range}") != std::string_view::npos ||
        text.find("{highest}") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Checks one document's entries against the table: the short form stands
// beside the long one in the entry's head ("-r N, --rate=N").
void expect_agreement(const std::vector<Entry>& entries, const std::string& where) {
  std::set<std::string> described;
  for (const Entry& e : entries) {
    for (const std::string& name : long_names(e.head)) {
      EXPECT_NE(find_option(name), nullptr) << where << " describes --" << name
                                            << ", which the program does not have";
      described.insert(name);
    }
  }
  for (const OptionInfo& info : option_table()) {
    const std::string name(info.name);
    // The entry that names it in its head, or else every entry that
    // mentions it (the README tells --bits in --band-limited's row).
    std::string text;
    bool headed = false;
    for (const Entry& e : entries) {
      if (long_names(e.head).count(name) != 0) {
        text += e.head + "\n" + e.body;
        headed = true;
        if (info.short_form != 0) {
          EXPECT_TRUE(has_word(e.head, std::string("-") + info.short_form))
              << where << ": --" << name << " without -" << info.short_form;
        }
      }
    }
    if (!headed) {
      for (const Entry& e : entries) {
        if (e.body.find("--" + name) != std::string::npos) text += e.body;
      }
    }
    EXPECT_FALSE(text.empty()) << where << " leaves --" << name << " out";
    if (text.empty()) continue;
    if (info.type == OptionType::choice) {
      for (const std::string& word : words_of(info.choices)) {
        EXPECT_TRUE(has_word(text, word)) << where << ": --" << name << " without " << word;
      }
    }
    if (tells_range(info) && headed) {
      const bool signs = info.lowest < 0 && info.highest > 0;
      const std::string highest = user_number(info, info.highest, signs);
      // Any range the entry gives ends where the table's does.
      const std::vector<std::string> ends = range_ends(text);
      const bool any = !ends.empty();
      for (const std::string& end : ends) {
        EXPECT_EQ(end, highest) << where << ": --" << name << ": ... to " << end;
      }
      if (where == "docs/tinkra.1") {
        EXPECT_TRUE(any) << where << ": --" << name << " without its range";
        EXPECT_TRUE(has_word(text, user_number(info, info.lowest)))
            << where << ": --" << name << " without " << user_number(info, info.lowest);
      }
    }
  }
}

TEST(OptionDocs, TheManualPageDescribesEveryOptionAsTheTableDoes) {
  const std::vector<Entry> entries = manual_entries(slurp(TINKRA_SOURCE_DIR "/docs/tinkra.1"));
  ASSERT_GT(entries.size(), 20u);
  expect_agreement(entries, "docs/tinkra.1");
}

TEST(OptionDocs, TheReadmesTableHoldsEveryOptionAsTheTableDoes) {
  const std::vector<Entry> rows = readme_rows(slurp(TINKRA_SOURCE_DIR "/README.md"));
  ASSERT_GT(rows.size(), 15u);
  expect_agreement(rows, "README.md");
}

// The editors' settings of the language server take the values the option
// each stands for takes, and say so.
TEST(OptionDocs, TheEditorsSettingsAreTheOptionsTheyStandFor) {
  const std::string package = slurp(TINKRA_SOURCE_DIR "/editors/vscode/package.json");
  // The text of one setting's object.
  auto setting = [&](const std::string& name) {
    const std::size_t from = package.find(std::string("\"").append(name).append("\": {"));
    return from == std::string::npos ? std::string()
                                     : package.substr(from, package.find('}', from) - from);
  };
  const OptionInfo& rate = *find_option("rate");
  const std::string sample_rate = setting("tinkra.sampleRate");
  for (const std::string& field :
       {"\"default\": " + std::string(rate.default_text), "\"minimum\": " + std::to_string(rate.lowest),
        "\"maximum\": " + std::to_string(rate.highest), std::string("(").append(range_text(rate)).append(")"),
        std::string("\"type\": \"integer\"")}) {
    EXPECT_NE(sample_rate.find(field), std::string::npos) << field << " in\n" << sample_rate;
  }
  const std::string tempo = setting("tinkra.tempoAdjust");
  EXPECT_NE(find_option("tempo-adjust"), nullptr);
  EXPECT_NE(tempo.find("\"type\": \"boolean\""), std::string::npos) << tempo;
  EXPECT_NE(tempo.find("\"default\": false"), std::string::npos) << tempo;
}

// The checks find what they are for: an entry left out, a range that ends
// elsewhere, a short form missing, an option the program lacks.
TEST(OptionDocs, ADisagreeingPageFails) {
  const std::string page = slurp(TINKRA_SOURCE_DIR "/docs/tinkra.1");
  const std::vector<std::pair<std::string, std::string>> faults = {
      {".BI \\-\\-loops= n\n", ".BI \\-\\-passes= n\n"},
      {"times in all, 1 to 1000", "times in all, 1 to 999"},
      {".BR \\-q \", \" \\-\\-quiet\n", ".B \\-\\-quiet\n"},
  };
  for (const auto& [from, to] : faults) {
    std::string changed = page;
    const std::size_t at = changed.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    changed.replace(at, from.size(), to);
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      expect_agreement(manual_entries(changed), "docs/tinkra.1");
    }
    EXPECT_GT(results.size(), 0) << "not caught: " << to;
  }
}

}  // namespace
}  // namespace tinkra::testing
