#pragma once
// TINKRA_SANITIZED is defined in builds with the address or thread
// sanitizer, which reserve far more memory and address space than a plain
// build: tests of a memory bound or an address-space limit leave those out.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TINKRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TINKRA_SANITIZED 1
#endif
#endif
