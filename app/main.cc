// plyx: turns a delimiter-separated table into wiki table mark-up.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/descriptor_io.h"
#include "settings/table_settings.h"
#include "table/render_table.h"

namespace {

const int kFailure = 2;

// What holds the place of a standard stream that was closed when the run
// began: "/" opened with O_PATH. Reading and writing it fail with EBADF, as
// on the closed stream, and a path that names the stream (/dev/stdout,
// /proc/self/fd/1) leads to a directory that cannot be opened for writing
// or read as a table. Unlike /dev/null it exists wherever the program can
// run, and unlike /dev/null it cannot pass for a working stream.
struct held_streams {
  bool any = false;
  struct stat placeholder = {};
};

// Writes a message whole, waiting out a non-blocking stream as the table
// does. Returns 0, or the errno of the failed write.
int say(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
int say(int fd, const char* format, ...) {
  char message[512];
  va_list arguments;
  va_start(arguments, format);
  int size = vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  int error = 0;
  write_all(fd, message, size < 0 ? 0 : std::min(static_cast<size_t>(size), sizeof message - 1),
            &error);
  return error;
}

// Faults go to stderr, where they cannot end up inside a table on stdout;
// only the usage line and the settings messages go to stdout.
int fail(const char* message, int error) {
  if (error != 0)
    say(STDERR_FILENO, "plyx: %s: %s\n", message, strerror(error));
  else
    say(STDERR_FILENO, "plyx: %s\n", message);
  return kFailure;
}

// Writing a regular file while reading it would destroy the table (or, when
// appending, never reach its end); writing a FIFO or pipe that the run also
// reads feeds the table back into its own input, so the run never ends. A
// device shared by both sides, such as a terminal or /dev/null, is fine, and
// so is a socket, whose two directions are apart.
bool same_file_or_fifo(const struct stat& input, const struct stat& output) {
  return (S_ISREG(output.st_mode) || S_ISFIFO(output.st_mode)) && input.st_dev == output.st_dev &&
         input.st_ino == output.st_ino;
}

// True when |path|, which leads to |target|, reaches a placeholder through
// a link such as /dev/stdout: it names a standard stream that was closed.
bool names_closed_stream(const char* path, const struct stat& target, const held_streams& held) {
  struct stat link = {};
  return held.any && target.st_dev == held.placeholder.st_dev &&
         target.st_ino == held.placeholder.st_ino && lstat(path, &link) == 0 &&
         S_ISLNK(link.st_mode);
}

// The refusals that can be decided from the names alone, before an open
// that may block: a FIFO opened for reading waits for a writer, and with one
// FIFO named twice that writer would be the run itself. Returns 0 when the
// run may go on to open the files.
int check_names(int argc, char** argv, const held_streams& held) {
  // A name that cannot be looked up yet (an output to be created) is
  // judged once it is open.
  struct stat input = {};
  struct stat output = {};
  bool input_known = (argc >= 2 ? stat(argv[1], &input) : fstat(STDIN_FILENO, &input)) == 0;
  bool output_known = (argc >= 3 ? stat(argv[2], &output) : fstat(STDOUT_FILENO, &output)) == 0;
  if (argc >= 2 && input_known && names_closed_stream(argv[1], input, held))
    return fail("input is a closed standard stream", 0);
  if (argc >= 3 && output_known && names_closed_stream(argv[2], output, held))
    return fail("output is a closed standard stream", 0);
  if (input_known && output_known && same_file_or_fifo(input, output))
    return fail("input and output are the same file", 0);
  return 0;
}

// The same refusal on the descriptors actually opened, which no change of
// the names between the look-up and the open can get round. A descriptor
// that cannot be looked at fails the run rather than pass unchecked.
int check_descriptors(int input, int output, bool named_output) {
  struct stat input_stat = {};
  struct stat output_stat = {};
  if (fstat(input, &input_stat) != 0)
    return fail("cannot stat input", errno);
  if (fstat(output, &output_stat) != 0)
    return fail("cannot stat output", errno);
  if (same_file_or_fifo(input_stat, output_stat))
    return fail("input and output are the same file", 0);
  // A named output is emptied only now, once it is known not to be the
  // input; a standard output is the caller's, and may be meant to append.
  if (named_output && S_ISREG(output_stat.st_mode) && output_stat.st_size > 0 &&
      ftruncate(output, 0) != 0)
    return fail("cannot write output", errno);
  return 0;
}

int report(const render_result& result, const table_settings& settings) {
  switch (result.status) {
    case render_status::done:
      return 0;
    case render_status::field_too_long:
      say(STDERR_FILENO,
          "plyx: field %" PRId64 " of row %" PRId64 " (line %" PRId64 ") is longer than %" PRId32
          " bytes\n",
          result.field, result.row, result.line, settings.cell_size - 1);
      return kFailure;
    case render_status::read_failed:
      return fail("cannot read input", result.error);
    case render_status::write_failed:
      return fail("cannot write output", result.error);
    case render_status::out_of_memory:
      return fail("out of memory", 0);
  }
  return kFailure;
}

int run(int argc, char** argv, const held_streams& held, table_settings* settings) {
  if (!load_settings(settings))
    return kFailure;
  if (int refused = check_names(argc, argv, held))
    return refused;

  // A file that cannot be opened ends the run without a message. The output
  // is opened without O_TRUNC: it is emptied once the descriptors show that
  // it is not the input.
  int input = STDIN_FILENO;
  if (argc >= 2) {
    input = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (input < 0)
      return kFailure;
  }
  int output = STDOUT_FILENO;
  if (argc >= 3) {
    output = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (output < 0) {
      close(input);
      return kFailure;
    }
  }

  int status = check_descriptors(input, output, argc >= 3);
  if (status == 0)
    status = report(render_table(*settings, input, output), *settings);
  close(input);
  if (close(output) != 0 && status == 0)
    status = fail("cannot write output", errno);
  return status;
}

// A standard descriptor that was closed would be handed to the next file
// opened, so a message meant for stderr could land in the output file. Each
// one is held by a placeholder (see held_streams); without one the run
// cannot go on safely, and it cannot say so either.
held_streams hold_closed_standard_descriptors() {
  held_streams held;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    if (open("/", O_PATH | O_DIRECTORY) != fd || fstat(fd, &held.placeholder) != 0)
      _exit(kFailure);
    held.any = true;
  }
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  held_streams held = hold_closed_standard_descriptors();
  // Only a lone argument can ask for the usage line.
  if (argc == 2 && argv[1][0] == '-' && argv[1][1] == 'h') {
    if (int error = say(STDOUT_FILENO, "Usage: plyx <file name>\n"))
      return fail("cannot write output", error);
    return 0;
  }
  table_settings settings;
  int status = run(argc, argv, held, &settings);
  free_settings(&settings);
  return status;
}
