// The waiting reads and writes: a call that was interrupted, or met a
// non-blocking descriptor that was not ready, is made again once poll()
// says the descriptor is ready.

#include "io/descriptor_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// True when the failed call that set errno is worth trying again: it was
// interrupted, or it met a non-blocking descriptor that was not ready and
// now is. A failed poll() leaves its own errno to be reported.
bool retry_after(int fd, short events) {
  if (errno == EINTR)
    return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK)
    return false;
  pollfd ready = {fd, events, 0};
  int got;
  do {
    got = poll(&ready, 1, -1);
  } while (got < 0 && errno == EINTR);
  // Readiness includes an error or a hang-up: the next call then reports
  // it, or sees the end of the input.
  return got > 0;
}

}  // namespace

ssize_t read_some(int fd, char* bytes, size_t size) {
  for (;;) {
    ssize_t got = read(fd, bytes, size);
    if (got >= 0 || !retry_after(fd, POLLIN))
      return got;
  }
}

bool write_all(int fd, const char* bytes, size_t size, int* error) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (retry_after(fd, POLLOUT))
        continue;
      *error = errno;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void widen_pipe(int fd, size_t size) {
#ifdef F_SETPIPE_SZ
  int capacity = fcntl(fd, F_GETPIPE_SZ);
  // A pipe that cannot grow works as well, if with more calls.
  if (capacity >= 0 && static_cast<size_t>(capacity) < size && size <= INT32_MAX)
    (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
#else
  (void)fd;
  (void)size;
#endif
}
