// The library's numbers of message kinds: every message about the score's
// text has one of its own and a name of its own, and the numbers are those
// the header gives.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "capi/message_kinds.h"
#include "common/messages.h"
#include "tinkra.h"

namespace tinkra::capi {
namespace {

TEST(CApiMessageIds, EveryMessageAboutTheScoreHasANumberAndAName) {
  std::set<std::int32_t> numbers;
  std::set<std::string> names;
  for (int k = 0; k < static_cast<int>(MessageId::option_invalid); ++k) {
    const auto id = static_cast<MessageId>(k);
    SCOPED_TRACE(k);
    EXPECT_NE(message_number(id), TINKRA_MESSAGE_OTHER);
    numbers.insert(message_number(id));
    names.insert(message_name(id));
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(MessageId::option_invalid));
  EXPECT_EQ(names.size(), numbers.size());
  EXPECT_EQ(message_number(MessageId::octave_above_range), TINKRA_MESSAGE_OCTAVE_ABOVE_RANGE);
  EXPECT_STREQ(message_name(MessageId::octave_above_range), "octave_above_range");
  EXPECT_EQ(message_number(MessageId::internal_error), TINKRA_MESSAGE_INTERNAL_ERROR);
  // The command line's own messages are none of the library's.
  EXPECT_EQ(message_number(MessageId::unknown_option), TINKRA_MESSAGE_OTHER);
  EXPECT_STREQ(message_name(MessageId::unknown_option), "other");
}

}  // namespace
}  // namespace tinkra::capi
