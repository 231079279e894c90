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
// TINKRA_ERROR_NO_MEMORY. Returns the count of failing runs. A call that
// checks more than the result disarms the failure first.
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
  ASSERT_GT(tinkra_note_count(opened.get()), 0u);
  const std::string wave = opened.wave();
  // A read that fails leaves the position where it was: pulled on through
  // failures, the sound is the same.
  std::string pulled;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(tinkra_rewind(opened.get()), TINKRA_OK);
    for (std::size_t got = 1; got > 0;) {
      std::uint8_t block[1000];
      fail_each_allocation(
          [&] {
            const tinkra_result r = tinkra_read_samples(opened.get(), block, 1000, &got);
            if (r != TINKRA_OK) {
              EXPECT_EQ(got, 0u);
            }
            return r;
          },
          TINKRA_OK);
      if (round == 1) pulled.append(reinterpret_cast<const char*>(block), got);
    }
  }
  EXPECT_EQ(pulled, wave.substr(44));
  fail_each_allocation(
      [&] {
        void* data = nullptr;
        std::size_t size = 0;
        const tinkra_result r = tinkra_render_wave(opened.get(), &data, &size);
        stop_failing_allocations();  // for the check's own string
        if (r == TINKRA_OK) {
          EXPECT_EQ(std::string(static_cast<const char*>(data), size), wave);
        }
        tinkra_free(data);
        return r;
      },
      TINKRA_OK);
  // The other files, in memory.
  for (tinkra_format format : {TINKRA_FORMAT_MIDI, TINKRA_FORMAT_EVENTS}) {
    SCOPED_TRACE(format);
    fail_each_allocation(
        [&] {
          void* data = nullptr;
          std::size_t size = 0;
          const tinkra_result r = tinkra_render(opened.get(), format, &data, &size);
          tinkra_free(data);
          return r;
        },
        TINKRA_OK);
  }
  // Stems chosen and pulled through failures give the files written
  // without them.
  ASSERT_EQ(tinkra_set_stems(opened.get(), TINKRA_VOICE(1) | TINKRA_VOICE(2)), TINKRA_OK);
  std::string files[3];
  void* users[] = {&files[0], &files[1], &files[2]};
  ASSERT_EQ(tinkra_write_stems(opened.get(), append_to, users), TINKRA_OK);
  ASSERT_EQ(files[0], wave);
  ASSERT_EQ(tinkra_set_stems(opened.get(), 0), TINKRA_OK);
  fail_each_allocation(
      [&] { return tinkra_set_stems(opened.get(), TINKRA_VOICE(1) | TINKRA_VOICE(2)); },
      TINKRA_OK);
  ASSERT_EQ(tinkra_rewind(opened.get()), TINKRA_OK);
  std::string each[3];
  for (std::size_t got = 1; got > 0;) {
    std::uint8_t blocks[3][700];
    void* buffers[] = {blocks[0], blocks[1], blocks[2]};
    fail_each_allocation(
        [&] { return tinkra_read_each(opened.get(), TINKRA_SAMPLES_FILE, buffers, 700, &got); },
        TINKRA_OK);
    for (int i = 0; i < 3; ++i) each[i].append(reinterpret_cast<const char*>(blocks[i]), got);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(each[i], files[i].substr(44)) << i;
  fail_each_allocation(
      [&] {
        int calls = 0;
        void* to[] = {&calls, &calls, &calls};
        return tinkra_write_stems(
            opened.get(), [](void* c, const void*, size_t) { return ++*static_cast<int*>(c), 0; },
            to);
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
