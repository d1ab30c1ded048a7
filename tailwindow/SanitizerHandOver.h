// Hand-overs between threads that ThreadSanitizer cannot see by itself.
#pragma once

namespace wexlo {

// Qt's semaphores and wait conditions wait on futexes, and the ThreadSanitizer run leaves Qt's
// own calls unchecked (tests/tsan/qt.supp), so an order between two threads that goes through
// Qt, or through a thread that Qt started, is told to the sanitizer here: SanitizerRelease on the
// handing thread, SanitizerAcquire on the taking one, at the same address. Nothing in other
// builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void SanitizerAcquire(void* at) {
    __tsan_acquire(at);
}
inline void SanitizerRelease(void* at) {
    __tsan_release(at);
}
#else
inline void SanitizerAcquire(void*) {}
inline void SanitizerRelease(void*) {}
#endif

} // namespace wexlo
