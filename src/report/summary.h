#pragma once
// The closing line's summary, as the gnu form and a check show it:
// "0:12.5 at 22050 Hz, 2 warnings", or for a check
// "0:12.5, 0 errors, 2 warnings". Made from the counts the engine reports,
// so that the program, the page and any other front end say the same.

#include <cstdint>
#include <string>

#include "common/messages.h"

namespace tinkra {

// m:ss.s for a count of samples at a rate.
std::string format_duration(std::uint64_t samples, std::uint32_t rate);

// The summary of a closing message (completed or checked).
std::string summary_text(const Message& message);

// The text that stands for a message's detail: the summary for a closing
// message, otherwise its own detail.
std::string detail_of(const Message& message);

}  // namespace tinkra
