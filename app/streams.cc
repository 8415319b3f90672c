// The streams' safety carried out: which file a path or a descriptor is (a
// loop device is also the file bound to it), the placeholders of closed
// standard streams, and the two streams opened and checked against each
// other; how a named output is replaced is output_replacement.cc's.

#include "app/streams.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "table/table_writer.h"

namespace {

// A file as the same-file check sees it. A loop device reads and writes the
// file it is bound to, so it is that file as well as a device.
struct file_identity {
  struct stat attributes = {};  ///< what stat or fstat found
  bool backed = false;          ///< a loop device bound to a file
  dev_t backing_device = 0;
  ino_t backing_inode = 0;
};

// Adds to |file| the file behind |fd| where it is a bound loop device. The
// ioctl fails for every other block device, and with ENXIO for a loop
// device bound to nothing: then there is no file behind it.
void find_backing_file(int fd, file_identity* file) {
  struct loop_info64 info = {};
  if (!S_ISBLK(file->attributes.st_mode) || ioctl(fd, LOOP_GET_STATUS64, &info) != 0)
    return;
  file->backed = true;
  // The driver encodes the device number as the C library does.
  file->backing_device = static_cast<dev_t>(info.lo_device);
  file->backing_inode = static_cast<ino_t>(info.lo_inode);
}

// Returns false, with errno set, where |fd| cannot be examined.
bool identify_descriptor(int fd, file_identity* file) {
  if (fstat(fd, &file->attributes) != 0)
    return false;
  find_backing_file(fd, file);
  return true;
}

// Returns false, with errno set, where |path| cannot be looked up. Only a
// block device is opened, to ask for its backing file, and without waiting:
// should the name have become a FIFO, O_NONBLOCK keeps the open from
// blocking. A device that cannot be opened here is judged once it is open.
bool identify_path(const char* path, file_identity* file) {
  if (stat(path, &file->attributes) != 0)
    return false;
  if (!S_ISBLK(file->attributes.st_mode))
    return true;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return true;
  struct stat device = {};
  if (fstat(fd, &device) == 0 && S_ISBLK(device.st_mode) &&
      device.st_rdev == file->attributes.st_rdev)
    find_backing_file(fd, file);
  // Opened only to be asked, the device has nothing to lose at the close.
  (void)close(fd);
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
  const struct stat& in = input.attributes;
  const struct stat& out = output.attributes;
  if (backed_by(input, out) || backed_by(output, in) ||
      (input.backed && output.backed && input.backing_device == output.backing_device &&
       input.backing_inode == output.backing_inode))
    return true;
  if (S_ISBLK(in.st_mode) && S_ISBLK(out.st_mode))
    return in.st_rdev == out.st_rdev;
  return (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode)) && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

// The refusal of an input that is the file of |fd|, the output, described
// by |output|. Where that is a regular file, empty, open for writing alone
// from its start, as the shell's > opens a file after emptying it, the
// input's table was most likely lost to the shell before plyx started,
// which the user is told. Nothing is opened: the descriptor's flags and
// size say it.
stream_status same_file_refusal(int fd, const struct stat& output) {
  int flags = fcntl(fd, F_GETFL);
  bool as_shell_opens = flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && (flags & O_APPEND) == 0;
  return S_ISREG(output.st_mode) && output.st_size == 0 && as_shell_opens
             ? stream_status::same_emptied_file
             : stream_status::same_file;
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
// |input| being what was found of the input's. A named output is judged by
// |*named|, the file it writes or replaces, and gives what fstat found of
// it in |*output_attributes|.
stream_status check_descriptors(run_streams* streams, const file_identity& input, bool named_input,
                                const named_output* named, const held_streams& held,
                                struct stat* output_attributes) {
  file_identity output;
  if (!identify_descriptor(streams->output, &output)) {
    streams->error = errno;
    return stream_status::cannot_stat_output;
  }
  if (named != nullptr && named->replacing)
    output.attributes = named->file;
  // A standard stream may be its own placeholder, and then fails as a
  // closed stream does; a named file must not turn out to be one.
  if (named_input && is_placeholder(input.attributes, held))
    return stream_status::input_closed;
  if (named != nullptr && is_placeholder(output.attributes, held))
    return stream_status::output_closed;
  // A named output was opened by plyx, not emptied by the shell.
  if (one_file(input, output))
    return named != nullptr ? stream_status::same_file
                            : same_file_refusal(streams->output, output.attributes);
  *output_attributes = output.attributes;
  return stream_status::ok;
}

stream_status refusal_of(output_status status) {
  switch (status) {
    case output_status::ok:
      break;
    case output_status::cannot_open:
      return stream_status::cannot_open;
    case output_status::link_refused:
      return stream_status::link_refused;
    case output_status::not_a_table:
      return stream_status::not_a_table;
    case output_status::cannot_examine:
      return stream_status::cannot_stat_output;
    case output_status::cannot_make:
      return stream_status::cannot_make_output;
  }
  return stream_status::ok;
}

// True where the named input open on |fd|, a regular file, starts with a
// table's opening line: a page that plyx wrote, which a glob such as
// `plyx *.wiki` names first. Read without moving the offset.
bool is_page(int fd, const struct stat& input) {
  if (!S_ISREG(input.st_mode))
    return false;
  char start[kTableOpenerSize + 4];
  ssize_t size = pread(fd, start, sizeof start, 0);
  return size > 0 && match_table_start(start, static_cast<size_t>(size)) == table_start::opening;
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
  // placeholder, and no path leads into it but through fd. Nothing went
  // through the ends closed here, so their closes have nothing to lose.
  int keep = fd == STDIN_FILENO ? ends[1] : ends[0];
  int other = keep == ends[0] ? ends[1] : ends[0];
  if (keep != fd) {
    if (dup2(keep, fd) != fd)
      return false;
    (void)close(keep);
  }
  if (other != fd)
    (void)close(other);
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
  if (input_path != nullptr && input_known && is_placeholder(input.attributes, held))
    return stream_status::input_closed;
  if (output_known && is_placeholder(output.attributes, held))
    return stream_status::output_closed;
  // Standard output gets the settings messages even when the table goes to
  // a named file, so it must not be the input either.
  if (input_known && output_known && one_file(input, output))
    return stream_status::same_file;
  if (input_known && standard_output_known && one_file(input, standard_output))
    return same_file_refusal(STDOUT_FILENO, standard_output.attributes);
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
  // The input is examined once, before the output is judged against it. On
  // each way out below, a named input is closed unread: its close has
  // nothing to lose.
  file_identity input;
  if (!identify_descriptor(streams.input, &input)) {
    streams.error = errno;
    streams.status = stream_status::cannot_stat_input;
    if (input_path != nullptr)
      (void)close(streams.input);
    return streams;
  }
  // A page given for a table is refused before any output is opened, so
  // that `plyx *.wiki` keeps the second page.
  if (input_path != nullptr && output_path != nullptr && is_page(streams.input, input.attributes)) {
    streams.status = stream_status::input_is_page;
    (void)close(streams.input);
    return streams;
  }
  if (output_path != nullptr) {
    streams.named = open_named_output(output_path);
    streams.output = streams.named.fd;
    if (streams.named.status != output_status::ok) {
      // A file that holds other bytes and is the input is told as the input.
      file_identity refused;
      refused.attributes = streams.named.file;
      streams.status = refusal_of(streams.named.status);
      if (streams.named.status == output_status::not_a_table && one_file(input, refused))
        streams.status = stream_status::same_file;
      streams.error = streams.named.error;
      if (input_path != nullptr)
        (void)close(streams.input);
      return streams;
    }
  }
  struct stat output = {};
  streams.status =
      check_descriptors(&streams, input, input_path != nullptr,
                        output_path != nullptr ? &streams.named : nullptr, held, &output);
  if (streams.status != stream_status::ok) {
    if (input_path != nullptr)
      (void)close(streams.input);
    if (output_path != nullptr)
      (void)finish_output(&streams, false);
    return streams;
  }
  // Known by now not to be the input, it is emptied by empty_output.
  streams.output_to_empty = output_path != nullptr && !streams.named.replacing &&
                            S_ISREG(output.st_mode) && output.st_size > 0;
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

int finish_output(run_streams* streams, bool whole) {
  if (streams->named.fd < 0)
    return close(streams->output) != 0 ? errno : 0;
  int error = finish_named_output(&streams->named, whole);
  if (streams->named.status == output_status::not_a_table)
    streams->status = stream_status::not_a_table;
  return error;
}
