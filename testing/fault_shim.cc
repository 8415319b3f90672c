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
//   FAIL_FSTAT_FD=n     fstat() of descriptor n fails with EIO, as it may on
//                       a network file system whose server has gone; n is
//                       best a descriptor that plyx itself opened (3, the
//                       named input; 4, the named output), which nothing but
//                       its own checks looks at.
//   NO_PLACEHOLDER=1    every pipe() and pipe2() fails with ENFILE, as when
//                       the system's file table is full: no placeholder can
//                       be had for a closed standard stream.
//   FAIL_READ_FD=n      read() of descriptor n fails with EIO once
//   FAIL_READ_AFTER=k   k bytes have been read from that number in all, as
//                       a bad block of a disk fails a read partway through a
//                       file. The settings file, read first, may have had the
//                       number: its bytes count.

// Every build of plyx uses 64-bit file offsets, so its fstat() is the C
// library's fstat64, and that is the name caught here.

// read() is defined here, which the fortified headers' inline read() of
// the same name would clash with.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// The C library's own |name|, of the type of the function defined here.
template <typename Function>
Function library_function(Function /*self*/, const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// True when environment variable |name| holds the number |value|.
bool env_is(const char* name, long value) {
  const char* text = getenv(name);
  return text != nullptr && strtol(text, nullptr, 10) == value;
}

// The C library's |real| call, unless |failing|: then the call fails with
// |error| and nothing is done.
template <typename Function, typename... Arguments>
int fail_when(bool failing, int error, Function real, Arguments... arguments) {
  if (!failing)
    return real(arguments...);
  errno = error;
  return -1;
}

}  // namespace

extern "C" int close(int fd) {
  static const auto real_close = library_function(&close, "close");
  if (!env_is("FAIL_CLOSE_FD", fd))
    return real_close(fd);
  // The descriptor is gone either way, as after a failed close on Linux;
  // the failure reported is the one this shim makes.
  (void)real_close(fd);
  errno = EIO;
  return -1;
}

extern "C" int fstat64(int fd, struct stat64* buf) noexcept {
  static const auto real_fstat64 = library_function(&fstat64, "fstat64");
  return fail_when(env_is("FAIL_FSTAT_FD", fd), EIO, real_fstat64, fd, buf);
}

extern "C" ssize_t read(int fd, void* buf, size_t nbytes) {
  static const auto real_read = library_function(&read, "read");
  static long long taken = 0;
  if (!env_is("FAIL_READ_FD", fd))
    return real_read(fd, buf, nbytes);
  const char* after = getenv("FAIL_READ_AFTER");
  if (after != nullptr && taken >= strtoll(after, nullptr, 10)) {
    errno = EIO;
    return -1;
  }
  ssize_t got = real_read(fd, buf, nbytes);
  if (got > 0)
    taken += got;
  return got;
}

extern "C" int pipe(int pipedes[2]) noexcept {
  static const auto real_pipe = library_function(&pipe, "pipe");
  return fail_when(env_is("NO_PLACEHOLDER", 1), ENFILE, real_pipe, pipedes);
}

extern "C" int pipe2(int pipedes[2], int flags) noexcept {
  static const auto real_pipe2 = library_function(&pipe2, "pipe2");
  return fail_when(env_is("NO_PLACEHOLDER", 1), ENFILE, real_pipe2, pipedes, flags);
}

namespace {

void ignore_signal(int /*signal*/) {}

__attribute__((constructor)) void install_interrupting_handler() {
  const char* signal_number = getenv("INTERRUPT_SIGNAL");
  if (signal_number == nullptr)
    return;
  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  // sigemptyset can fail only with EINVAL, which no set of our own gives.
  (void)sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (sigaction(static_cast<int>(strtol(signal_number, nullptr, 10)), &action, nullptr) != 0)
    abort();
}

}  // namespace
