// A failed allocation anywhere inside the library gives TINKRA_ERROR_NO_MEMORY
// and nothing else: no exception out of a C entry, no abort, no leak (the
// sanitizer build checks the last). The allocations of this test program
// are counted, and the n-th one fails, for every n until the call no longer
// meets a failure.

#include <gtest/gtest.h>

#include <string>

#include "support/capi_support.h"
#include "support/failing_allocation.h"
#include "tinkra.h"

namespace tinkra::testing {
namespace {

// Runs `call` with the n-th allocation failing, for n = 0, 1, ... until a
// run has no failure left to meet; every run must give `success` or
// TINKRA_ERROR_NO_MEMORY. Returns the count of failing runs.
template <class Call>
int fail_each_allocation(Call&& call, tinkra_result success) {
  for (long n = 0;; ++n) {
    fail_allocation_after(n);
    const tinkra_result r = call();
    const bool met_failure = allocation_failed();
    stop_failing_allocations();
    if (!met_failure) {
      EXPECT_EQ(r, success);
      return static_cast<int>(n);
    }
    EXPECT_TRUE(r == TINKRA_ERROR_NO_MEMORY || r == success)
        << "allocation " << n << ": " << tinkra_result_text(r);
    if (n > 100000) {
      ADD_FAILURE() << "no end to the allocations";
      return static_cast<int>(n);
    }
  }
}

TEST(CApiNoMemory, EveryFailedAllocationGivesACode) {
  const std::string score = "T200 L16 C D E F G, V3 O3 C2\nX1 R8 B\n";
  tinkra_options band;
  tinkra_options_init(&band);
  band.band_limited = 1;
  tinkra_options check;
  tinkra_options_init(&check);
  check.check_only = 1;
  check.extra_warnings = 1;
  for (const tinkra_options* o : {static_cast<const tinkra_options*>(nullptr),
                                  static_cast<const tinkra_options*>(&band),
                                  static_cast<const tinkra_options*>(&check)}) {
    int failing = fail_each_allocation(
        [&] {
          tinkra_score* handle = nullptr;
          tinkra_result r = tinkra_open(score.data(), score.size(), o, &handle);
          if (r != TINKRA_OK) {
            EXPECT_EQ(handle, nullptr);
          }
          tinkra_close(handle);
          return r;
        },
        TINKRA_OK);
    EXPECT_GT(failing, 3);
  }

  Handle opened(score, nullptr);
  ASSERT_EQ(opened.opened, TINKRA_OK);
  fail_each_allocation(
      [&] {
        std::int16_t block[64];
        std::size_t got = 0;
        tinkra_rewind(opened.get());
        return tinkra_read_int16(opened.get(), block, 64, &got);
      },
      TINKRA_OK);
  fail_each_allocation(
      [&] {
        int calls = 0;
        return tinkra_write_wave(
            opened.get(), [](void* c, const void*, size_t) { return ++*static_cast<int*>(c), 0; },
            &calls);
      },
      TINKRA_OK);
}

}  // namespace
}  // namespace tinkra::testing
