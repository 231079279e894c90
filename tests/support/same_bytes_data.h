#pragma once
// The expected bytes of the same-bytes tests, built into the tests from
// tests/data/same_bytes/NAME.bin.

#include <string_view>

namespace tinkra::testing {

// The bytes of case `name`; null when there are none.
const std::string_view* expected_bytes(std::string_view name);

}  // namespace tinkra::testing
