// The C++ ABI's registration of thread_local destructors, which the C++ library of
// wasm32-wasip1 (built without threads) lacks. The only thread of a WebAssembly instance
// never ends while the instance lives, so nothing registered would ever run: the
// registration is accepted and dropped.

extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*) {
    return 0;
}
