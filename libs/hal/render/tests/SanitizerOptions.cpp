// The leak checker guesses where a dynamic TLS block of a loaded library starts from a header it
// expects at a page offset; a block that merely lands at that offset (the software GL driver's, say)
// gives it a wild range, and its tracer crashes at exit after every test passed. Which run hits it
// depends on where the heap places the block. The blocks stay reachable through the thread's vector
// of TLS blocks, which the checker scans anyway, so nothing is lost by not tracking them.
#if defined(KOR_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
