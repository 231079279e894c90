#pragma once
// Every message of a conversion kept in memory: the default console's bytes,
// the same messages in the gnu form, and the records themselves. For what
// compares what a conversion said: the tests and the fuzz targets.

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "report/classic_format.h"
#include "report/gnu_format.h"

namespace tinkra {

class CapturedMessages : public MessageSink {
 public:
  // A message's fields, its views copied.
  struct Record {
    MessageId id;
    std::string command;
    std::string subject;
    std::int32_t line;
    std::int32_t column;
    int voice;
  };

  // `names` are what the gnu form calls the score and the output.
  explicit CapturedMessages(GnuNames names = {"song.mml", "song.WAV"})
      : names_(names) {}

  void progress(std::int32_t read_count) override {
    format_.progress(console, read_count);
  }
  void report(const Message& m) override {
    format_.message(console, m);
    append_gnu(gnu, m, names_);
    records.push_back({m.id, std::string(m.command), std::string(m.subject),
                       m.line, m.column, m.voice});
  }

  std::string console;  // every byte the default console shows
  std::string gnu;      // the messages in the gnu form
  std::vector<Record> records;

 private:
  ClassicFormat format_;
  GnuNames names_;
};

}  // namespace tinkra
