// sanitizer.h — PLATFORM_ASAN is defined when the build runs under AddressSanitizer, whose
// allocator reserves address space of its own (so an address-space bound cannot be set).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_ASAN 1
#endif
#endif
