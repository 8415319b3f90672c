#ifndef PLYX_IO_DESCRIPTOR_IO_H_
#define PLYX_IO_DESCRIPTOR_IO_H_

// Reads and writes that behave as on a blocking descriptor whatever the
// descriptor is. A parent may hand over a standard stream set non-blocking
// (O_NONBLOCK belongs to the open file, which it shares), and such a stream
// answers EAGAIN where a blocking one would wait; these calls then wait in
// poll() and go on, so no byte is lost and nothing is reported. A call
// that a signal interrupts goes on too.

#include <sys/types.h>

#include <cstddef>

/// Reads at most |size| bytes into |bytes|, waiting for some to arrive.
/// Returns the count, 0 at the end of the input, or -1 with errno set.
ssize_t read_some(int fd, char* bytes, size_t size);

/// Writes all of |size| bytes, resuming after a short write where it
/// stopped. Returns false with the errno of the failure in |*error|.
bool write_all(int fd, const char* bytes, size_t size, int* error);

/// Where |fd| is a pipe that holds less than |size| bytes, asks for it to
/// hold |size|; a pipe larger already, or one that cannot grow (the limit
/// for the user), is left as it is. Nothing depends on it but speed.
void widen_pipe(int fd, size_t size);

#endif  // PLYX_IO_DESCRIPTOR_IO_H_
