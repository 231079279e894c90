/*
 * Gives each of the engine's message ids a stable number and a name for the C interface. Both come
 * from one table, where a row's place decides the number, and both functions find the row through
 * the same search. An id without a row is no error: it gets the number TINKRA_MESSAGE_OTHER and
 * the name "other".
 */
#include "capi/message_kinds.h"

#include <iterator>

namespace tinkra::capi {

namespace {

// The message kinds a handle gives, in the order of their numbers from 1:
// new ones go at the end, so that a number never changes.
struct KnownMessage {
  MessageId id;
  const char* name;
};
// The place counts from 0 and the number from 1: ignored_setting, at place 1, has the number 2.
// Moving or removing a row would renumber those after it.
constexpr KnownMessage kKnownMessages[] = {
    {MessageId::unknown_command, "unknown_command"},
    {MessageId::ignored_setting, "ignored_setting"},
    {MessageId::too_short_tone, "too_short_tone"},
    {MessageId::note_too_low, "note_too_low"},
    {MessageId::note_too_high, "note_too_high"},
    {MessageId::rest_with_accidentals, "rest_with_accidentals"},
    {MessageId::length_too_small, "length_too_small"},
    {MessageId::length_too_large, "length_too_large"},
    {MessageId::number_too_long, "number_too_long"},
    {MessageId::length_with_accidentals, "length_with_accidentals"},
    {MessageId::length_with_dots, "length_with_dots"},
    {MessageId::setting_with_dots, "setting_with_dots"},
    {MessageId::tempo_out_of_range, "tempo_out_of_range"},
    {MessageId::volume_out_of_range, "volume_out_of_range"},
    {MessageId::octave_out_of_range, "octave_out_of_range"},
    {MessageId::key_out_of_range, "key_out_of_range"},
    {MessageId::octave_below_range, "octave_below_range"},
    {MessageId::octave_above_range, "octave_above_range"},
    {MessageId::volume_below_range, "volume_below_range"},
    {MessageId::volume_above_range, "volume_above_range"},
    {MessageId::relative_with_dots, "relative_with_dots"},
    {MessageId::separated_number, "separated_number"},
    {MessageId::sign_dropped, "sign_dropped"},
    {MessageId::line_cut, "line_cut"},
    {MessageId::voice_dropped, "voice_dropped"},
    {MessageId::folded_note, "folded_note"},
    {MessageId::byte_order_mark, "byte_order_mark"},
    {MessageId::looks_like_utf16, "looks_like_utf16"},
    {MessageId::loop_not_returning, "loop_not_returning"},
    {MessageId::joined_note, "joined_note"},
    {MessageId::voice_ends_early, "voice_ends_early"},
    {MessageId::silent_voice, "silent_voice"},
    {MessageId::data_too_large, "data_too_large"},
    {MessageId::bad_loop, "bad_loop"},
    {MessageId::out_of_memory, "out_of_memory"},
    {MessageId::internal_error, "internal_error"},
};
// Ties the table's length to the number of its last row, so a row can't be added without its
// constant. It compares only the count; the order has to be kept by hand.
static_assert(std::size(kKnownMessages) == TINKRA_MESSAGE_INTERNAL_ERROR);

// Returns a pointer into the table itself, not to a copy, because message_number works out the
// place from it. Null when the id has no row.
const KnownMessage* known_message(MessageId id) {
  for (const KnownMessage& known : kKnownMessages) {
    if (known.id == id) return &known;
  }
  return nullptr;
}

}  // namespace

std::int32_t message_number(MessageId id) {
  const KnownMessage* known = known_message(id);
  // The distance from the table's start is the place, and adding 1 makes it the number.
  return known == nullptr ? TINKRA_MESSAGE_OTHER
                          : static_cast<std::int32_t>(known - kKnownMessages) + 1;
}

const char* message_name(MessageId id) {
  const KnownMessage* known = known_message(id);
  // Either way the text is a string literal: never null, and not to be freed.
  return known == nullptr ? "other" : known->name;
}

}  // namespace tinkra::capi
