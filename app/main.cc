// plyx: turns a delimiter-separated table into wiki table mark-up.

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/streams.h"
#include "io/descriptor_io.h"
#include "settings/table_settings.h"
#include "table/render_table.h"

namespace {

const int kFailure = 2;

const size_t kMessageSize = 512;

// Formats |format| with |arguments| into |stack| or, where the text is too
// long for it (it may quote an argument or a name), into a buffer of its
// size, formatted again; the caller frees a text that is not |stack|.
// Returns the text and its size in |*size|, or null with errno set.
char* format_text(char (&stack)[kMessageSize], size_t* size, const char* format,
                  va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  char* text = stack;
  int length = vsnprintf(stack, sizeof stack, format, arguments);
  if (length >= 0 && static_cast<size_t>(length) >= sizeof stack) {
    text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (text != nullptr && vsnprintf(text, static_cast<size_t>(length) + 1, format, again) < 0) {
      free(text);
      text = nullptr;
    }
  }
  va_end(again);
  if (length < 0)
    text = nullptr;
  *size = text != nullptr ? static_cast<size_t>(length) : 0;
  return text;
}

// Writes a message whole, waiting out a non-blocking stream as the table
// does. Returns 0, or the errno of the failed write.
int say(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
int say(int fd, const char* format, ...) {
  char buffer[kMessageSize];
  size_t size = 0;
  va_list arguments;
  va_start(arguments, format);
  char* message = format_text(buffer, &size, format, arguments);
  va_end(arguments);
  if (message == nullptr)
    return errno;
  int error = 0;
  write_all(fd, message, size, &error);
  if (message != buffer)
    free(message);
  return error;
}

// Writes a message about the file |name| to stderr, after "plyx: NAME: ",
// or after "plyx: " alone where |name| is null (a standard stream, which
// has no name of its own), as the other tools do: under xargs -P or make
// -j the line tells which run it is of. It goes out in one write, so that
// the lines of runs side by side never mix.
int tell(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
int tell(const char* name, const char* format, ...) {
  char buffer[kMessageSize];
  size_t size = 0;
  va_list arguments;
  va_start(arguments, format);
  char* text = format_text(buffer, &size, format, arguments);
  va_end(arguments);
  if (text == nullptr)
    return errno;
  static const char kLead[] = "plyx: ";
  const size_t lead = sizeof kLead - 1;
  const size_t label = name != nullptr ? strlen(name) + 2 : 0;
  char stack[kMessageSize];
  char* line =
      lead + label + size <= sizeof stack ? stack : static_cast<char*>(malloc(lead + label + size));
  int error = line == nullptr ? errno : 0;
  if (line != nullptr) {
    memcpy(line, kLead, lead);
    if (name != nullptr) {
      memcpy(line + lead, name, label - 2);
      memcpy(line + lead + label - 2, ": ", 2);
    }
    memcpy(line + lead + label, text, size);
    write_all(STDERR_FILENO, line, lead + label + size, &error);
  }
  if (line != stack)
    free(line);
  if (text != buffer)
    free(text);
  return error;
}

// Faults go to stderr, where they cannot end up inside a table on stdout;
// only the usage line and the settings messages go to stdout. |name| is
// the file the fault is of, null for a standard stream.
int fail(const char* name, const char* message, int error) {
  if (error != 0)
    tell(name, "%s: %s\n", message, strerror(error));
  else
    tell(name, "%s\n", message);
  return kFailure;
}

// The names of the run's files, null for the standard streams.
struct run_names {
  const char* input;
  const char* output;
};

int refuse(stream_status status, int error, const run_names& names) {
  switch (status) {
    case stream_status::ok:
      return 0;
    case stream_status::input_closed:
      return fail(nullptr, "input is a closed standard stream", 0);
    case stream_status::output_closed:
      return fail(nullptr, "output is a closed standard stream", 0);
    case stream_status::same_file:
      return fail(nullptr, "input and output are the same file", 0);
    case stream_status::cannot_open:
      // A file that cannot be opened ends the run without a message.
      return kFailure;
    case stream_status::cannot_stat_input:
      return fail(names.input, "cannot stat input", error);
    case stream_status::cannot_stat_output:
      return fail(names.output, "cannot stat output", error);
    case stream_status::cannot_empty_output:
      return fail(names.output, "cannot write output", error);
    case stream_status::not_a_table:
      tell(names.output,
           "does not hold a plyx table, so it is left as it is; to write it anyway, "
           "give a new output name or use > %s\n",
           names.output);
      return kFailure;
  }
  return kFailure;
}

int report(const render_result& result, const table_settings& settings, const run_names& names) {
  switch (result.status) {
    case render_status::done:
      return 0;
    case render_status::wrong_encoding:
      tell(names.input,
           "input is %s (it starts with its byte-order mark); convert it to UTF-8 first: "
           "iconv -f %s -t UTF-8\n",
           result.encoding->encoding, result.encoding->family);
      return kFailure;
    case render_status::field_too_long:
      tell(names.input,
           "field %" PRId64 " of row %" PRId64 " (line %" PRId64 ") is longer than %" PRId32
           " bytes\n",
           result.field, result.row, result.line, settings.cell_size - 1);
      return kFailure;
    case render_status::read_failed:
      return fail(names.input, "cannot read input", result.error);
    case render_status::write_failed:
      return fail(names.output, "cannot write output", result.error);
    case render_status::out_of_memory:
      return fail(nullptr, "out of memory", 0);
  }
  return kFailure;
}

// Writes the |size| bytes at |bytes| into |text| as they can be read on a
// terminal: a printable ASCII byte as itself, any other as \xHH, so that a
// warning quoting them stays one line. |text| has room for 4 * size + 1.
void readable(const char* bytes, size_t size, char* text) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F)
      *text++ = static_cast<char>(byte);
    else
      text += snprintf(text, 5, "\\x%02X", byte);
  }
  *text = '\0';
}

