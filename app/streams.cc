#include "app/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Writing a regular file while reading it would destroy the table (or, when
// appending, never reach its end); so would writing a block device while
// reading it, whatever node names it. Writing a FIFO or pipe that the run
// also reads feeds the table back into its own input, so the run never
// ends. A character device shared by both sides, such as a terminal or
// /dev/null, is fine, and so is a socket, whose two directions are apart.
bool one_file(const struct stat& input, const struct stat& output) {
  if (S_ISBLK(input.st_mode) && S_ISBLK(output.st_mode))
    return input.st_rdev == output.st_rdev;
  return (S_ISREG(output.st_mode) || S_ISFIFO(output.st_mode)) && input.st_dev == output.st_dev &&
         input.st_ino == output.st_ino;
}

// True when |target| is one of the held placeholders. Each is a pipe that
// plyx made, so only a path through a descriptor link reaches it.
bool is_placeholder(const struct stat& target, const held_streams& held) {
  for (int i = 0; i < held.count; ++i) {
    if (target.st_dev == held.placeholders[i].st_dev &&
        target.st_ino == held.placeholders[i].st_ino)
      return true;
  }
  return false;
}

stream_status check_descriptors(run_streams* streams, bool named_input, bool named_output,
                                const held_streams& held) {
  struct stat input = {};
  struct stat output = {};
  if (fstat(streams->input, &input) != 0) {
    streams->error = errno;
    return stream_status::cannot_stat_input;
  }
  if (fstat(streams->output, &output) != 0) {
    streams->error = errno;
    return stream_status::cannot_stat_output;
  }
  // A standard stream may be its own placeholder, and then fails as a
  // closed stream does; a named file must not turn out to be one.
  if (named_input && is_placeholder(input, held))
    return stream_status::input_closed;
  if (named_output && is_placeholder(output, held))
    return stream_status::output_closed;
  if (one_file(input, output))
    return stream_status::same_file;
  // Emptied later, and only once it is known not to be the input.
  streams->output_to_empty = named_output && S_ISREG(output.st_mode) && output.st_size > 0;
  return stream_status::ok;
}

}  // namespace

held_streams hold_closed_standard_streams(int failure_status) {
  held_streams held;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    int ends[2];
    if (pipe(ends) != 0)
      _exit(failure_status);
    // Standard input is held by the write end, which fails a read with
    // EBADF as the closed stream did; the outputs by the read end, which
    // fails a write so. The other end is closed: nothing can be sent
    // through the placeholder, and no path leads into it but through fd.
    int keep = fd == STDIN_FILENO ? ends[1] : ends[0];
    int other = keep == ends[0] ? ends[1] : ends[0];
    if (keep != fd) {
      if (dup2(keep, fd) != fd)
        _exit(failure_status);
      close(keep);
    }
    if (other != fd)
      close(other);
    if (fstat(fd, &held.placeholders[held.count]) != 0)
      _exit(failure_status);
    ++held.count;
  }
  return held;
}

stream_status check_stream_names(const char* input_path, const char* output_path,
                                 const held_streams& held) {
  // A name that cannot be looked up yet (an output to be created) is
  // judged once it is open.
  struct stat input = {};
  struct stat output = {};
  struct stat standard_output = {};
  bool input_known =
      (input_path != nullptr ? stat(input_path, &input) : fstat(STDIN_FILENO, &input)) == 0;
  bool output_known = output_path != nullptr && stat(output_path, &output) == 0;
  bool standard_output_known = fstat(STDOUT_FILENO, &standard_output) == 0;
  if (input_path != nullptr && input_known && is_placeholder(input, held))
    return stream_status::input_closed;
  if (output_known && is_placeholder(output, held))
    return stream_status::output_closed;
  // Standard output gets the settings messages even when the table goes to
  // a named file, so it must not be the input either.
  if (input_known && ((output_known && one_file(input, output)) ||
                      (standard_output_known && one_file(input, standard_output))))
    return stream_status::same_file;
  return stream_status::ok;
}

run_streams open_streams(const char* input_path, const char* output_path,
                         const held_streams& held) {
  run_streams streams;
  if (input_path != nullptr) {
    streams.input = open(input_path, O_RDONLY | O_CLOEXEC);
    if (streams.input < 0) {
      streams.status = stream_status::cannot_open;
      return streams;
    }
  }
  // Without O_TRUNC: the output is emptied once the descriptors show that
  // it is not the input, and the input's start that it is a table.
  if (output_path != nullptr) {
    streams.output = open(output_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (streams.output < 0) {
      streams.status = stream_status::cannot_open;
      if (input_path != nullptr)
        close(streams.input);
      return streams;
    }
  }
  streams.status = check_descriptors(&streams, input_path != nullptr, output_path != nullptr, held);
  if (streams.status != stream_status::ok) {
    if (input_path != nullptr)
      close(streams.input);
    if (output_path != nullptr)
      close(streams.output);
  }
  return streams;
}

stream_status empty_output(run_streams* streams) {
  if (streams->output_to_empty && ftruncate(streams->output, 0) != 0) {
    streams->error = errno;
    return stream_status::cannot_empty_output;
  }
  streams->output_to_empty = false;
  return stream_status::ok;
}
