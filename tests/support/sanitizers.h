#ifndef KESTO_TESTS_SUPPORT_SANITIZERS_H_
#define KESTO_TESTS_SUPPORT_SANITIZERS_H_

/// KESTO_ADDRESS_SANITIZER is defined in a build with AddressSanitizer,
/// whichever compiler made it (GCC and clang say so differently).
#if defined(__SANITIZE_ADDRESS__)
#define KESTO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTO_ADDRESS_SANITIZER 1
#endif
#endif

#endif  // KESTO_TESTS_SUPPORT_SANITIZERS_H_
