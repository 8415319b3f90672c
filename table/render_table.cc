#include "table/render_table.h"

#include <unistd.h>

#include <cerrno>

#include "table/row_reader.h"
#include "table/table_writer.h"

namespace {

// Large enough that reads and writes cost little per byte, small enough to
// stay in cache.
const size_t kReadSize = 128 * 1024;
const size_t kWriteSize = 256 * 1024;

// Flushes the output, then reads the next block of input into |reader|.
render_result feed_reader(row_reader* reader, table_writer* writer, int input_fd,
                          size_t read_size) {
  render_result result;
  // Whatever is rendered goes out before the program may wait on input, so
  // rows reach a pipe's reader as they arrive.
  if (!flush_writer(writer)) {
    result.status = render_status::write_failed;
    result.error = writer->error;
    return result;
  }
  size_t room = 0;
  char* space = input_space(reader, read_size, &room);
  if (space == nullptr) {
    result.status = render_status::out_of_memory;
    return result;
  }
  ssize_t got;
  do {
    got = read(input_fd, space, room);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    result.status = render_status::read_failed;
    result.error = errno;
  } else if (got == 0) {
    end_input(reader);
  } else {
    take_input(reader, static_cast<size_t>(got));
  }
  return result;
}

render_result run_table(const table_settings& settings, int input_fd, size_t read_size,
                        row_reader* reader, table_writer* writer) {
  write_table_opener(writer);
  for (;;) {
    table_row row;
    switch (read_row(settings, reader, &row)) {
      case read_status::row:
        write_row(settings, row, writer);
        break;
      case read_status::need_input: {
        render_result fed = feed_reader(reader, writer, input_fd, read_size);
        if (fed.status != render_status::done)
          return fed;
        break;
      }
      case read_status::end_of_table:
        write_table_closer(writer);
        flush_writer(writer);
        return render_result();
      case read_status::field_too_long: {
        render_result result;
        result.status = render_status::field_too_long;
        result.field = int64_t{reader->field} + 1;
        result.row = reader->row_number;
        flush_writer(writer);
        return result;
      }
    }
    if (writer->error != 0)
      return render_result();
  }
}

}  // namespace

render_result render_table(const table_settings& settings, int input_fd, int output_fd) {
  return render_table_sized(settings, input_fd, output_fd, kReadSize, kWriteSize);
}

render_result render_table_sized(const table_settings& settings, int input_fd, int output_fd,
                                 size_t read_size, size_t write_size) {
  row_reader reader;
  table_writer writer;
  render_result result;
  if (!start_writer(settings, output_fd, write_size, &writer))
    result.status = render_status::out_of_memory;
  else
    result = run_table(settings, input_fd, read_size, &reader, &writer);
  // A write failure outranks whatever else stopped the run: the output is
  // incomplete either way, and that is what the user must hear of.
  if (writer.error != 0) {
    result.status = render_status::write_failed;
    result.error = writer.error;
  }
  free_reader(&reader);
  free_writer(&writer);
  return result;
}
