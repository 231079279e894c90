#include "report/gnu_format.h"

#include "report/summary.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/printable.h"
#include "score/language.h"

namespace tinkra {

namespace {

std::string_view kind_word(MessageKind kind) {
  return kind == MessageKind::warning ? "warning: " : "error: ";
}

// " (voice 2; octave is 1 to 8)", or as much of it as there is.
void append_notes(std::string& out, int voice, std::string_view hint) {
  // A negative voice means there is none; voice 0 is a real one and shows as "voice 1".
  if (voice < 0 && hint.empty()) return;
  out += " (";
  if (voice >= 0) {
    out += "voice ";
    out += std::to_string(voice + 1);
    if (!hint.empty()) out += "; ";
  }
  out += hint;
  out += ')';
}

std::string_view name_of(const Message& message, const GnuNames& names) {
  // The message's own subject wins, and the id decides only when it is empty. The result is a
  // view, so what it points into must outlive its use.
  if (!message.subject.empty()) return message.subject;
  switch (message.id) {
    case MessageId::read_error:
    case MessageId::score_changed:
    case MessageId::checked:
    case MessageId::samples_clipped:
      return names.score;
    case MessageId::write_error:
    case MessageId::data_too_large:
    case MessageId::output_left:
    case MessageId::completed:
      return names.output;
    default:
      return "tinkra";
  }
}

// The characters of the language's commands that `wanted` picks, in the
// table's order, one blank apart.
template <typename Wanted>
std::string command_characters(Wanted wanted) {
  std::string out;
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    if (!wanted(row)) continue;
    for (char c : row.characters) {
      if (!out.empty()) out += ' ';
      out += c;
    }
  }
  return out;
}

}  // namespace

// What would have been accepted. For a character that is no command: the
// commands of the language's table, in its order; a range or a kind's
// commands as the table's row of the message's command states them.
std::string_view gnu_hint(MessageId id) {
  static const std::array<std::string, MESSAGE_COUNT> hints = [] {
    std::array<std::string, MESSAGE_COUNT> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const MessageInfo& info = message_info(static_cast<MessageId>(i));
      out[i] = info.hint;
      if (info.command == 0) continue;
      const ScoreCommand& row = score_command(info.command);
      if (const std::size_t slot = out[i].find("%r"); slot != std::string::npos) {
        out[i].replace(slot, 2, std::to_string(row.low) + " to " + std::to_string(row.high));
      }
      if (const std::size_t slot = out[i].find("%k"); slot != std::string::npos) {
        out[i].replace(slot, 2, command_characters([&](const ScoreCommand& other) {
                         return other.kind == row.kind;
                       }));
      }
    }
    out[static_cast<std::size_t>(MessageId::unknown_command)] =
        "commands are " +
        command_characters([](const ScoreCommand& row) { return is_command(row.kind); });
    return out;
  }();
  return hints[static_cast<std::size_t>(id)];
}

void append_score_text(std::string& out, const Message& message, NameStyle style) {
  const MessageInfo& info = message_info(message.id);
  out += info.text;
  if (!message.detail.empty()) {
    out += ": ";
    out += message.detail;
  }
  if (!message.command.empty()) {
    out += " \"";
    append_name(out, message.command, style);
    out += '"';
  }
  append_notes(out, message.voice, gnu_hint(message.id));
}

void append_gnu(std::string& out, const Message& message, const GnuNames& names) {
  const MessageInfo& info = message_info(message.id);
  if (is_score_message(message.id)) {
    append_printable(out, names.score);
    out += ':';
    out += std::to_string(message.line);
    out += ':';
    out += std::to_string(message.column);
    out += ": ";
    out += kind_word(info.kind);
    append_score_text(out, message, NameStyle::printable);
  } else if (info.kind == MessageKind::notice) {
    append_printable(out, name_of(message, names));
    out += ": ";
    if (!info.text.empty()) {
      out += info.text;
      out += ": ";
    }
    out += detail_of(message);
  } else {
    append_printable(out, name_of(message, names));
    out += ": ";
    if (info.kind == MessageKind::warning) out += kind_word(info.kind);
    // A hint with a %d takes the detail (what a layer above knows, as the
    // rate's range); otherwise a detail may hold names: "cannot create a
    // temporary file in DIR".
    const std::size_t slot = info.hint.find("%d");
    if (message.id == MessageId::samples_clipped) {
      out += detail_of(message);
    } else if (message.detail.empty() || slot != std::string_view::npos) {
      out += info.text;
    } else {
      append_printable(out, message.detail);
    }
    if (message.system_error != 0) {
      out += ": ";
      out += std::strerror(message.system_error);
    } else if (slot != std::string_view::npos) {
      out += " (";
      out += info.hint.substr(0, slot);
      append_printable(out, message.detail);
      out += info.hint.substr(slot + 2);
      out += ')';
    } else if (!info.hint.empty()) {
      out += " (";
      out += info.hint;
      out += ')';
    }
  }
  out += '\n';
}

}  // namespace tinkra
