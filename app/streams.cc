// The streams' safety carried out: which file a path or a descriptor is (a
// loop device is also the file bound to it), the placeholders of closed
// standard streams, and a named output written into a new file beside it,
// which takes the output's name once the table is whole and which a fatal
// signal removes.

#include "app/streams.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  struct stat opened = {};
  if (fstat(fd, &opened) == 0 && S_ISBLK(opened.st_mode) &&
      opened.st_rdev == file->attributes.st_rdev)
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
// |input| being what was found of the input's, and gives what fstat found
// of the output in |*output_attributes|. Where the output is a new file that
// is to replace |replaced|, that file is the one compared with the input.
stream_status check_descriptors(run_streams* streams, const file_identity& input, bool named_input,
                                bool named_output, const held_streams& held,
                                const struct stat* replaced, struct stat* output_attributes) {
  file_identity output;
  if (!identify_descriptor(streams->output, &output)) {
    streams->error = errno;
    return stream_status::cannot_stat_output;
  }
  if (replaced != nullptr)
    output.attributes = *replaced;
  // A standard stream may be its own placeholder, and then fails as a
  // closed stream does; a named file must not turn out to be one.
  if (named_input && is_placeholder(input.attributes, held))
    return stream_status::input_closed;
  if (named_output && is_placeholder(output.attributes, held))
    return stream_status::output_closed;
  if (one_file(input, output))
    return stream_status::same_file;
  *output_attributes = output.attributes;
  return stream_status::ok;
}

// ------------------------------------------------ replacing a named output

// The opening line of every table plyx writes. An output that starts with
// it, or holds only its first bytes (a run cut short), is a table of an
// earlier run and may be written over; any other bytes may be someone's
// data, as the second of `plyx *.txt` with two tables is.
const char kTableOpening[] = "[[table style=\"border-collapse:collapse\"]]\n";
const size_t kTableOpeningSize = sizeof kTableOpening - 1;

// The output being replaced: the file its name leads to and the new file
// beside it. Static, as the handler of a fatal signal must find the new
// file's name to remove it.
struct replacement {
  char target[PATH_MAX] = {};
  char temporary[PATH_MAX] = {};
  volatile sig_atomic_t made = 0;  ///< the temporary exists
};
replacement output_file;

// The signals whose default action ends the process. While a new file
// exists, each that is at its default is caught to remove the file first:
// one left over would lie beside the output for good. A signal that the
// caller ignores or handles stays as it was.
const int kFatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                             SIGXCPU, SIGXFSZ, SIGUSR1, SIGVTALRM, SIGPROF, SIGUSR2};

// The set operations fail only for a number that is no signal.
void fatal_signals(sigset_t* set) {
  (void)sigemptyset(set);
  for (int signal : kFatalSignals)
    (void)sigaddset(set, signal);
}

// Only calls that are safe in a signal handler: the new file goes, and the
// signal then ends the process as it would have, status and core alike. A
// handler has no one to tell of a failure, and the process ends anyway.
void remove_and_die(int signal) {
  if (output_file.made != 0)
    (void)unlink(output_file.temporary);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  (void)sigemptyset(&action.sa_mask);
  (void)sigaction(signal, &action, nullptr);
  (void)raise(signal);
}

