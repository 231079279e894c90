#pragma once
// Names in messages, written so that no byte of them can break the message's
// line or reach a terminal as a control: a backslash is doubled; a line
// feed, tab and carriage return become \n, \t and \r; every other control
// character (C0, DEL and the C1 controls written in UTF-8) and every byte
// that is not part of well-formed UTF-8 become a backslash and three octal
// digits (\033 for the escape character). Printable ASCII and well-formed
// UTF-8 text stay as they are.

#include <string>
#include <string_view>

namespace tinkra {

// How a message prints the names in it: as given (the default console,
// byte for byte as it always was) or printable, as above.
enum class NameStyle { as_given, printable };

void append_printable(std::string& out, std::string_view text);

// `text` as `style` prints it.
void append_name(std::string& out, std::string_view text, NameStyle style);

}  // namespace tinkra
