// The outputs a command line asks for, listed in-process: which there are,
// how each is named and where it goes, in the order they are checked,
// opened and put in place; and the rule by which two of them, or one and
// the score, may not reach the same file.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/run_outputs.h"
#include "cli/same_file_guard.h"

namespace tinkra::testing {
namespace {

// Each output as "kind voice role", the role as messages name it.
std::vector<std::string> listed(std::vector<std::string_view> words) {
  words.insert(words.begin(), "tinkra");
  Console console;
  CommandLine line;
  try {
    parse_command_line(words, line, console);
  } catch (...) {
    ADD_FAILURE() << console.captured();
    return {};
  }
  const RunOutputs outputs(line);
  std::vector<std::string> list;
  for (const auto& output : outputs.list()) {
    // A file of the notes as its format's name.
    std::string row = output->kind() == OutputKind::sound  ? "sound"
                      : output->kind() == OutputKind::stem ? "stem"
                                                           : std::string(output_format(output->format()).name);
    if (output->voice() >= 0) row.append(" ").append(std::to_string(output->voice() + 1));
    row.append(": ").append(output->role().text());
    if (output->to_standard_output()) row.append(" (-)");
    list.push_back(row);
  }
  return list;
}

TEST(Outputs, ACommandLineListsEachOutputOnceInOrder) {
  struct Row {
    std::vector<std::string_view> words;
    std::vector<std::string> outputs;
  };
  for (const Row& row : std::vector<Row>{
           // The default mode: the sound alone, named after the score.
           {{"song.mml"}, {"sound: the output song.WAV"}},
           {{"--check", "song.mml"}, {}},
           {{"song.mml", "-"}, {"sound: standard output (-)"}},
           // A stem for every voice not left out, whether or not it sounds.
           {{"--stems", "--mute=2,3,4", "--mute=6", "song.mml", "o.wav"},
            {"sound: the output o.wav", "stem 1: the stem o.1.wav", "stem 5: the stem o.5.wav"}},
           {{"--stems", "--solo=3", "song.mml", "stems"}, {"sound: the output stems", "stem 3: the stem stems.3"}},
           {{"--midi=a.mid", "--events=-", "-o", "x.flac", "song.mml"},
            {"sound: the output x.flac", "midi: the MIDI file a.mid",
             "events: standard output (-)"}},
           {{"--events=e.jsonl", "song.mml", "-"},
            {"sound: standard output (-)", "events: the events file e.jsonl"}},
       }) {
    EXPECT_EQ(listed(row.words), row.outputs) << row.words.back();
  }
}

TEST(Outputs, OnlyTheSoundAloneTakesItsNameAsItsWritingFinishes) {
  Console console;
  std::vector<std::string_view> alone{"tinkra", "song.mml"};
  std::vector<std::string_view> with_events{"tinkra", "--events=-", "song.mml", "o.wav"};
  EXPECT_FALSE(RunOutputs(parse_command_line(alone, console)).held());
  EXPECT_TRUE(RunOutputs(parse_command_line(with_events, console)).held());
}

TEST(Outputs, TheGuardRefusesAWriteOverAnEarlierFileUnlessBothMayShareIt) {
  auto file = [](dev_t device, ino_t inode, bool regular, bool character_device) {
    FileIdentity identity;
    identity.device = device;
    identity.inode = inode;
    identity.regular = regular;
    identity.character_device = character_device;
    return identity;
  };
  const FileIdentity score = file(1, 10, true, false);
  const FileIdentity terminal = file(1, 20, false, true);
  const FileIdentity pipe = file(2, 30, false, false);
  FileIdentity free_name = file(1, 2, false, false);
  free_name.free_name = "new.wav";
  FileIdentity other_free_name = free_name;
  other_free_name.free_name = "other.wav";

  struct Row {
    FileIdentity read;  // what is read, if anything (device 0: nothing)
    std::vector<std::pair<FileIdentity, bool>> written;  // each with `standard`
    std::string clash;  // the role the last write clashes with; "" for none
  };
  for (const Row& row : std::vector<Row>{
           {score, {{score, false}}, "the score s.mml"},
           // Standard output that is the score's file writes over it...
           {score, {{score, true}}, "the score s.mml"},
           // ...but a terminal or socket on both is read and written both ways.
           {terminal, {{terminal, true}}, ""},
           {pipe, {{pipe, true}}, ""},
           {{}, {{pipe, true}, {pipe, false}}, "output 1"},
           // A device such as the null one takes any number of writers.
           {{}, {{terminal, false}, {terminal, false}}, ""},
           {terminal, {{terminal, false}}, "the score s.mml"},
           // Names that hold no file yet clash only when they are one name.
           {{}, {{free_name, false}, {other_free_name, false}}, ""},
           {{}, {{free_name, false}, {free_name, false}}, "output 1"},
       }) {
    FileGuard guard;
    if (row.read.device != 0) guard.add_read({"the score", "s.mml"}, row.read);
    const Role* clash = nullptr;
    for (std::size_t i = 0; i < row.written.size(); ++i) {
      clash = guard.add_written({"output", std::to_string(i + 1)}, row.written[i].first,
                                row.written[i].second);
      if (i + 1 < row.written.size()) {
        ASSERT_EQ(clash, nullptr);
      }
    }
    EXPECT_EQ(clash ? clash->text() : "", row.clash) << row.clash;
  }
}

}  // namespace
}  // namespace tinkra::testing
