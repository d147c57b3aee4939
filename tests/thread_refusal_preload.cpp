// Loaded into ventrix by the tests (LD_PRELOAD) to refuse it threads, as a
// system short of them would: VENTRIX_REFUSE_THREADS=all refuses every one,
// =alternate every second, =first:N every one after the first N (a system
// that runs out of them part way). The program must then do the same work,
// with the same result, on the threads it has.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  static std::atomic<unsigned> calls{0};
  const unsigned call = calls++;
  const char* mode = std::getenv("VENTRIX_REFUSE_THREADS");
  const bool alternate = mode != nullptr && std::strcmp(mode, "alternate") == 0;
  const bool first = mode != nullptr && std::strncmp(mode, "first:", 6) == 0;
  if (first ? call >= std::strtoul(mode + 6, nullptr, 10) : !alternate || call % 2 == 1)
    return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attributes, start, argument);
}
