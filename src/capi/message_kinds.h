#pragma once
// The library's numbers and names of the kinds of message, which stay as
// they are from version to version whatever the engine's own order.

#include <cstdint>

#include "common/messages.h"
#include "tinkra.h"

namespace tinkra::capi {

// The number (a TINKRA_MESSAGE_ value) and the name of a message kind:
// TINKRA_MESSAGE_OTHER and "other" for one that no handle gives.
std::int32_t message_number(MessageId id);
const char* message_name(MessageId id);

}  // namespace tinkra::capi
