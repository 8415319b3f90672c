#include "table/render_table.h"

#include "io/descriptor_io.h"

namespace {

// A write failure outranks whatever else stopped the run: the output is
// incomplete either way, and that is what the user must hear of.
render_result outcome(render_result result, const table_writer& writer) {
  if (writer.error != 0) {
    result.status = render_status::write_failed;
    result.error = writer.error;
  }
  return result;
}

// Reads the next block of input into |reader|.
render_result fill(row_reader* reader, int input_fd, size_t read_size) {
  render_result result;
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

// Flushes the output, then reads the next block of input into |reader|.
render_result feed_reader(row_reader* reader, table_writer* writer, int input_fd,
                          size_t read_size) {
  // Whatever is rendered goes out before the program may wait on input, so
  // rows reach a pipe's reader as they arrive.
  if (!flush_writer(writer))
    return outcome({}, *writer);
  return fill(reader, input_fd, read_size);
}

// The rows that lie whole in a block are written straight from it; the
// others (see write_whole_rows) are read by read_row, then written the
// same way. After each of those the loop turns to the whole rows behind
// it before it reads again, so that none waits for more input.
render_result run_table(const table_settings& settings, table_run* run) {
  row_reader* reader = &run->reader;
  table_writer* writer = &run->writer;
  write_table_opener(writer);
  if (run->started.status != render_status::done) {
    flush_writer(writer);
    return outcome(run->started, *writer);
  }
  for (;;) {
    byte_span block = rows_at_hand(*reader);
    const char* at = block.bytes;
    int64_t rows = write_whole_rows(settings, &at, block.bytes + block.size, writer);
    pass_rows(reader, static_cast<size_t>(at - block.bytes), rows);
    if (writer->error != 0)
      return outcome({}, *writer);

    table_row row;
    switch (read_row(reader, &row)) {
      case read_status::row:
        write_row(settings, row, writer);
        break;
      case read_status::need_input: {
        render_result fed = feed_reader(reader, writer, run->input_fd, run->read_size);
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
        result.field = int64_t{reader->cursor.column} + 1;
        result.row = reader->row_number;
        result.line = row_start_line(*reader);
        flush_writer(writer);
        return outcome(result, *writer);
      }
    }
  }
}

}  // namespace

render_result start_table(const table_settings& settings, int input_fd, int output_fd,
                          size_t read_size, size_t write_size, table_run* run) {
  run->input_fd = input_fd;
  run->read_size = read_size;
  render_result result;
  // A pipe on either side that holds a whole block takes it in one write,
  // which spares both ends most of the waits for each other.
  widen_pipe(input_fd, read_size);
  widen_pipe(output_fd, write_size);
  run->writer_started = start_writer(settings, output_fd, write_size, &run->writer);
  if (!run->writer_started || !start_reader(settings, &run->reader))
    result.status = render_status::out_of_memory;
  // A pipe may bring the first bytes one at a time: the reader holds those
  // that may be a mark until more show what they are.
  while (result.status == render_status::done && !run->reader.start_checked)
    result = fill(&run->reader, input_fd, read_size);
  if (result.status == render_status::done && run->reader.refused_mark != nullptr) {
    result.status = render_status::wrong_encoding;
    result.encoding = run->reader.refused_mark;
  }
  run->started = result;
  return result;
}

render_result render_table(const table_settings& settings, table_run* run) {
  if (!run->writer_started)
    return run->started;
  render_result result = run_table(settings, run);
  result.marks = reader_marks(&run->reader);
  return result;
}

void free_table_run(table_run* run) {
  free_reader(&run->reader);
  free_writer(&run->writer);
}

render_result render_table_sized(const table_settings& settings, int input_fd, int output_fd,
                                 size_t read_size, size_t write_size) {
  table_run run;
  render_result result = start_table(settings, input_fd, output_fd, read_size, write_size, &run);
  if (result.status != render_status::wrong_encoding)
    result = render_table(settings, &run);
  free_table_run(&run);
  return result;
}
