/*
 * Appends messages to the caller's string as console text; the state kept between calls is whether
 * a warning was already written since the last progress line, which progress resets and message
 * sets.
 */
#include "report/classic_format.h"

#include "report/summary.h"

namespace tinkra {

void ClassicFormat::progress(std::string& out, std::int32_t read_count) {
  warned_this_line_ = false;
  out += "Now reading lines #";
  out += std::to_string(read_count);
  // The escape moves the cursor up a line, so the next count overwrites this one.
  out += "\n\x1b[1A";
}

void ClassicFormat::message(std::string& out, const Message& message) {
  const MessageInfo& info = message_info(message.id);
  if (!info.in_classic) return;
  if (!is_score_message(message.id)) {
    append_classic_text(out, message);
    return;
  }
  if (info.kind == MessageKind::warning) {
    // The first warning steps down off the progress line; later ones already stand below it.
    if (!warned_this_line_) {
      warned_this_line_ = true;
      out += '\n';
    }
    out += "warning:";
  } else {
    out += "\nerror:";
  }
  out += info.classic;
  out += " \"";
  out += message.command;
  out += '"';
  if (info.kind == MessageKind::warning) out += '\n';
}

void append_classic_text(std::string& out, const Message& message,
                         NameStyle style) {
  std::string_view text = message_info(message.id).classic;
  const std::string detail = detail_of(message);
  for (std::size_t slot; (slot = text.find('%')) != std::string_view::npos;) {
    out += text.substr(0, slot);
    // %s takes the subject, % with another letter the detail.
    append_name(out, text[slot + 1] == 's' ? message.subject : std::string_view(detail), style);
    text.remove_prefix(slot + 2);
  }
  out += text;
}

}  // namespace tinkra
