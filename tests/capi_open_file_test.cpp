// tinkra_open_file: a score read from its path, against the same bytes
// given to tinkra_open, and the files it cannot read.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/capi_support.h"
#include "support/process.h"
#include "tinkra.h"

namespace tinkra::testing {
namespace {

// Opens scores by path with tinkra_open_file and holds them against tinkra_open given the same
// bytes and against the program's out.wav, then tries paths that cannot be read and arguments that
// are refused. FileHandle owns one score for a scope and keeps the result and errno of its
// opening, and wave_of collects the WAVE bytes of such a score. The tests work in a TempDir, and
// the options given to the library must match the words given to the program.
struct FileHandle {
  FileHandle(const std::string& path, const tinkra_options* options)
      : opened(tinkra_open_file(path.c_str(), options, &score)), error(errno) {}
  ~FileHandle() { tinkra_close(score); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Members are initialised in this order, whatever the constructor's list says: score is null
  // before tinkra_open_file fills it, and error takes errno straight after the call. With score
  // declared below opened, its nullptr would overwrite the handle.
  tinkra_score* score = nullptr;
  tinkra_result opened;
  int error;
};

std::string wave_of(tinkra_score* score) {
  std::string bytes;
  if (tinkra_write_wave(score, append_to, &bytes) != TINKRA_OK) return {};
  return bytes;
}

TEST(CApiOpenFile, GivesWhatTheSameBytesGiveAndTheProgramWrites) {
  TempDir dir;
  // An empty file, one larger than a read block, and a plain score.
  const std::string long_score = std::string(70000, ' ') + "\nT200 L16 C D E\n";
  // The long score is 70016 bytes with its commands in the last 15, so a read that stopped after
  // one block would lose the music.
  for (const std::string& text : {example("six-voices.mml"), long_score, std::string()}) {
    SCOPED_TRACE(text.size());
    dir.write("song.mml", text);
    tinkra_options o;
    tinkra_options_init(&o);
    o.band_limited = 1;
    FileHandle file(dir.file("song.mml"), &o);
    Handle bytes(text, &o);
    ASSERT_EQ(file.opened, TINKRA_OK);
    ASSERT_EQ(bytes.opened, TINKRA_OK);
    EXPECT_EQ(wave_of(file.score), bytes.wave());
    RunResult run = run_tinkra_in(dir, {"--band-limited", "-q", "song.mml", "out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The second write from this handle must give the whole file again.
    EXPECT_EQ(wave_of(file.score), dir.read("out.wav"));
  }
  // No options: the defaults, as tinkra_open takes NULL.
  dir.write("song.mml", example("demo.mml"));
  FileHandle plain(dir.file("song.mml"), nullptr);
  ASSERT_EQ(plain.opened, TINKRA_OK);
  EXPECT_EQ(wave_of(plain.score), Handle(example("demo.mml"), nullptr).wave());
}

TEST(CApiOpenFile, MessagesNameThePathUnlessTheOptionsNameTheScore) {
  TempDir dir;
  dir.write("song.mml", "C D\nO9 C\n");
  const std::string path = dir.file("song.mml");
  {
    FileHandle file(path, nullptr);
    ASSERT_EQ(file.opened, TINKRA_ERROR_SCORE);
    ASSERT_EQ(tinkra_message_count(file.score), 1u);
    EXPECT_EQ(std::string(tinkra_message_at(file.score, 0)->text).rfind(path + ":2:1: error: ", 0),
              0u)
        << tinkra_message_at(file.score, 0)->text;
  }
  tinkra_options o;
  tinkra_options_init(&o);
  o.score_name = "level1.mml";
  FileHandle named(path, &o);
  ASSERT_EQ(named.opened, TINKRA_ERROR_SCORE);
  EXPECT_EQ(std::string(tinkra_message_at(named.score, 0)->text).rfind("level1.mml:2:1: ", 0), 0u);
}

TEST(CApiOpenFile, AFileItCannotReadGivesNoHandleAndErrnoSaysWhy) {
  TempDir dir;
  struct Case {
    std::string path;
    int error;
  };
  for (const Case& c : {Case{dir.file("missing.mml"), ENOENT}, Case{dir.path(), EISDIR},
                        Case{dir.file("missing/song.mml"), ENOENT}}) {
    SCOPED_TRACE(c.path);
    FileHandle file(c.path, nullptr);
    EXPECT_EQ(file.opened, TINKRA_ERROR_FILE);
    EXPECT_EQ(file.error, c.error);
    // No handle means no messages either, so the code and errno are what a caller has to go on.
    EXPECT_EQ(file.score, nullptr);
  }
  EXPECT_STRNE(tinkra_result_text(TINKRA_ERROR_FILE), tinkra_result_text(TINKRA_ERROR_ARGUMENT));
  // The options are looked at first: a bad one is refused whatever the path.
  tinkra_options o;
  tinkra_options_init(&o);
  o.sample_rate = 0;
  tinkra_score* score = reinterpret_cast<tinkra_score*>(&o);  // any non-null value
  EXPECT_EQ(tinkra_open_file(dir.file("missing.mml").c_str(), &o, &score), TINKRA_ERROR_RATE);
  EXPECT_EQ(score, nullptr);
  // Null pointers.
  score = reinterpret_cast<tinkra_score*>(&o);
  // score holds a non-null value again, because the call before this one set it to null and the
  // reset has to show once more.
  EXPECT_EQ(tinkra_open_file(nullptr, nullptr, &score), TINKRA_ERROR_ARGUMENT);
  EXPECT_EQ(score, nullptr);
  // With no place for the handle the answer is an argument error, although the file is missing
  // too.
  EXPECT_EQ(tinkra_open_file(dir.file("missing.mml").c_str(), nullptr, nullptr),
            TINKRA_ERROR_ARGUMENT);
}

}  // namespace
}  // namespace tinkra::testing
