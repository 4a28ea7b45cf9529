// Sanitizer allocators stop the process on a request they cannot serve; the allocation-failure
// tests need the null result the C heap gives so that the program's own fatal path runs.
#if defined(KOR_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif
