#include "app/streams.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A file as the same-file check sees it. A loop device reads and writes the
// file it is bound to, so it is that file as well as a device.
struct file_identity {
  struct stat status = {};
  bool backed = false;  ///< a loop device bound to a file
  dev_t backing_device = 0;
  ino_t backing_inode = 0;
};

// Adds to |file| the file behind |fd| where it is a bound loop device. The
// ioctl fails for every other block device, and with ENXIO for a loop
// device bound to nothing: then there is no file behind it.
void find_backing_file(int fd, file_identity* file) {
  struct loop_info64 info = {};
  if (!S_ISBLK(file->status.st_mode) || ioctl(fd, LOOP_GET_STATUS64, &info) != 0)
    return;
  file->backed = true;
  // The driver encodes the device number as the C library does.
  file->backing_device = static_cast<dev_t>(info.lo_device);
  file->backing_inode = static_cast<ino_t>(info.lo_inode);
}

// Returns false, with errno set, where |fd| cannot be examined.
bool identify_descriptor(int fd, file_identity* file) {
  if (fstat(fd, &file->status) != 0)
    return false;
  find_backing_file(fd, file);
  return true;
}

// Returns false, with errno set, where |path| cannot be looked up. Only a
// block device is opened, to ask for its backing file, and without waiting:
// should the name have become a FIFO, O_NONBLOCK keeps the open from
// blocking. A device that cannot be opened here is judged once it is open.
bool identify_path(const char* path, file_identity* file) {
  if (stat(path, &file->status) != 0)
    return false;
  if (!S_ISBLK(file->status.st_mode))
    return true;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return true;
  struct stat opened = {};
  if (fstat(fd, &opened) == 0 && S_ISBLK(opened.st_mode) && opened.st_rdev == file->status.st_rdev)
    find_backing_file(fd, file);
  close(fd);
  return true;
}

bool backed_by(const file_identity& loop, const struct stat& file) {
  return loop.backed && loop.backing_device == file.st_dev && loop.backing_inode == file.st_ino;
}

// Writing a regular file while reading it would destroy the table (or, when
// appending, never reach its end); so would writing a block device while
// reading it, whatever node names it, or writing a file through a loop
// device while reading it (or two loop devices over one file). Writing a
// FIFO or pipe that the run also reads feeds the table back into its own
// input, so the run never ends. A character device shared by both sides,
// such as a terminal or /dev/null, is fine, and so is a socket, whose two
// directions are apart.
bool one_file(const file_identity& input, const file_identity& output) {
  const struct stat& in = input.status;
  const struct stat& out = output.status;
  if (backed_by(input, out) || backed_by(output, in) ||
      (input.backed && output.backed && input.backing_device == output.backing_device &&
       input.backing_inode == output.backing_inode))
    return true;
  if (S_ISBLK(in.st_mode) && S_ISBLK(out.st_mode))
    return in.st_rdev == out.st_rdev;
  return (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode)) && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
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

// Checks the opened descriptors as check_stream_names checked the names,
// and gives what fstat found of the output in |*output_status|.
stream_status check_descriptors(run_streams* streams, bool named_input, bool named_output,
                                const held_streams& held, struct stat* output_status) {
  file_identity input;
  file_identity output;
  if (!identify_descriptor(streams->input, &input)) {
    streams->error = errno;
    return stream_status::cannot_stat_input;
  }
  if (!identify_descriptor(streams->output, &output)) {
    streams->error = errno;
    return stream_status::cannot_stat_output;
  }
  // A standard stream may be its own placeholder, and then fails as a
  // closed stream does; a named file must not turn out to be one.
  if (named_input && is_placeholder(input.status, held))
    return stream_status::input_closed;
  if (named_output && is_placeholder(output.status, held))
    return stream_status::output_closed;
  if (one_file(input, output))
    return stream_status::same_file;
  *output_status = output.status;
  return stream_status::ok;
}

// Puts one end of a pipe of its own on the closed descriptor |fd|, and its
// identity in |placeholder|. Returns false, with errno set, where no
// descriptor can be had for it.
bool hold(int fd, struct stat* placeholder) {
  int ends[2];
  if (pipe(ends) != 0)
    return false;
  // Standard input is held by the write end, which fails a read with EBADF
  // as the closed stream did; the outputs by the read end, which fails a
  // write so. The other end is closed: nothing can be sent through the
  // placeholder, and no path leads into it but through fd.
  int keep = fd == STDIN_FILENO ? ends[1] : ends[0];
  int other = keep == ends[0] ? ends[1] : ends[0];
  if (keep != fd) {
    if (dup2(keep, fd) != fd)
      return false;
    close(keep);
  }
  if (other != fd)
    close(other);
  return fstat(fd, placeholder) == 0;
}

}  // namespace

held_streams hold_closed_standard_streams() {
  held_streams held;
  // Which descriptors were closed is settled before the first pipe, which
  // takes the lowest free numbers and may land on a later closed one: a
  // placeholder that fails half made may leave a pipe end on 2.
  bool closed[3];
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
  held.stderr_was_open = !closed[STDERR_FILENO];
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!closed[fd])
      continue;
    if (!hold(fd, &held.placeholders[held.count])) {
      held.unheld = fd;
      held.error = errno;
      return held;
    }
    ++held.count;
  }
  return held;
}

stream_status check_stream_names(const char* input_path, const char* output_path,
                                 const held_streams& held) {
  // A name that cannot be looked up yet (an output to be created) is
  // judged once it is open.
  file_identity input;
  file_identity output;
  file_identity standard_output;
  bool input_known = input_path != nullptr ? identify_path(input_path, &input)
                                           : identify_descriptor(STDIN_FILENO, &input);
  bool output_known = output_path != nullptr && identify_path(output_path, &output);
  bool standard_output_known = identify_descriptor(STDOUT_FILENO, &standard_output);
  if (input_path != nullptr && input_known && is_placeholder(input.status, held))
    return stream_status::input_closed;
  if (output_known && is_placeholder(output.status, held))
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
  struct stat output = {};
  streams.status =
      check_descriptors(&streams, input_path != nullptr, output_path != nullptr, held, &output);
  if (streams.status != stream_status::ok) {
    if (input_path != nullptr)
      close(streams.input);
    if (output_path != nullptr)
      close(streams.output);
    return streams;
  }
  // Known by now not to be the input, it is emptied by empty_output.
  streams.output_to_empty = output_path != nullptr && S_ISREG(output.st_mode) && output.st_size > 0;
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
