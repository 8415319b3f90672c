#include "table/render_table.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "io/descriptor_io.h"
#include "table/row_reader.h"
#include "table/table_writer.h"

namespace {

// Large enough that reads and writes cost little per byte, small enough to
// stay in cache.
const size_t kReadSize = size_t{128} * 1024;
const size_t kWriteSize = size_t{256} * 1024;

enum class fast_row {
  rendered,
  not_whole,  ///< the row goes on past the bytes at hand, or holds an over-long field
  no_room,    ///< its mark-up does not fit what is left of the output buffer
};

char* append(char* out, const char* bytes, size_t size) {
  memcpy(out, bytes, size);
  return out + size;
}

// Tells whether the row at |row| is marked, when its control field begins
// before |end|. The row's opener goes out before any of its cells, so the
// control field is looked at first; the fields in front of it are skipped
// by their separators alone.
bool find_mark(const table_settings& settings, const char* row, const char* end, bool* marked) {
  const char* field = row;
  for (int32_t column = 0; column < settings.control_index; ++column) {
    const void* separator = memchr(field, settings.separator, static_cast<size_t>(end - field));
    if (separator == nullptr)
      return false;
    field = static_cast<const char*>(separator) + 1;
  }
  if (field == end)
    return false;
  // A '*' that ends the control field leaves it empty.
  bool last = settings.control_index == settings.column_count - 1;
  *marked = *field == '*' && (last || settings.separator != '*');
  return true;
}

// Renders the row starting at |*row| straight from the input into the
// output buffer, in one pass, and moves |*row| past it. Rows that it cannot
// finish leave the buffer as they found it.
fast_row render_row(const table_settings& settings, const char** row, const char* end,
                    table_writer* writer) {
  const char* field = *row;
  bool marked = false;
  if (settings.control_index >= 0 && !find_mark(settings, field, end, &marked))
    return fast_row::not_whole;

  char* out = writer->bytes + writer->size;
  const char* limit = writer->bytes + writer->capacity;
  const piece opener = marked ? writer->marked_row_opener : writer->row_opener;
  // Room for a field always includes room for the piece after it.
  const size_t after_field = writer->cell_separator.size + writer->row_closer.size;
  if (static_cast<size_t>(limit - out) < opener.size + after_field)
    return fast_row::no_room;
  out = append(out, opener.bytes, opener.size);

  // A field ends within cell_size bytes or is too long: the search for its
  // terminator never looks further.
  const size_t window = static_cast<size_t>(settings.cell_size);
  const int32_t last = settings.column_count - 1;
  bool first_cell = true;
  for (int32_t column = 0;; ++column) {
    size_t available = static_cast<size_t>(end - field);
    const char* terminator =
        static_cast<const char*>(memchr(field, column == last ? '\n' : settings.separator,
                                        available < window ? available : window));
    if (terminator == nullptr)
      return fast_row::not_whole;
    if (column != settings.control_index) {
      size_t size = static_cast<size_t>(terminator - field);
      if (static_cast<size_t>(limit - out) < size + after_field)
        return fast_row::no_room;
      if (!first_cell)
        out = append(out, writer->cell_separator.bytes, writer->cell_separator.size);
      first_cell = false;
      out = append(out, field, size);
    }
    field = terminator + 1;
    if (column == last)
      break;
  }
  out = append(out, writer->row_closer.bytes, writer->row_closer.size);
  writer->size = static_cast<size_t>(out - writer->bytes);
  *row = field;
  return fast_row::rendered;
}

// Renders the rows that lie whole in the reader's bytes, which is nearly
// every row, without handing them through read_row and write_row. Stops at
// the first row it cannot take, which read_row then reads the slow way: a
// row the input has not finished, one with an over-long field (read_row
// reports it), the last row of an input without a final newline, and one
// whose mark-up would not fit even an empty output buffer.
void render_whole_rows(const table_settings& settings, row_reader* reader, table_writer* writer) {
  const char* row = reader->bytes + reader->row_start;
  const char* end = reader->bytes + reader->size;
  while (row < end && writer->error == 0) {
    fast_row status = render_row(settings, &row, end, writer);
    if (status == fast_row::rendered) {
      ++reader->row_number;
      continue;
    }
    if (status == fast_row::not_whole || writer->size == 0)
      break;
    flush_writer(writer);
  }
  reader->row_start = reader->field_start = reader->scan = static_cast<size_t>(row - reader->bytes);
}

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
  ssize_t got = read_some(input_fd, space, room);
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
    if (!reader->in_row)
      render_whole_rows(settings, reader, writer);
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
        return {};
      case read_status::field_too_long: {
        render_result result;
        result.status = render_status::field_too_long;
        result.field = int64_t{reader->field} + 1;
        result.row = reader->row_number;
        result.line = row_start_line(*reader);
        flush_writer(writer);
        return result;
      }
    }
    if (writer->error != 0)
      return {};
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