void catch_fatal_signals() {
  static bool caught = false;
  if (caught)
    return;
  caught = true;
  struct sigaction action = {};
  action.sa_handler = remove_and_die;
  action.sa_flags = SA_RESTART;
  (void)sigfillset(&action.sa_mask);
  for (int signal : kFatalSignals) {
    struct sigaction old = {};
    if (sigaction(signal, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
        old.sa_handler == SIG_DFL)
      (void)sigaction(signal, &action, nullptr);
  }
}

// The fatal signals are held back while the new file is made or goes, so
// that none finds it made but not yet known, or known but gone. Masking
// the set cannot fail.
void hold_signals(sigset_t* old) {
  sigset_t set;
  fatal_signals(&set);
  (void)sigprocmask(SIG_BLOCK, &set, old);
}

void release_signals(const sigset_t* old) { (void)sigprocmask(SIG_SETMASK, old, nullptr); }

void remove_temporary() {
  sigset_t old;
  hold_signals(&old);
  if (output_file.made != 0)
    (void)unlink(output_file.temporary);
  output_file.made = 0;
  release_signals(&old);
}

// True where the symbolic link |path| lies on procfs: /dev/stdout, /dev/fd/N
// and /proc/self/fd/N stand for a descriptor, whose file the name read from
// the link may no longer reach. Unknown counts as procfs.
bool on_procfs(const char* path) {
  int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return true;
  struct statfs system = {};
  bool proc = fstatfs(fd, &system) != 0 || system.f_type == PROC_SUPER_MAGIC;
  // An O_PATH descriptor reads and writes nothing.
  (void)close(fd);
  return proc;
}

// The size of the directory part of |path|, up to and with its last slash;
// 0 where it has none.
size_t directory_end(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// Follows |path| through its symbolic links into output_file.target, the
// name of the file they lead to, with what lstat found of it in |*target|
// (st_mode 0 where there is none yet). False where a link stands for a
// descriptor, the chain is too long or cannot be read: then the output is
// opened by its name, in place.
bool follow_links(const char* path, struct stat* target) {
  char* name = output_file.target;
  // An empty name cannot be opened, and is left to fail so.
  size_t size = strlen(path);
  if (size == 0 || size >= sizeof output_file.target)
    return false;
  memcpy(name, path, size + 1);
  for (int links = 0;; ++links) {
    if (lstat(name, target) != 0) {
      *target = {};
      return errno == ENOENT;
    }
    if (!S_ISLNK(target->st_mode))
      return true;
    if (links == 40 || on_procfs(name))
      return false;
    char link[PATH_MAX];
    ssize_t length = readlink(name, link, sizeof link);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof link)
      return false;
    size_t start = link[0] == '/' ? 0 : directory_end(name);
    if (start + static_cast<size_t>(length) >= sizeof output_file.target)
      return false;
    memcpy(name + start, link, static_cast<size_t>(length));
    name[start + static_cast<size_t>(length)] = '\0';
  }
}

// True where |path| is a regular file whose bytes are not a table's start;
// one that is empty or cannot be read is judged a table. What fstat found
// of a regular file goes to |*attributes| (st_mode 0 where it was not opened).
// Nothing else is opened, as the open of a device or FIFO may be taken for
// a use of it (a tape rewinds at the close, a FIFO's writer goes on).
bool holds_other_bytes(const char* path, struct stat* attributes) {
  *attributes = {};
  struct stat named = {};
  if (stat(path, &named) != 0 || !S_ISREG(named.st_mode) || named.st_size == 0)
    return false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char start[kTableOpeningSize];
  bool other = false;
  if (fstat(fd, attributes) != 0)
    *attributes = {};
  else if (S_ISREG(attributes->st_mode) && attributes->st_size > 0) {
    ssize_t size = pread(fd, start, sizeof start, 0);
    other = size > 0 && memcmp(start, kTableOpening, static_cast<size_t>(size)) != 0;
  }
  // Only read: the close has nothing to lose.
  (void)close(fd);
  return other;
}

// Makes the new file beside output_file.target with the mode and group of
// |old| (where st_mode is 0, none is there: 0666 less the umask, as open
// gives a new file). Returns its descriptor, or -1, with nothing left,
// where it cannot be made so.
int make_temporary(const struct stat& old) {
  static const char kSuffix[] = ".plyx-XXXXXX";
  size_t directory = directory_end(output_file.target);
  if (directory + sizeof kSuffix > sizeof output_file.temporary)
    return -1;
  memcpy(output_file.temporary, output_file.target, directory);
  memcpy(output_file.temporary + directory, kSuffix, sizeof kSuffix);
  mode_t mode = old.st_mode & 07777;
  if (old.st_mode == 0) {
    mode_t mask = umask(0);
    // Put back as it was; what this returns is the 0 just set.
    (void)umask(mask);
    mode = 0666 & ~mask;
  }
  sigset_t signals;
  hold_signals(&signals);
  catch_fatal_signals();
  int fd = mkostemp(output_file.temporary, O_CLOEXEC);
  output_file.made = fd >= 0 ? 1 : 0;
  release_signals(&signals);
  if (fd < 0)
    return -1;
  struct stat made = {};
  if (fchmod(fd, mode) != 0 || fstat(fd, &made) != 0 ||
      (old.st_mode != 0 && made.st_gid != old.st_gid &&
       fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)) {
    // Nothing was written, and the file is removed.
    (void)close(fd);
    remove_temporary();
    return -1;
  }
  return fd;
}

// Opens the named output. A regular file of the caller's own with one name,
// or none yet, is replaced: the table goes into a new file in its
// directory, which takes its name once the table is whole, so that no
// failure or signal, and no other run writing it at once, leaves a cut
// table there. Where a rename could not keep what the file is (a device,
// a FIFO, another owner or group, more names than one), or the name
// stands for a descriptor, or no new file can be made beside it, the
// file itself is opened, as it always was. Sets streams->replacing, and
// |*replaced| to the file being replaced; returns the descriptor, or -1
// with streams->status set.
int open_output(const char* path, const file_identity& input, run_streams* streams,
                struct stat* replaced) {
  struct stat target = {};
  bool followed = follow_links(path, &target);
  // Judged on the file the name leads to, whatever the way there; that it
  // is the input is the first thing to tell.
  const char* judged = followed && target.st_mode != 0 ? output_file.target : path;
  file_identity opened;
  if (holds_other_bytes(judged, &opened.attributes)) {
    streams->status =
        one_file(input, opened) ? stream_status::same_file : stream_status::not_a_table;
    return -1;
  }
  // A file that cannot be read is replaced as well; one that changed since
  // the lstat is opened in place, where the descriptors are checked. One
  // the caller may not write is opened in place too, and so refused as
  // ever, not replaced behind its mode's back.
  bool own = target.st_mode == 0 ||
             (S_ISREG(target.st_mode) && target.st_nlink == 1 && target.st_uid == geteuid() &&
              faccessat(AT_FDCWD, output_file.target, W_OK, AT_EACCESS) == 0 &&
              (opened.attributes.st_mode == 0 || (opened.attributes.st_dev == target.st_dev &&
                                                  opened.attributes.st_ino == target.st_ino)));
  if (followed && own && output_file.target[strlen(output_file.target) - 1] != '/') {
    int fd = make_temporary(target);
    if (fd >= 0) {
      streams->replacing = true;
      *replaced = target;
      return fd;
    }
  }
  // Where no new file can be made beside a new output, the output itself
  // can hardly be made either, so one made here is left as ever.
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    streams->status = stream_status::cannot_open;
  return fd;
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
  // Without O_TRUNC: an output opened in place is emptied once the
  // descriptors show that it is not the input, and the input's start that
  // it is a table.
  struct stat replaced = {};
  if (output_path != nullptr) {
    streams.output = open_output(output_path, input, &streams, &replaced);
    if (streams.output < 0) {
      if (input_path != nullptr)
        (void)close(streams.input);
      return streams;
    }
  }
  struct stat output = {};
  streams.status = check_descriptors(&streams, input, input_path != nullptr, output_path != nullptr,
                                     held, streams.replacing ? &replaced : nullptr, &output);
  if (streams.status != stream_status::ok) {
    if (input_path != nullptr)
      (void)close(streams.input);
    if (output_path != nullptr)
      (void)finish_output(&streams, false);
    return streams;
  }
  // Known by now not to be the input, it is emptied by empty_output.
  streams.output_to_empty =
      output_path != nullptr && !streams.replacing && S_ISREG(output.st_mode) && output.st_size > 0;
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
  int error = close(streams->output) != 0 ? errno : 0;
  if (streams->replacing) {
    streams->replacing = false;
    if (error == 0 && whole) {
      sigset_t signals;
      hold_signals(&signals);
      if (rename(output_file.temporary, output_file.target) == 0)
        output_file.made = 0;
      else
        error = errno;
      release_signals(&signals);
    }
    remove_temporary();
  }
  return error;
}
