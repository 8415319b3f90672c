#ifndef PLYX_APP_STREAMS_H_
#define PLYX_APP_STREAMS_H_

// The safety of the two streams a run uses: standard descriptors that were
// closed are held so that nothing else takes their numbers, and an input and
// output that are one file, a path that leads to a closed standard stream,
// and a page given as the input of a named output, are refused before a
// byte is written. How a named output is written, replaced whole or in
// place, is output_replacement.h's.

#include <sys/stat.h>

#include "app/output_replacement.h"

/// The standard descriptors (0-2) that were closed when the run began. Each
/// is held by one end of a pipe of its own, an object that no path outside
/// plyx names: a path that leads to one (/dev/stdout, /proc/self/fd/1)
/// really names a closed stream, and every other path is judged on its own.
struct held_streams {
  int count = 0;
  struct stat placeholders[3] = {};  ///< identity of each held descriptor
  int unheld = -1;                   ///< a closed descriptor that no placeholder could be had for
  int error = 0;                     ///< the errno behind unheld
  /// Standard error was open when the run began: it is the caller's own
  /// stream, never a placeholder or a file that plyx opened, and so may be
  /// told why the run ends.
  bool stderr_was_open = false;
};

/// Why the streams cannot be used, or ok.
enum class stream_status {
  ok,
  input_closed,         ///< the input names a closed standard stream
  output_closed,        ///< the output names a closed standard stream
  same_file,            ///< input and output, or input and stdout, are one file
  same_emptied_file,    ///< same_file, stdout on an empty file as the shell's > leaves it
  cannot_open,          ///< a named file cannot be opened (no message)
  link_refused,         ///< the kernel refused a link of the output's name (errno in error)
  input_is_page,        ///< a named input that starts as a table plyx wrote, for a named output
  cannot_stat_input,    ///< the opened input cannot be examined (errno in error)
  cannot_stat_output,   ///< the opened output cannot be examined (errno in error)
  cannot_empty_output,  ///< a named output cannot be emptied (errno in error)
  cannot_make_output,   ///< no new file for a named output, for want of a resource (errno in error)
  not_a_table           ///< a named output holds bytes other than a table of plyx
};

/// The two descriptors of the run, the standard ones unless files are named.
struct run_streams {
  int input = 0;
  int output = 1;
  stream_status status = stream_status::ok;
  int error = 0;                 ///< the errno behind a status that has one
  bool output_to_empty = false;  ///< a named output written in place that holds old bytes
  named_output named;            ///< a named output, as opened
};

/// Gives every closed standard descriptor its placeholder. Where one cannot
/// be had (no descriptor left, ulimit -n, or a full file table), unheld names
/// it and the run must end at once, before any file is opened.
held_streams hold_closed_standard_streams();

/// The refusals that the names decide, made before the settings are read
/// and before the streams are opened, which cannot block on a FIFO (only a
/// block device is opened, without waiting, to ask for a loop device's
/// file): a path to a closed standard stream, and an input that is the
/// output or is standard output, where a settings message would land.
/// |input_path| and |output_path| are null for the standard streams.
stream_status check_stream_names(const char* input_path, const char* output_path,
                                 const held_streams& held);

/// Opens the named files and checks the descriptors opened, which no change
/// of the names since check_stream_names can get round. A named input that
/// starts as a table plyx wrote is refused (input_is_page) before a named
/// output is opened; the output is opened by open_named_output, replaced or
/// left as it was for empty_output. On failure the descriptors opened are
/// closed again and whatever the run made is removed.
run_streams open_streams(const char* input_path, const char* output_path, const held_streams& held);

/// Empties a named output that holds old bytes (a standard output is the
/// caller's, and may be meant to append); one that is new or empty is left
/// alone, so that a run may write where truncation is not allowed. Returns
/// cannot_empty_output, with the errno in streams.error, or ok.
stream_status empty_output(run_streams* streams);

/// Closes the output; a named one is finished by finish_named_output, which
/// puts a whole table in its place. Returns 0, or the errno of what failed;
/// where the name has come to hold other bytes than a table, status is
/// not_a_table.
int finish_output(run_streams* streams, bool whole);

#endif  // PLYX_APP_STREAMS_H_
