// In a file of its own, so that no caller sees the malloc and free beneath
// new and delete.

#include "support/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations left before the one that fails; below 0, none fails.
long g_allocations_left = -1;
bool g_failed = false;

}  // namespace

namespace tinkra::testing {

void fail_allocation_after(long n) {
  g_allocations_left = n;
  g_failed = false;
}

bool allocation_failed() { return g_failed; }

void stop_failing_allocations() { g_allocations_left = -1; }

}  // namespace tinkra::testing

void* operator new(std::size_t size) {
  if (g_allocations_left == 0) {
    g_allocations_left = -1;
    g_failed = true;
    throw std::bad_alloc();
  }
  if (g_allocations_left > 0) --g_allocations_left;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Every other unaligned form goes through the one above, so that each
// allocation is counted and each is freed as it was made.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
