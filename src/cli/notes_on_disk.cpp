/*
 * Keeps note events in one scratch file per voice and gives them back voice by voice. open() comes
 * first, note() then appends records, and rewind() must stand between a voice's last note and its
 * first next(). Write errors do not stop the reading: they are held until failed() is asked.
 */
#include "cli/notes_on_disk.h"

#include <cerrno>

#include "cli/scratch_file.h"

namespace tinkra {

namespace {

// A note event as its scratch file keeps it; the voice is the file's.
struct NoteRecord {
  // The widest fields come first, so that padding falls only at the end: 55 bytes of fields make a
  // 56-byte record where 64-bit integers align to 8.
  std::uint64_t start_tick;
  std::uint64_t end_tick;
  std::uint64_t start_sample;
  std::uint64_t end_sample;
  std::uint64_t order;
  std::int32_t line;
  std::int32_t column;
  std::uint32_t pass;
  std::int8_t note;
  std::uint8_t volume;
  std::uint8_t tempo;
};

class LogOnDisk : public RecordLog {
 public:
  // A file that cannot be made sets the owner's flag through the reference, so the log must not
  // outlive the NotesOnDisk that made it.
  LogOnDisk(int directory, bool& failed) : log_(file_), failed_(failed) {
    if (!file_.open(directory)) failed_ = true;
  }
  void append(const void* data, std::size_t size) override {
    if (!failed_ && !log_.append(data, size)) failed_ = true;
  }
  std::size_t read_at(std::uint64_t at, void* data, std::size_t size) override {
    // Appended bytes may still wait in log_, so they are flushed before the file is read directly.
    if (failed_ || !log_.flush()) {
      failed_ = true;
      return 0;
    }
    const std::ptrdiff_t n = file_.read_at(data, size, at);
    if (n < 0) failed_ = true;
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }

 private:
  // Declared before log_, which is constructed from it.
  ScratchFile file_;
  ScratchLog log_;
  bool& failed_;
};

}  // namespace

std::unique_ptr<RecordLog> NotesOnDisk::make_log() {
  return std::make_unique<LogOnDisk>(directory_, failed_);
}

bool NotesOnDisk::open(int directory) {
  directory_ = directory;
  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    const auto k = static_cast<std::size_t>(v);
    files_[k] = std::make_unique<ScratchFile>();
    if (!files_[k]->open(directory)) {
      errno = files_[k]->last_error();
      return false;
    }
    logs_[k] = std::make_unique<ScratchLog>(*files_[k]);
  }
  return true;
}

void NotesOnDisk::note(const NoteEvent& e) {
  // count_ runs across all voices, so order can put notes of different voices back in the sequence
  // they came in.
  const NoteRecord r{e.start_tick, e.end_tick, e.start_sample, e.end_sample, count_++,
                     e.line,       e.column,   e.pass,         static_cast<std::int8_t>(e.note),
                     e.volume,     e.tempo};
  if (!logs_[static_cast<std::size_t>(e.voice)]->append(&r, sizeof r)) failed_ = true;
}

void NotesOnDisk::rewind(int voice) {
  ScratchLog& log = *logs_[static_cast<std::size_t>(voice)];
  if (!log.flush()) failed_ = true;
  log.rewind_reading();
}

bool NotesOnDisk::next(int voice, NoteEvent& e, std::uint64_t& order) {
  NoteRecord r;
  if (!logs_[static_cast<std::size_t>(voice)]->read(&r, sizeof r)) return false;
  e.voice = voice;
  e.note = r.note;
  e.volume = r.volume;
  e.tempo = r.tempo;
  e.start_tick = r.start_tick;
  e.end_tick = r.end_tick;
  e.start_sample = r.start_sample;
  e.end_sample = r.end_sample;
  e.line = r.line;
  e.column = r.column;
  e.pass = r.pass;
  order = r.order;
  return true;
}

bool NotesOnDisk::failed() const {
  if (failed_) return true;
  for (const auto& log : logs_) {
    // Before open() the slots are null.
    if (log && log->failed()) return true;
  }
  return false;
}

}  // namespace tinkra
