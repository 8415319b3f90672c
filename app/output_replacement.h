#ifndef PLYX_APP_OUTPUT_REPLACEMENT_H_
#define PLYX_APP_OUTPUT_REPLACEMENT_H_

// A named output, opened as the shell's > would open it and then written so
// that nothing of the file is lost: replaced by a whole table where a
// rename keeps everything the file is, written in place where it cannot.
//
// The kernel walks the name: plyx opens it and works from the descriptor,
// so a link is followed only where the kernel follows it (a planted link
// under fs.protected_symlinks, a nosymfollow mount and a loop of links are
// refused as > refuses them).
//
//   the output                                   how it is written
//   -------------------------------------------  ---------------------------------
//   no file yet, a plain name                    a new file in its directory,
//                                                renamed to the name once whole;
//                                                it gets what open(name,
//                                                O_CREAT, 0666) gives: the umask
//                                                or the directory's default ACL
//   no file yet, the name a dangling link        the link's file made by the open
//                                                and replaced as below; removed
//                                                again if the run fails
//   a regular file of the caller's, one link,    a new file beside it that gets
//   not a mount point, whose group, mode         its group, then its mode (set-ID
//   (set-ID bits too), access ACL, extended      bits too), its access ACL, its
//   attributes and inode flags the new file      extended attributes and its
//   can be given                                 inode flags, renamed over it
//                                                once whole
//   a regular file otherwise: several links,     in place: emptied once the
//   another owner, a group, bit, ACL entry,      input's start shows it can be
//   attribute or flag that cannot be given, a    rendered, then written; a failed
//   bind mount, a directory where no file can    run leaves the rows written so
//   be made or renamed (chattr +a), a name that  far (one that the run made is
//   stands for a descriptor (/dev/stdout,        removed where it can be)
//   /dev/fd/N, /proc/self/fd/N)
//   not a regular file (a device, a FIFO)        in place, never emptied
//
// A regular file that holds bytes other than a table of an earlier run (or
// white space, or a table cut short) is refused before anything is written,
// and so is one found in the output's place when the table is whole. Where
// no new file can be made for want of descriptors, room or memory, the run
// fails and the output keeps its bytes, as a write in place would risk them.
// While a new file exists, every signal whose default action ends the run
// is caught to remove it first; only SIGKILL, or a crash that a handler
// cannot survive, leaves it behind.

#include <sys/stat.h>

/// Why a named output cannot be written, or ok.
enum class output_status {
  ok,
  cannot_open,     ///< the kernel refused the name (no message, as ever)
  link_refused,    ///< the kernel refused to follow a link of the name (errno in error)
  not_a_table,     ///< a regular file that holds other bytes than a table of plyx
  cannot_examine,  ///< a file that could not be examined or read (errno in error)
  cannot_make      ///< no new file for want of descriptors, room or memory (errno in error)
};

/// A named output as opened.
struct named_output {
  int fd = -1;  ///< where the table goes: the output, or the new file that replaces it
  output_status status = output_status::ok;
  int error = 0;  ///< the errno behind link_refused, cannot_examine or cannot_make
  /// What fstat found of the output's file: the file replaced, the one
  /// written in place or refused, or the new file where there was none.
  /// The caller compares it with the input.
  struct stat file = {};
  bool replacing = false;  ///< fd is a new file that takes the output's place
};

/// Opens the output named |path| as the table above says. On failure
/// nothing is left open and nothing made remains.
named_output open_named_output(const char* path);

/// Ends the output opened last: closes it and, where |whole| (the table was
/// written to its end) and the close succeeded, puts a new file in the
/// output's place, unless what the name leads to by then holds other bytes
/// than a table (status not_a_table); otherwise removes what the run made,
/// and the old file keeps every byte it had. Returns 0, or the errno of what
/// failed.
int finish_named_output(named_output* output, bool whole);

#endif  // PLYX_APP_OUTPUT_REPLACEMENT_H_
