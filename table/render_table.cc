// The render loop: a table from its input's first bytes to its closing
// line, each row sent down the row path that can take it, and the outcome.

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

// Every row goes down one of two roads, chosen here alone: the rows at
// hand (whole rows, nearly all of them) go down the table's fast path,
// written straight from the input; the first that path cannot finish is
// read by read_row (it crossed reads, or is cut, too long or too large)
// and written by the read row path. After each of those the loop turns to
// the rows at hand behind it before it reads again, so that none waits
// for more input. A failed write only ends the loop: the writer keeps its
// error, which outcome reports, so no flush here needs its result read.
render_result render_rows(table_in_progress* table) {
  row_reader* reader = &table->reader;
  table_writer* writer = &table->writer;
  write_table_opener(writer);
  if (table->started.status != render_status::done) {
    (void)flush_writer(writer);
    return outcome(table->started, *writer);
  }
  const row_plan& plan = table->plan;
  for (;;) {
    byte_span at_hand = rows_at_hand(*reader);
    const char* at = at_hand.bytes;
    int64_t rows = write_rows_at_hand(plan, &at, at_hand.bytes + at_hand.size, writer);
    pass_rows(reader, static_cast<size_t>(at - at_hand.bytes), rows);
    if (writer->error != 0)
      return outcome({}, *writer);

    table_row row;
    switch (read_row(reader, &row)) {
      case read_status::row:
        write_read_row(plan, row, writer);
        break;
      case read_status::need_input: {
        render_result fed = feed_reader(reader, writer, table->input_fd, table->read_size);
        if (fed.status != render_status::done)
          return fed;
        break;
      }
      case read_status::end_of_table:
        write_table_closer(writer);
        (void)flush_writer(writer);
        return outcome({}, *writer);
      case read_status::field_too_long: {
        render_result result;
        result.status = render_status::field_too_long;
        result.field = int64_t{reader->cursor.column} + 1;
        result.row = reader->row_number;
        result.line = row_start_line(*reader);
        (void)flush_writer(writer);
        return outcome(result, *writer);
      }
    }
  }
}

}  // namespace

render_result start_table(const table_settings& settings, int input_fd, int output_fd,
                          size_t read_size, size_t write_size, table_in_progress* table) {
  table->input_fd = input_fd;
  table->read_size = read_size;
  render_result result;
  // A pipe on either side that holds a whole block takes it in one write,
  // which spares both ends most of the waits for each other.
  widen_pipe(input_fd, read_size);
  widen_pipe(output_fd, write_size);
  table->writer_started = start_writer(settings, output_fd, write_size, &table->writer);
  if (table->writer_started)
    table->plan = plan_rows(settings, table->writer);
  if (!table->writer_started || !start_reader(settings, &table->reader))
    result.status = render_status::out_of_memory;
  // A pipe may bring the first bytes one at a time: the reader holds those
  // that may be a BOM until more show what they are.
  while (result.status == render_status::done && !table->reader.bom_decided)
    result = fill(&table->reader, input_fd, read_size);
  if (result.status == render_status::done && table->reader.refused_bom != nullptr) {
    result.status = render_status::wrong_encoding;
    result.encoding = table->reader.refused_bom;
  }
  table->started = result;
  return result;
}

render_result render_table(table_in_progress* table) {
  if (!table->writer_started)
    return table->started;
  render_result result = render_rows(table);
  result.warnings = reader_warnings(&table->reader);
  return result;
}

void free_table_in_progress(table_in_progress* table) {
  free_reader(&table->reader);
  free_writer(&table->writer);
}

render_result render_table_sized(const table_settings& settings, int input_fd, int output_fd,
                                 size_t read_size, size_t write_size) {
  table_in_progress table;
  render_result result = start_table(settings, input_fd, output_fd, read_size, write_size, &table);
  if (result.status != render_status::wrong_encoding)
    result = render_table(&table);
  free_table_in_progress(&table);
  return result;
}
