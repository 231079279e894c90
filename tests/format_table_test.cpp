// The table of output formats and what is read from it: --format's words,
// their help, the C library's format values and names, and who makes each
// format's file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/memory_io.h"
#include "engine/option_table.h"
#include "formats/output_formats.h"
#include "support/process.h"

namespace tinkra {
namespace {

TEST(OutputFormats, FormatOptionSpeaksOfEverySoundFormatOfTheTable) {
  const OptionInfo* format = find_option("format");
  ASSERT_NE(format, nullptr);
  // Today's formats first, as --help has always said them; a format added
  // later comes after them.
  EXPECT_TRUE(format->choices.starts_with("wav|flac|ogg|opus")) << format->choices;
  EXPECT_EQ(format->value_name, format->choices);
  EXPECT_TRUE(format->accepted.starts_with("wav, flac, ogg")) << format->accepted;
  EXPECT_TRUE(format->help.starts_with(
      "the sound file's format; by default\nthe output name's ending (.flac, .ogg, .opus"))
      << format->help;
  // The choice's index is the sound format's place among those that take
  // frames: the note formats are no words of --format.
  std::string words;
  std::string endings;
  for (std::size_t k = 0; k < sound_format_count(); ++k) {
    const OutputFormat& f = sound_format(k);
    EXPECT_EQ(f.takes, Takes::frames);
    if (k > 0) words += '|';
    words.append(f.name);
    if (f.ending.empty()) continue;
    if (!endings.empty()) endings += ", ";
    endings.append(f.ending);
  }
  EXPECT_EQ(format->choices, words);
  EXPECT_TRUE(format->help.ends_with("(" + endings + ")")) << format->help;
  EXPECT_EQ(sound_format(3).id, FormatId::opus);
}

// Each format of notes is asked for by an option of its own name, made
// from its row: a file's name (or -, where the row takes standard output),
// refused by a check. No other option names a file but the output.
TEST(OutputFormats, EachNoteFormatHasTheOptionItsRowDescribes) {
  ASSERT_GE(note_format_count(), 2u);
  std::vector<std::string_view> note_options;
  for (std::size_t k = 0; k < note_format_count(); ++k) {
    const OutputFormat& f = note_format(k);
    EXPECT_EQ(f.takes, Takes::note_events) << f.name;
    const OptionInfo* option = find_option(f.name);
    ASSERT_NE(option, nullptr) << f.name;
    EXPECT_EQ(option->type, OptionType::file) << f.name;
    EXPECT_EQ(option->value_name, "FILE") << f.name;
    EXPECT_EQ(option->choices, f.option.standard_output ? "-" : "") << f.name;
    EXPECT_EQ(option->help, f.option.help) << f.name;
    EXPECT_EQ(option->accepted, f.option.accepted) << f.name;
    EXPECT_FALSE(option->help.empty() || option->accepted.empty()) << f.name;
    EXPECT_EQ(option->excludes, "check") << f.name;
    EXPECT_EQ(option->excluded_why, "a check writes no file") << f.name;
    EXPECT_FALSE(option->since.empty()) << f.name;
    note_options.push_back(f.name);
  }
  // Today's first, in the order --help has always given them.
  EXPECT_EQ(note_options[0], "midi");
  EXPECT_EQ(note_options[1], "events");
  std::vector<std::string_view> files;
  for (const OptionInfo& info : option_table()) {
    if (info.type == OptionType::file && info.name != "output") files.push_back(info.name);
  }
  EXPECT_EQ(files, note_options);
}

// A format that takes only some rates says which; the others take any.
TEST(OutputFormats, OnlyTheRatesOfItsRowAreTakenByAFormatThatLimitsThem) {
  const OutputFormat& opus = output_format(FormatId::opus);
  for (std::uint32_t rate : {8000u, 12000u, 16000u, 24000u, 48000u}) {
    EXPECT_TRUE(takes_rate(opus, rate)) << rate;
  }
  for (std::uint32_t rate : {0u, 7999u, 11025u, 22050u, 44100u, 48001u, 96000u}) {
    EXPECT_FALSE(takes_rate(opus, rate)) << rate;
  }
  // Made at 48000 Hz when no rate is asked for.
  EXPECT_EQ(opus.rates.rates.back(), 48000u);
  EXPECT_EQ(opus.rates.refused, MessageId::opus_rate);
  EXPECT_EQ(opus.rates.chosen, MessageId::opus_default_rate);
  for (const OutputFormat& f : kOutputFormats) {
    if (f.id == FormatId::opus) continue;
    EXPECT_TRUE(f.rates.rates.empty()) << f.name;
    for (std::uint32_t rate : {1u, 11025u, 22050u, 44100u}) EXPECT_TRUE(takes_rate(f, rate)) << f.name;
  }
}

// A C value is the row's place, for the rows the C library writes; a name
// is the row's, exactly.
TEST(OutputFormats, CValuesAndNamesFindTheirRowsAndNothingElse) {
  struct Row {
    int c_format;
    const OutputFormat* expected;
  };
  for (const Row& row : {Row{0, &output_format(FormatId::wav)},
                         Row{1, &output_format(FormatId::midi)},
                         Row{2, &output_format(FormatId::events)},
                         Row{static_cast<int>(FormatId::flac), nullptr},
                         Row{static_cast<int>(kOutputFormats.size()), nullptr}, Row{-1, nullptr},
                         Row{0x7FFFFFFF, nullptr}}) {
    EXPECT_EQ(format_of_c_value(row.c_format), row.expected) << row.c_format;
  }
  for (const OutputFormat& format : kOutputFormats) {
    EXPECT_EQ(format_named(format.name), &format);
    // Who writes it: exactly one of the reading, a sink, libsndfile or the notes.
    const int writers = written_by_reading(format) + (format.make_frames != nullptr) +
                        format.needs_sndfile + (format.write_notes != nullptr);
    EXPECT_EQ(writers, 1) << format.name;
    EXPECT_EQ(format.write_notes != nullptr, format.takes == Takes::note_events) << format.name;
    EXPECT_EQ(format.file_ending.front(), '.') << format.name;
  }
  EXPECT_EQ(format_named("WAV"), nullptr);
  EXPECT_EQ(format_named(""), nullptr);
}

// The sink of a libsndfile format comes from the library the edge hands
// over, for any of them; without one, or for the WAVE file that the reading
// writes itself, there is none, and the failure says so.
TEST(OutputFormats, FrameSinksComeFromTheRowOrTheEdgesLibrary) {
  struct Counted : FrameSink {
    bool frames(const std::int32_t*, std::size_t) override { return true; }
    bool finish(const LoopSpan&) override { return true; }
    int last_error() const override { return 0; }
  };
  std::vector<FormatId> asked;
  const SoundLibrary library = [&asked](const OutputFormat& format, ByteSink&, const FrameShape&,
                                        std::string&) -> std::unique_ptr<FrameSink> {
    asked.push_back(format.id);
    return std::make_unique<Counted>();
  };
  MemoryWave target(1024);
  std::string failure;
  for (FormatId id : {FormatId::flac, FormatId::ogg, FormatId::opus}) {
    EXPECT_NE(make_frame_sink(output_format(id), target, {}, failure, library), nullptr);
    EXPECT_EQ(make_frame_sink(output_format(id), target, {}, failure), nullptr);
    EXPECT_NE(failure.find(output_format(id).text), std::string::npos) << failure;
    failure.clear();
  }
  EXPECT_EQ(asked, (std::vector<FormatId>{FormatId::flac, FormatId::ogg, FormatId::opus}));
  EXPECT_EQ(make_frame_sink(output_format(FormatId::wav), target, {}, failure, library), nullptr);
  EXPECT_EQ(failure, "WAVE is not written as frames here");
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_TRUE(target.bytes().empty());
}

// A name's ending picks the format in the new modes, in any case of its
// letters; an ending that only looks like one does not.
TEST(OutputFormats, TheNamesEndingPicksTheSoundFormat) {
  using testing::RunResult;
  testing::TempDir dir;
  dir.write("song.mml", "T120O4L8CDEF\n");
  struct Row {
    std::string name;
    std::string head;
  };
  for (const Row& row : {Row{"a.FLAC", "fLaC"}, Row{"b.ogg", "OggS"}, Row{"c.flac.wav", "RIFF"},
                         Row{"d.xflac", "RIFF"}}) {
    RunResult r = testing::run_tinkra_in(dir, {"-q", "song.mml", "-o", row.name});
    if (row.head != "RIFF" && r.status != 0) continue;  // built without libsndfile
    EXPECT_EQ(r.status, 0) << row.name << ": " << r.err;
    EXPECT_EQ(dir.read(row.name).substr(0, 4), row.head) << row.name;
  }
}

}  // namespace
}  // namespace tinkra
