// Preloaded by the fault tests (LD_PRELOAD) to make close() of one
// descriptor fail with EIO, as a network file system may report only then
// that written data could not be stored. The descriptor is closed all the
// same, as Linux does; FAIL_CLOSE_FD names it. Every other close() is the C
// library's own.

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

extern "C" int close(int fd) {
  using close_function = int (*)(int);
  static const close_function real_close =
      reinterpret_cast<close_function>(dlsym(RTLD_NEXT, "close"));
  const char* failing = getenv("FAIL_CLOSE_FD");
  if (failing == nullptr || strtol(failing, nullptr, 10) != fd)
    return real_close(fd);
  real_close(fd);
  errno = EIO;
  return -1;
}
