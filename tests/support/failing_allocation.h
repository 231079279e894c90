#pragma once
// Replaces the program's operator new with one that can be told to fail:
// for the tests of what a failed allocation does. Linked only into a test
// program of its own.

namespace tinkra::testing {

// The allocation after `n` more fails with std::bad_alloc; below 0, none.
void fail_allocation_after(long n);
// Whether the armed failure happened (and so is disarmed).
bool allocation_failed();
// Disarms a failure that has not happened.
void stop_failing_allocations();

}  // namespace tinkra::testing
