// The table of output formats and what is read from it: --format's words,
// their help and the C library's format values.

#include <gtest/gtest.h>

#include <string>

#include "engine/option_table.h"
#include "formats/output_formats.h"
#include "support/process.h"

namespace tinkra {
namespace {

TEST(OutputFormats, FormatOptionSpeaksOfEverySoundFormatOfTheTable) {
  const OptionInfo* format = find_option("format");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->choices, "wav|flac|ogg|opus");
  EXPECT_EQ(format->value_name, format->choices);
  EXPECT_EQ(format->accepted, "wav, flac, ogg or opus");
  EXPECT_EQ(format->help,
            "the sound file's format; by default\nthe output name's ending (.flac, .ogg, .opus)");
  // The choice's index is the sound format's place among those that take
  // frames: the note formats are no words of --format.
  ASSERT_EQ(sound_format_count(), 4u);
  EXPECT_EQ(sound_format(3).id, FormatId::opus);
  for (std::size_t k = 0; k < sound_format_count(); ++k) {
    EXPECT_EQ(sound_format(k).takes, Takes::frames);
    EXPECT_EQ(sound_format(k).needs_sndfile, sound_format(k).id != FormatId::wav);
  }
}

TEST(OutputFormats, CValuesFindTheirRowsAndNothingElse) {
  struct Row {
    int c_format;
    const OutputFormat* expected;
  };
  for (const Row& row : {Row{0, &output_format(FormatId::wav)},
                         Row{1, &output_format(FormatId::midi)},
                         Row{2, &output_format(FormatId::events)}, Row{3, nullptr},
                         Row{-1, nullptr}, Row{0x7FFFFFFF, nullptr}}) {
    EXPECT_EQ(format_of_c_value(row.c_format), row.expected) << row.c_format;
  }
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
