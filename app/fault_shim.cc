// Preloaded by the fault tests (LD_PRELOAD) to bring about faults that an
// ordinary run meets only rarely:
//
//   FAIL_CLOSE_FD=n     close() of descriptor n fails with EIO, as a network
//                       file system may report only then that written data
//                       could not be stored. The descriptor is closed all
//                       the same, as Linux does; every other close() is the
//                       C library's own.
//   INTERRUPT_SIGNAL=n  signal n gets a handler that does nothing, installed
//                       without SA_RESTART, as a library or a parent may
//                       leave one: a read, write or poll that the signal
//                       meets then fails with EINTR instead of going on.

#include <dlfcn.h>

#include <cerrno>
#include <csignal>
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

namespace {

void ignore_signal(int /*signal*/) {}

__attribute__((constructor)) void install_interrupting_handler() {
  const char* signal_number = getenv("INTERRUPT_SIGNAL");
  if (signal_number == nullptr)
    return;
  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (sigaction(static_cast<int>(strtol(signal_number, nullptr, 10)), &action, nullptr) != 0)
    abort();
}

}  // namespace
