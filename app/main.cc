// plyx: turns a delimiter-separated table into wiki table mark-up.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "settings/table_settings.h"
#include "table/render_table.h"

namespace {

const int kFailure = 2;

// Messages before the table go to stdout; once the table may be flowing
// there, faults go to stderr so they cannot end up inside it.
int fail(const char* message, int error) {
  if (error != 0)
    fprintf(stderr, "plyx: %s: %s\n", message, strerror(error));
  else
    fprintf(stderr, "plyx: %s\n", message);
  return kFailure;
}

// Delivers what stdout holds; a lost message is a failed run.
int finish_stdout(int status) {
  if (fflush(stdout) != 0 && status == 0)
    return fail("cannot write output", errno);
  return status;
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

int report(const render_result& result, const table_settings& settings) {
  switch (result.status) {
    case render_status::done:
      return 0;
    case render_status::field_too_long:
      fprintf(stderr,
              "plyx: field %" PRId64 " of row %" PRId64 " is longer than %" PRId32 " bytes\n",
              result.field, result.row, settings.cell_size - 1);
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

int run(int argc, char** argv, table_settings* settings) {
  if (!load_settings(settings))
    return kFailure;

  // A file that cannot be opened ends the run without a message.
  int input = STDIN_FILENO;
  if (argc >= 2) {
    input = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (input < 0)
      return kFailure;
  }
  struct stat input_stat = {};
  struct stat output_stat = {};
  bool known = fstat(input, &input_stat) == 0 &&
               (argc >= 3 ? stat(argv[2], &output_stat) : fstat(STDOUT_FILENO, &output_stat)) == 0;
  if (known && same_file_or_fifo(input_stat, output_stat))
    return fail("input and output are the same file", 0);
  int output = STDOUT_FILENO;
  if (argc >= 3) {
    output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output < 0)
      return kFailure;
  }

  int status = report(render_table(*settings, input, output), *settings);
  close(input);
  if (close(output) != 0 && status == 0)
    status = fail("cannot write output", errno);
  return status;
}

// A standard descriptor that was closed would be handed to the next file
// opened, so output meant for stdout could land in the input file. Holding
// its place with /dev/null opened the wrong way round keeps that from
// happening while every use of the closed stream still fails.
void hold_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_closed_standard_descriptors();
  // Only a lone argument can ask for the usage line.
  if (argc == 2 && argv[1][0] == '-' && argv[1][1] == 'h') {
    fputs("Usage: plyx <file name>\n", stdout);
    return finish_stdout(0);
  }
  table_settings settings;
  int status = run(argc, argv, &settings);
  free_settings(&settings);
  return finish_stdout(status);
}
