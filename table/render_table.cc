#include "table/render_table.h"

#include "io/descriptor_io.h"
#include "table/row_reader.h"
#include "table/table_writer.h"

namespace {

// Large enough that reads and writes cost little per byte, small enough to
// stay in cache.
const size_t kReadSize = size_t{128} * 1024;
const size_t kWriteSize = size_t{256} * 1024;

// A write failure outranks whatever else stopped the run: the output is
// incomplete either way, and that is what the user must hear of.
render_result outcome(render_result result, const table_writer& writer) {
  if (writer.error != 0) {
    result.status = render_status::write_failed;
    result.error = writer.error;
  }
  return result;
}

// Flushes the output, then reads the next block of input into |reader|.
render_result feed_reader(row_reader* reader, table_writer* writer, int input_fd,
                          size_t read_size) {
  render_result result;
  // Whatever is rendered goes out before the program may wait on input, so
  // rows reach a pipe's reader as they arrive.
  if (!flush_writer(writer))
    return outcome(result, *writer);
  switch (fill_reader(reader, input_fd, read_size, &result.error)) {
    case fill_status::filled:
      break;
    case fill_status::read_failed:
      result.status = render_status::read_failed;
      break;
    case fill_status::out_of_memory:
      result.status = render_status::out_of_memory;
      break;
  }
  return result;
}

// The rows that lie whole in a block are written straight from it; the
// others (see write_whole_rows) are read by read_row, then written the
// same way. After each of those the loop turns to the whole rows behind
// it before it reads again, so that none waits for more input.
render_result run_table(const table_settings& settings, int input_fd, size_t read_size,
                        row_reader* reader, table_writer* writer) {
  write_table_opener(writer);
  for (;;) {
    row_block block = rows_at_hand(*reader);
    const char* at = block.bytes;
    int64_t rows = write_whole_rows(settings, &at, block.bytes + block.size, writer);
    pass_rows(reader, static_cast<size_t>(at - block.bytes), rows);
    if (writer->error != 0)
      return outcome({}, *writer);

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
        return outcome({}, *writer);
      case read_status::field_too_long: {
        render_result result;
        result.status = render_status::field_too_long;
        result.field = int64_t{reader->field} + 1;
        result.row = reader->row_number;
        result.line = row_start_line(*reader);
        flush_writer(writer);
        return outcome(result, *writer);
      }
    }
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
  // A pipe on either side that holds a whole block takes it in one write,
  // which spares both ends most of the waits for each other.
  widen_pipe(input_fd, read_size);
  widen_pipe(output_fd, write_size);
  if (!start_writer(settings, output_fd, write_size, &writer))
    result.status = render_status::out_of_memory;
  else
    result = run_table(settings, input_fd, read_size, &reader, &writer);
  free_reader(&reader);
  free_writer(&writer);
  return result;
}