// Tells on stderr what loading the settings found that looks like a
// mistake, one line for each kind; stdout and the status stay as they are.
void warn_of_settings(const settings_warnings& warnings, const table_settings& settings) {
  if (warnings.encoding != nullptr)
    say(STDERR_FILENO,
        "plyx: warning: gridloom.json starts with the byte-order mark of %s; "
        "iconv -f %s -t UTF-8 turns it into UTF-8\n",
        warnings.encoding, warnings.encoding);
  if (warnings.near_misses > 0) {
    char name[4 * kNearMissLongest + 1];
    readable(warnings.near_miss, strlen(warnings.near_miss), name);
    if (warnings.near_misses == 1)
      say(STDERR_FILENO, "plyx: warning: member '%s' is not known; did you mean '%s'?\n", name,
          warnings.meant);
    else
      say(STDERR_FILENO,
          "plyx: warning: member '%s' is not known; did you mean '%s'? (%zu near misses in all)\n",
          name, warnings.meant, warnings.near_misses);
  }
  if (warnings.separator_size > 0) {
    char used[5];
    readable(&settings.separator, 1, used);
    say(STDERR_FILENO,
        "plyx: warning: the separator has %zu bytes; only its first, '%s', is used\n",
        warnings.separator_size, used);
  }
}

// The marks of a mistake that the rows showed, one line for each kind;
// they never change the table or the status.
void warn(const row_marks& marks, const table_settings& settings) {
  const int64_t more = marks.broken_rows - 1;
  if (more == 0)
    say(STDERR_FILENO,
        "plyx: warning: row %" PRId64 " (line %" PRId64
        ") has a line break inside a field other than the last\n",
        marks.broken_row, marks.broken_line);
  else if (more > 0)
    say(STDERR_FILENO,
        "plyx: warning: row %" PRId64 " (line %" PRId64
        ") has a line break inside a field other than the last, as %s %" PRId64 " more %s\n",
        marks.broken_row, marks.broken_line, more == 1 ? "does" : "do", more,
        more == 1 ? "row" : "rows");
  if (marks.short_row > 0)
    say(STDERR_FILENO,
        "plyx: warning: row %" PRId64 " (line %" PRId64
        ") is cut short by the end of the input: it has %" PRId32 " of %" PRId32
        " fields, the rest are left empty\n",
        marks.short_row, marks.short_line, marks.short_fields, settings.column_count);
}

