#pragma once
// Acting as another, unprivileged user (uid and gid 65534) from a test run
// as root.

#include <functional>
#include <string>

namespace tinkra::testing {

inline constexpr unsigned kOtherUser = 65534;

// Runs `action` in a child process that has become the other user and
// returns what it returned (0 to 254), or -1 where this machine does not let
// the test become that user.
int as_other_user(const std::function<int()>& action);

// What the other user gets when opening `path` for reading: 0 when it
// opens, else the errno; -1 as above.
int open_as_other_user(const std::string& path);

}  // namespace tinkra::testing
