// The replacement of a named output carried out: the kernel's walk of the
// name, the judgement of what the file holds, the choice between a rename
// and a write in place, the new file made beside the output with all that
// the old one is, and the signals that remove it.

#include "app/output_replacement.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "table/table_writer.h"

namespace {

// ------------------------------------------------------ what the run made

// The new file and the output that this run made, found by the handler of
// a fatal signal, which must remove them: so static, and changed only while
// the signals are blocked.
struct made_files {
  int directory = -1;            ///< the output's directory (O_PATH), or -1
  char name[NAME_MAX + 1] = {};  ///< the output's name in it
  char temporary[16] = {};       ///< the new file's name in it
  volatile sig_atomic_t temporary_made = 0;
  /// The output itself was made by this run, through a dangling link or
  /// in place: a failed run removes it, while it is still that file.
  volatile sig_atomic_t output_made = 0;
  dev_t output_device = 0;
  ino_t output_inode = 0;
};
made_files made;

// True for the signals whose default action does not end the process:
// those that stop, continue or are ignored, and the two that cannot be
// caught. Every other signal, real-time ones included, ends it or dumps
// core, whatever the architecture numbers them.
bool leaves_the_run(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// The signals that leave_the_run, blocked while a file is made or goes;
// filled once, by catch_fatal_signals.
sigset_t fatal_signals;

// Removes the output this run made, but only while its name still leads to
// that file: another run may have put its table there since. Safe in a
// signal handler.
void remove_made_output() {
  struct stat found;
  if (made.output_made != 0 &&
      fstatat(made.directory, made.name, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
      found.st_dev == made.output_device && found.st_ino == made.output_inode)
    (void)unlinkat(made.directory, made.name, 0);
  made.output_made = 0;
}

// Only calls that are safe in a signal handler: what the run made goes,
// and the signal then ends the process as it would have, status and core
// alike. A handler has no one to tell of a failure, and the process ends
// anyway. A fault the handler returns to happens again, at the default.
void remove_and_die(int signal) {
  if (made.temporary_made != 0)
    (void)unlinkat(made.directory, made.temporary, 0);
  remove_made_output();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  (void)sigemptyset(&action.sa_mask);
  (void)sigaction(signal, &action, nullptr);
  (void)raise(signal);
}

// Each fatal signal at its default is caught; one that the caller ignores
// or handles stays as it was. Where a signal cannot be caught (a number
// that the C library keeps), sigaction fails and it stays as it is.
// The set operations fail only for a number that is no signal, such as
// those the C library keeps for itself among the real-time ones.
void catch_fatal_signals() {
  static bool caught = false;
  if (caught)
    return;
  caught = true;
  struct sigaction action = {};
  action.sa_handler = remove_and_die;
  action.sa_flags = SA_RESTART;
  (void)sigfillset(&action.sa_mask);
  (void)sigemptyset(&fatal_signals);
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (!leaves_the_run(signal))
      continue;
    (void)sigaddset(&fatal_signals, signal);
    struct sigaction old = {};
    if (sigaction(signal, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
        old.sa_handler == SIG_DFL)
      (void)sigaction(signal, &action, nullptr);
  }
}

// The fatal signals are blocked while a file is made, renamed or
// removed, so that none finds it made but not yet known, or known but
// gone. Masking the set cannot fail.
void block_signals(sigset_t* old) {
  catch_fatal_signals();
  (void)sigprocmask(SIG_BLOCK, &fatal_signals, old);
}

void unblock_signals(const sigset_t* old) { (void)sigprocmask(SIG_SETMASK, old, nullptr); }

// Removes the new file, where there is one.
void remove_temporary() {
  sigset_t signals;
  block_signals(&signals);
  if (made.temporary_made != 0)
    (void)unlinkat(made.directory, made.temporary, 0);
  made.temporary_made = 0;
  unblock_signals(&signals);
}

// Removes what the run made and lets go of the directory.
void remove_made_files() {
  remove_temporary();
  sigset_t signals;
  block_signals(&signals);
  remove_made_output();
  int directory = made.directory;
  made.directory = -1;
  unblock_signals(&signals);
  // An O_PATH descriptor reads and writes nothing.
  if (directory >= 0)
    (void)close(directory);
}

// ------------------------------------------------------ the kernel's walk

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens |path| with O_PATH, as the kernel walks it, and sets
// |*through_descriptor| where the walk went through a link that stands for
// a descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N): such a name
// writes whatever the descriptor is, which is the caller's and stays so.
// Clears |*walk_known| where the kernel cannot say (no openat2): the caller
// then counts every link's file so. Returns the descriptor, or -1 with
// errno set.
int open_walked(const char* path, bool* through_descriptor, bool* walk_known) {
  *through_descriptor = false;
  *walk_known = true;
  struct open_how how = {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
  if (fd >= 0)
    return fd;
  // ELOOP is also a loop of links or a nosymfollow mount, which the plain
  // open below fails with too; where openat2 is missing or filtered, the
  // plain open decides alone.
  const bool magic = errno == ELOOP;
  *walk_known = errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL;
  if (!magic && *walk_known)
    return -1;
  fd = open(path, O_PATH | O_CLOEXEC);
  *through_descriptor = fd >= 0 && magic;
  return fd;
}

// Where an open of |path| failed with |error|: the kernel's reason is told
// where it refused a link (a loop, nosymfollow, fs.protected_symlinks),
// and as ever no message for any other output that cannot be opened.
output_status refusal(const char* path, int error) {
  struct stat name;
  bool link = fstatat(AT_FDCWD, path, &name, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(name.st_mode);
  return error == ELOOP || link ? output_status::link_refused : output_status::cannot_open;
}

// Splits |path| into its directory, written into |directory| (of room
// PATH_MAX), and its last name, which is returned; null where the last name
// cannot be one of a file (none, ".", "..") or is too long.
const char* split_path(const char* path, char* directory) {
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  size_t size = strlen(base);
  if (size == 0 || size > NAME_MAX || strcmp(base, ".") == 0 || strcmp(base, "..") == 0)
    return nullptr;
  if (slash == nullptr) {
    memcpy(directory, ".", 2);
  } else {
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= PATH_MAX)
      return nullptr;
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  return base;
}

// Opens the directory of |path| into made.directory, with the path's last
// name in made.name, where that name is |file| itself, not a link to it.
// Returns false where it is not, or the directory cannot be opened.
bool open_directory_by_name(const char* path, const struct stat& file) {
  char directory[PATH_MAX];
  const char* base = split_path(path, directory);
  if (base == nullptr)
    return false;
  int fd = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat found;
  if (fstatat(fd, base, &found, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(found, file)) {
    // An O_PATH descriptor reads and writes nothing.
    (void)close(fd);
    return false;
  }
  made.directory = fd;
  memcpy(made.name, base, strlen(base) + 1);
  return true;
}

// The name of the link in /proc by which the kernel shows what |fd| is.
struct descriptor_link {
  char name[32];
};

descriptor_link link_of(int fd) {
  descriptor_link link;
  (void)snprintf(link.name, sizeof link.name, "/proc/self/fd/%d", fd);
  return link;
}

// Opens the directory of the file open on |fd|, described by |file|, by
// the path the kernel gives for the descriptor: the file at the end of the
// name's links, as the walk found it, where the name's own last part is a
// link (which open_directory_by_name turns down). False where that path
// does not lead to the file.
bool open_directory_by_descriptor(int fd, const struct stat& file) {
  char target[PATH_MAX];
  ssize_t size = readlink(link_of(fd).name, target, sizeof target);
  if (size <= 0 || static_cast<size_t>(size) >= sizeof target || target[0] != '/')
    return false;
  target[size] = '\0';
  return open_directory_by_name(target, file);
}

// True where the file |made.name| is on the same mount as its directory: a
// file bind-mounted over another cannot be renamed over. Unknown (a kernel
// without the mount ID) counts as another mount.
bool on_directory_mount() {
  struct statx file = {};
  struct statx directory = {};
  return statx(made.directory, made.name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) == 0 &&
         statx(made.directory, "", AT_EMPTY_PATH, STATX_MNT_ID, &directory) == 0 &&
         (file.stx_mask & directory.stx_mask & STATX_MNT_ID) != 0 &&
         file.stx_mnt_id == directory.stx_mnt_id;
}

// ------------------------------------------------------ what the file holds

bool is_blank(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// What the start of an output shows it to hold.
enum class output_bytes {
  table,   ///< a table of an earlier run, white space, nothing, or unreadable to the caller
  other,   ///< bytes that may be someone's data, or a file no longer found
  unknown  ///< the file could not be read for want of a resource (errno set)
};

// Opens the file that |fd| is, described by |file| and named |path|, for
// reading: through the descriptor's own link, or where /proc is missing,
// by the name, if that still leads to the same file. Returns the
// descriptor, or -1 with |*content| saying what the failure shows.
int open_for_reading(const char* path, int fd, const struct stat& file, output_bytes* content) {
  int reader = open(link_of(fd).name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (reader < 0 && (errno == ENOENT || errno == ENOTDIR))
    reader = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (reader < 0) {
    // One the caller may not read cannot be judged by its bytes, and is
    // taken for a table: it is written as any other output is.
    if (errno == EACCES || errno == EPERM)
      *content = output_bytes::table;
    else if (errno == ENOENT || errno == ENOTDIR)
      *content = output_bytes::other;
    else
      *content = output_bytes::unknown;
    return -1;
  }
  struct stat found;
  bool examined = fstat(reader, &found) == 0;
  if (!examined || !same_file(found, file)) {
    int error = errno;
    *content = examined ? output_bytes::other : output_bytes::unknown;
    // Only opened: the close has nothing to lose.
    (void)close(reader);
    errno = error;
    return -1;
  }
  return reader;
}

// Judges the bytes of the regular file open for reading on |reader|, of
// |size| bytes: other where they may be someone's data, neither a table of
// an earlier run (whole or cut short, behind a UTF-8 byte-order mark or
// with CR LF line ends) nor white space alone; unknown, with errno set,
// where they cannot be read.
output_bytes judge_bytes(int reader, off_t size) {
  if (size == 0)
    return output_bytes::table;
  char bytes[4096];
  ssize_t got = pread(reader, bytes, sizeof bytes, 0);
  if (got > 0 && match_table_start(bytes, static_cast<size_t>(got)) != table_start::other)
    return output_bytes::table;
  // White space alone is no one's data, and it may run on past the first
  // block.
  for (off_t offset = 0; got > 0;) {
    for (ssize_t i = 0; i < got; ++i) {
      if (!is_blank(bytes[i]))
        return output_bytes::other;
    }
    offset += got;
    got = pread(reader, bytes, sizeof bytes, offset);
  }
  return got < 0 ? output_bytes::unknown : output_bytes::table;
}

// Judges the regular file open on |fd| (|file|, named |path|) by its bytes,
// read through a descriptor of its own.
output_bytes judge_output(const char* path, int fd, const struct stat& file) {
  if (file.st_size == 0)
    return output_bytes::table;
  output_bytes content = output_bytes::table;
  int reader = open_for_reading(path, fd, file, &content);
  if (reader < 0)
    return content;
  content = judge_bytes(reader, file.st_size);
  int error = errno;
  // Only read: the close has nothing to lose.
  (void)close(reader);
  errno = error;
  return content;
}

// ------------------------------------------------------ the new file

// Makes a new file in made.directory with |mode| (which the umask or the
// directory's default ACL cuts, as for any new file), named .plyx- and six
// random letters. Returns its descriptor, or -1 where none can be made.
int make_temporary(mode_t mode) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return -1;
    char name[sizeof made.temporary];
    memcpy(name, ".plyx-", 6);
    for (size_t i = 0; i < sizeof random; ++i)
      name[6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    name[6 + sizeof random] = '\0';
    sigset_t signals;
    block_signals(&signals);
    int fd = openat(made.directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    int error = errno;
    if (fd >= 0) {
      memcpy(made.temporary, name, sizeof name);
      made.temporary_made = 1;
    }
    unblock_signals(&signals);
    errno = error;
    if (fd >= 0 || error != EEXIST)
      return fd;
  }
  return -1;
}

// True for the errors that say a new file could be made but for what the
// system lacks now: descriptors, room, quota or memory. The output is then
// left as it is, not written in place, where a failure would cut it.
bool lacks_resource(int error) {
  return error == EMFILE || error == ENFILE || error == ENOSPC || error == EDQUOT ||
         error == ENOMEM;
}

// Which extended attributes are copied: every one but the ACLs, which are
// permissions, copied with the mode. Those that /etc/xattr.conf tells a
// copy to skip are someone's too, and the file keeps them: one that cannot
// be set, as security.evm, which only the kernel writes, makes the file be
// written in place.
int all_but_permissions(const char* name, struct error_context* context) {
  return attr_copy_action(name, context) == ATTR_ACTION_PERMISSIONS ? 0 : 1;
}

// Gives the new file |to| the inode flags of the old one |from| that
// chattr(1) sets (no dump, no access times, synchronous writes,
// compression...), and clears those it took from its directory that the
// old one lacks. A file system without such flags fails the ioctl with
// ENOTTY, or another errno that says the same; false where the flags
// cannot be given.
bool carry_flags(int from, int to) {
  int flags = 0;
  if (ioctl(from, FS_IOC_GETFLAGS, &flags) != 0)
    return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS;
  flags &= FS_FL_USER_MODIFIABLE;
  int given = 0;
  if (ioctl(to, FS_IOC_GETFLAGS, &given) != 0)
    return flags == 0;
  if ((given & FS_FL_USER_MODIFIABLE) == flags)
    return true;
  int wanted = (given & ~FS_FL_USER_MODIFIABLE) | flags;
  return ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 && ioctl(to, FS_IOC_GETFLAGS, &given) == 0 &&
         (given & FS_FL_USER_MODIFIABLE) == flags;
}

// True where made.directory takes a rename: one that only takes new names
// (chattr +a), or none (+i), lets no name be moved or removed. The kernel
// tells it without the right to read the directory; one that cannot say
// takes renames.
bool directory_takes_renames() {
  struct statx directory = {};
  const uint64_t kFixed = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return statx(made.directory, "", AT_EMPTY_PATH, 0, &directory) != 0 ||
         (directory.stx_attributes & directory.stx_attributes_mask & kFixed) == 0;
}

// Gives the new file |to| everything of the old one |from|, described by
// |old|: owner and group first, as a change of group clears the set-ID
// bits; then the mode and access ACL, the extended attributes, with the
// libraries' own rules of what they are (an ACL is permissions, not an
// attribute to copy), and the inode flags. Returns 0, or the errno of what
// could not be given or did not stay: then the old file is written in
// place. A write to the new file may clear what a write clears (the set-ID
// bits, a capability), so it is given again before the rename.
int carry_attributes(int from, int to, const struct stat& old) {
  // The libraries name the files only in messages, which none is set to
  // write (a null context).
  errno = 0;
  struct stat given;
  bool carried =
      fchown(to, old.st_uid, old.st_gid) == 0 &&
      perm_copy_fd(made.name, from, made.temporary, to, nullptr) == 0 &&
      fchmod(to, old.st_mode & 07777) == 0 &&
      attr_copy_fd(made.name, from, made.temporary, to, all_but_permissions, nullptr) == 0 &&
      carry_flags(from, to) && fstat(to, &given) == 0;
  if (!carried)
    return errno != 0 ? errno : EPERM;
  // What did not stay, as a set-ID bit that the kernel cleared.
  return given.st_uid == old.st_uid && given.st_gid == old.st_gid &&
                 (given.st_mode & 07777) == (old.st_mode & 07777)
             ? 0
             : EPERM;
}

// The descriptor of the old file while a new one is to replace it, for the
// attributes given again at the end; -1 where there was no file.
int replaced_file = -1;

// Opens a new file to replace the regular file open on |fd| (|old|), in
// made.directory, and gives it the old one's attributes. Returns its
// descriptor, or -1 where the old file must be written in place, or, with
// |*failure| set to the errno, must be left as it is.
int open_replacement(int fd, const struct stat& old, int* failure) {
  *failure = 0;
  if (!on_directory_mount() || !directory_takes_renames())
    return -1;
  int replacement = make_temporary(0600);
  if (replacement < 0) {
    if (lacks_resource(errno))
      *failure = errno;
    return -1;
  }
  if (carry_attributes(fd, replacement, old) != 0) {
    // Nothing was written to it, and it is removed.
    (void)close(replacement);
    remove_temporary();
    return -1;
  }
  replaced_file = fd;
  return replacement;
}

// Notes the output open on |fd| as made by this run, where its directory
// is known, so that a failed run removes it.
void note_made_output(int fd) {
  struct stat file;
  if (made.directory < 0 || fstat(fd, &file) != 0)
    return;
  made.output_device = file.st_dev;
  made.output_inode = file.st_ino;
  made.output_made = 1;
}

// Opens a regular file, open on |fd| (|old|), to be replaced or written in
// place: in place where |stands_for_descriptor|, the name being a
// descriptor's link, whose file stays the caller's. Where made.directory is
// not open yet, the name's last part was not the file. Fills |output|.
void open_regular(int fd, const struct stat& old, bool stands_for_descriptor,
                  named_output* output) {
  output->file = old;
  output->fd = fd;
  if (stands_for_descriptor || old.st_nlink != 1 || old.st_uid != geteuid())
    return;
  if (made.directory < 0 && !open_directory_by_descriptor(fd, old))
    return;
  int failure = 0;
  int replacement = open_replacement(fd, old, &failure);
  if (replacement >= 0) {
    output->fd = replacement;
    output->replacing = true;
  } else if (failure != 0) {
    output->status = output_status::cannot_make;
    output->error = failure;
    output->fd = -1;
    // Nothing was written to it: the close has nothing to lose.
    (void)close(fd);
    remove_made_files();
  }
}

// A name that leads to no file yet: a new file is made in the name's
// directory, to take the name once whole; where the name is a dangling
// link, the open makes the file it leads to, as > would, which is then
// replaced. Where the system lacks what a new file needs, the run fails;
// where the directory takes no new file otherwise, the output itself is
// made and written in place.
void open_new(const char* path, named_output* output) {
  char directory[PATH_MAX];
  const char* base = split_path(path, directory);
  int fd = base != nullptr ? open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  struct stat name;
  if (fd >= 0 && fstatat(fd, base, &name, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    made.directory = fd;
    memcpy(made.name, base, strlen(base) + 1);
    // Only a failed make_temporary says what the system lacks: a directory
    // that takes no rename leaves errno as it was.
    int make_error = 0;
    output->fd = -1;
    if (directory_takes_renames()) {
      output->fd = make_temporary(0666);
      make_error = errno;
    }
    if (output->fd >= 0) {
      if (fstat(output->fd, &output->file) != 0)
        output->file = {};
      output->replacing = true;
      return;
    }
    if (lacks_resource(make_error)) {
      output->status = output_status::cannot_make;
      output->error = make_error;
      remove_made_files();
      return;
    }
    sigset_t signals;
    block_signals(&signals);
    output->fd =
        openat(made.directory, made.name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    int error = errno;
    if (output->fd >= 0)
      note_made_output(output->fd);
    unblock_signals(&signals);
    if (output->fd < 0) {
      remove_made_files();
      output->status = refusal(path, error);
      output->error = error;
    } else if (fstat(output->fd, &output->file) != 0) {
      output->file = {};
    }
    return;
  }
  // A dangling link, or a name that came to be since it was looked at:
  // opened as > opens it.
  if (fd >= 0)
    (void)close(fd);
  sigset_t signals;
  block_signals(&signals);
  fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  int error = errno;
  struct stat file = {};
  bool known = fd >= 0 && fstat(fd, &file) == 0;
  if (known && S_ISREG(file.st_mode) &&
      (open_directory_by_name(path, file) || open_directory_by_descriptor(fd, file)) &&
      file.st_size == 0)
    note_made_output(fd);
  unblock_signals(&signals);
  if (fd < 0) {
    output->status = refusal(path, error);
    output->error = error;
    return;
  }
  if (!known || !S_ISREG(file.st_mode)) {
    output->fd = fd;
    output->file = file;
    return;
  }
  open_regular(fd, file, false, output);
}

// Judges what the output's name leads to just before the rename, as the
// old file was judged when the run began: that file, nothing, or another
// run's table may be replaced; a regular file put there since that holds
// other bytes is someone's, and left as it is. A link, FIFO or device node
// put there holds no bytes of its own: the rename replaces the node, never
// what it leads to. |file| is the file the run replaces, or its own new
// file.
output_bytes judge_name(const struct stat& file) {
  struct stat found;
  if (fstatat(made.directory, made.name, &found, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? output_bytes::table : output_bytes::unknown;
  if (same_file(found, file))
    return output_bytes::table;
  if (!S_ISREG(found.st_mode))
    return output_bytes::table;
  int reader =
      openat(made.directory, made.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (reader < 0) {
    // One the caller may not read is judged a table, as when the run began.
    if (errno == EACCES || errno == EPERM || errno == ENOENT || errno == ELOOP)
      return output_bytes::table;
    return output_bytes::unknown;
  }
  output_bytes content = output_bytes::unknown;
  if (fstat(reader, &found) == 0)
    content = S_ISREG(found.st_mode) ? judge_bytes(reader, found.st_size) : output_bytes::table;
  int error = errno;
  // Only read: the close has nothing to lose.
  (void)close(reader);
  errno = error;
  return content;
}

}  // namespace

named_output open_named_output(const char* path) {
  named_output output;
  bool through_descriptor = false;
  bool walk_known = true;
  int walked = open_walked(path, &through_descriptor, &walk_known);
  if (walked < 0) {
    int error = errno;
    if (error == ENOENT) {
      open_new(path, &output);
    } else {
      output.status = refusal(path, error);
      output.error = error;
    }
    return output;
  }
  struct stat found;
  bool examined = fstat(walked, &found) == 0;
  int error = errno;
  // An O_PATH descriptor reads and writes nothing.
  (void)close(walked);
  if (!examined) {
    output.status = output_status::cannot_examine;
    output.error = error;
    return output;
  }
  bool regular = S_ISREG(found.st_mode);
  // Without O_TRUNC: a file written in place is emptied once the run knows
  // it may be; a device or FIFO is opened as ever, by its name.
  int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    output.error = errno;
    output.status = refusal(path, output.error);
    return output;
  }
  struct stat old = {};
  output_bytes content = output_bytes::unknown;
  if (fstat(fd, &old) == 0)
    content = S_ISREG(old.st_mode) ? judge_output(path, fd, old) : output_bytes::table;
  if (content != output_bytes::table) {
    output.error = errno;
    output.status =
        content == output_bytes::other ? output_status::not_a_table : output_status::cannot_examine;
    output.file = old;
    // Nothing was written to it: the close has nothing to lose.
    (void)close(fd);
    return output;
  }
  if (!regular || !S_ISREG(old.st_mode)) {
    output.fd = fd;
    output.file = old;
    return output;
  }
  // A name whose last part is the file itself stands for no descriptor,
  // whatever links its directories are reached through (/proc/self/cwd/o);
  // one that is a link is judged by the kernel's walk, and where the
  // kernel cannot tell a descriptor's link from another, taken for one.
  bool stands_for_descriptor =
      !open_directory_by_name(path, old) && (!walk_known || through_descriptor);
  open_regular(fd, old, stands_for_descriptor, &output);
  return output;
}

int finish_named_output(named_output* output, bool whole) {
  int error = 0;
  // The old file is given as it is now, which a chmod since may have
  // changed, and no group regains what was taken from it.
  struct stat now;
  if (output->replacing && whole && replaced_file >= 0)
    error =
        fstat(replaced_file, &now) != 0 ? errno : carry_attributes(replaced_file, output->fd, now);
  if (close(output->fd) != 0 && error == 0)
    error = errno;
  output->fd = -1;
  if (replaced_file >= 0) {
    // Only read from, for its attributes: nothing to lose at the close.
    (void)close(replaced_file);
    replaced_file = -1;
  }
  if (output->replacing && error == 0 && whole) {
    output_bytes content = judge_name(output->file);
    if (content == output_bytes::other) {
      output->status = output_status::not_a_table;
      error = EEXIST;
    } else if (content == output_bytes::unknown) {
      error = errno;
    }
  }
  if (output->replacing && error == 0 && whole) {
    sigset_t signals;
    block_signals(&signals);
    if (renameat(made.directory, made.temporary, made.directory, made.name) == 0) {
      made.temporary_made = 0;
      made.output_made = 0;
    } else {
      error = errno;
    }
    unblock_signals(&signals);
  } else if (!output->replacing && error == 0 && whole) {
    made.output_made = 0;
  }
  output->replacing = false;
  remove_made_files();
  return error;
}