// The run after the arguments: the names checked, the settings, the files,
// the table. Null paths stand for the standard streams.
int run(const char* input_path, const char* output_path, const held_streams& held,
        table_settings* settings) {
  const run_names names = {input_path, output_path};
  // Before the settings, whose messages go to stdout: stdout must not be
  // the input, which they would overwrite.
  if (int refused = refuse(check_stream_names(input_path, output_path, held), 0, names))
    return refused;
  settings_warnings warnings;
  switch (load_settings(settings, &warnings)) {
    case settings_result::loaded:
      warn_of_settings(warnings, *settings);
      break;
    case settings_result::refused:
      warn_of_settings(warnings, *settings);
      // Where stdout is a file or a pipe, the terminal would show no word
      // of why the run failed.
      if (isatty(STDOUT_FILENO) == 0)
        say(STDERR_FILENO, "plyx: gridloom.json not loaded; the reason went to standard output\n");
      return kFailure;
    case settings_result::out_of_memory:
      return fail(nullptr, "out of memory", 0);
  }

  run_streams streams = open_streams(input_path, output_path, held);
  if (streams.status != stream_status::ok)
    return refuse(streams.status, streams.error, names);
  table_run table;
  render_result result = start_table(*settings, streams.input, streams.output, kTableReadSize,
                                     kTableWriteSize, &table);
  int status = 0;
  // An output opened in place is emptied only once the input's start shows
  // it can be rendered: an input refused for its encoding leaves the old
  // bytes.
  if (result.status != render_status::wrong_encoding) {
    stream_status emptied = empty_output(&streams);
    if (emptied != stream_status::ok)
      status = refuse(emptied, streams.error, names);
    else
      result = render_table(*settings, &table);
  }
  free_table_run(&table);
  if (status == 0) {
    // Before a failure's message, which the run ends with.
    warn(result.marks, *settings);
    status = report(result, *settings, names);
  }
  close(streams.input);
  // A named output takes the table's place only now, and only when whole.
  if (int error = finish_output(&streams, status == 0); error != 0 && status == 0)
    status = fail(output_path, "cannot write output", error);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that no file opened later can take the number of a
  // closed stderr and receive the messages.
  held_streams held = hold_closed_standard_streams();
  if (held.unheld >= 0) {
    // Nothing is opened after this, so the one risk of a message is a
    // stderr that was closed, whose number may now hold a pipe end; one
    // that was open is told, and so the unheld stream is input or output.
    if (held.stderr_was_open)
      say(STDERR_FILENO, "plyx: no placeholder for the closed standard %s: %s\n",
          held.unheld == STDIN_FILENO ? "input" : "output", strerror(held.error));
    return kFailure;
  }
  // Only a lone argument can ask for the usage line.
  if (argc == 2 && argv[1][0] == '-' && argv[1][1] == 'h') {
    if (int error = say(STDOUT_FILENO, "Usage: plyx <file name>\n"))
      return fail(nullptr, "cannot write output", error);
    return 0;
  }
  // A third name is refused before anything is read or opened: taken for a
  // second input, as cat would, it would be lost, and `plyx *.txt` would
  // overwrite the second file with the first one's table.
  if (argc > 3) {
    say(STDERR_FILENO, "plyx: extra operand '%s'\n", argv[3]);
    return kFailure;
  }
  table_settings settings;
  int status = run(argc >= 2 ? argv[1] : nullptr, argc >= 3 ? argv[2] : nullptr, held, &settings);
  free_settings(&settings);
  return status;
}
