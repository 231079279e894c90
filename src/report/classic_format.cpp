/*
 * Builds the default console's bytes by appending to a string of the caller's. progress() clears
 * the flag that message() sets at the first warning, so the calls must come in the order in which
 * the score is read. Messages that are not about the score go through append_classic_text, which
 * fills the slots of a template.
 */
#include "report/classic_format.h"

#include "report/summary.h"

namespace tinkra {

void ClassicFormat::progress(std::string& out, std::int32_t read_count) {
  warned_this_line_ = false;
  out += "Now reading lines #";
  out += std::to_string(read_count);
  out += "\n\x1b[1A";
}

void ClassicFormat::message(std::string& out, const Message& message) {
  const MessageInfo& info = message_info(message.id);
  // Without options, a message that the default console does not have adds nothing and leaves the
  // flag alone.
  if (!info.in_classic && !with_options_) return;
  if (!is_score_message(message.id)) {
    append_classic_text(out, message, with_options_ ? NameStyle::printable : NameStyle::as_given);
    return;
  }
  if (info.kind == MessageKind::warning) {
    if (!warned_this_line_) {
      warned_this_line_ = true;
      out += '\n';
    }
    out += "warning:";
  } else {
    out += "\nerror:";
  }
  if (info.in_classic) {
    out += info.classic;
    out += " \"";
    append_name(out, message.command, with_options_ ? NameStyle::printable : NameStyle::as_given);
    out += '"';
  } else {
    // A warning of its own: its gnu text, and between the quotes the
    // command, or what the case leaves to say when there is none.
    out += info.text;
    std::string_view quoted = message.command;
    if (quoted.empty()) {
      quoted = message.detail;
    } else if (!message.detail.empty()) {
      out += ": ";
      out += message.detail;
    }
    if (!quoted.empty()) {
      out += " \"";
      append_printable(out, quoted);
      out += '"';
    }
  }
  if (info.kind == MessageKind::warning) out += '\n';
}

void append_classic_text(std::string& out, const Message& message,
                         NameStyle style) {
  std::string_view text = message_info(message.id).classic;
  const std::string detail = detail_of(message);
  // Works through the text slot by slot: "%s" takes the subject, any other letter the detail. A
  // '%' must have a character after it. What is inserted is not searched again, so a '%' in a file
  // name stays.
  for (std::size_t slot; (slot = text.find('%')) != std::string_view::npos;) {
    out += text.substr(0, slot);
    append_name(out, text[slot + 1] == 's' ? message.subject : std::string_view(detail), style);
    text.remove_prefix(slot + 2);
  }
  out += text;
}

}  // namespace tinkra
