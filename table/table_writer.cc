#include "table/table_writer.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "io/descriptor_io.h"

namespace {

const char kTableOpener[] = "[[table style=\"border-collapse:collapse\"]]\n";
const char kTableCloser[] = "[[/table]]\n";

// Joins |parts| at |*out| into one piece and moves |*out| past it.
piece build_piece(char** out, std::initializer_list<const char*> parts) {
  piece built{*out, 0};
  for (const char* part : parts) {
    size_t size = strlen(part);
    memcpy(*out, part, size);
    *out += size;
    built.size += size;
  }
  return built;
}

void write_bytes(table_writer* writer, const char* bytes, size_t size) {
  if (writer->capacity - writer->size >= size) {
    memcpy(writer->bytes + writer->size, bytes, size);
    writer->size += size;
    return;
  }
  if (!flush_writer(writer))
    return;
  // What would not fit an empty buffer goes out directly.
  if (size > writer->capacity) {
    write_all(writer->fd, bytes, size, &writer->error);
    return;
  }
  memcpy(writer->bytes, bytes, size);
  writer->size = size;
}

// A row in the input block must be whole and fit the buffer, or it is left
// for read_row; a checked row is written whatever its size, and may lack the
// fields the input ended before. Chosen at compile time, so that the rows in
// the block, nearly all of them, pay for no checks but their own.
enum class row_source { block, checked };
enum class row_status { written, not_whole, no_room };

// The byte that ends the field at |field|, or null: it must come before
// |end| and within |window| bytes, so a long field is caught unread.
const char* find_terminator(const char* field, const char* end, char terminator, size_t window) {
  size_t available = static_cast<size_t>(end - field);
  return static_cast<const char*>(
      memchr(field, terminator, available < window ? available : window));
}

// Tells whether the row at |row| is marked, when its control field begins
// before |end|. The row's opener goes out before any of its cells, so the
// control field is looked at first; the fields in front of it are skipped
// by their separators alone.
bool find_mark(const table_settings& settings, const char* row, const char* end, bool* marked) {
  const char* field = row;
  for (int32_t column = 0; column < settings.control_index; ++column) {
    const char* separator =
        find_terminator(field, end, settings.separator, static_cast<size_t>(settings.cell_size));
    if (separator == nullptr)
      return false;
    field = separator + 1;
  }
  if (field == end)
    return false;
  // A '*' that ends the control field leaves it empty.
  bool last = settings.control_index == settings.column_count - 1;
  *marked = *field == '*' && (last || settings.separator != '*');
  return true;
}

// Copies to |*out|, where a row from the block has room checked before; a
// checked row goes through write_bytes, which makes room as it goes.
template <row_source kSource>
void put(table_writer* writer, char** out, const char* bytes, size_t size) {
  if constexpr (kSource == row_source::block) {
    memcpy(*out, bytes, size);
    *out += size;
  } else {
    writer->size = static_cast<size_t>(*out - writer->bytes);
    write_bytes(writer, bytes, size);
    *out = writer->bytes + writer->size;
  }
}

// Copies a field after the mark-up between it and the cell before it; the
// first cell's opener is part of the row's.
template <row_source kSource>
void put_cell(table_writer* writer, char** out, const char* field, size_t size, bool first) {
  if (!first)
    put<kSource>(writer, out, writer->cell_separator.bytes, writer->cell_separator.size);
  put<kSource>(writer, out, field, size);
}

// The one way from a row to its mark-up: writes the row at |*row| (its
// opener, a cell for every field but the control field, the closer) and
// moves |*row| past it. Each field but the last ends at the first
// separator, the last at the first newline, so surplus separators stay in
// the last field. A row from the block that it cannot finish (not_whole,
// no_room) leaves the buffer as it found it.
template <row_source kSource>
row_status write_row_at(const table_settings& settings, const char** row, const char* end,
                        table_writer* writer) {
  constexpr bool kFromBlock = kSource == row_source::block;
  const char* field = *row;
  // A checked row whose control field the input never reached is plain.
  bool marked = false;
  if (settings.control_index >= 0 && !find_mark(settings, field, end, &marked) && kFromBlock)
    return row_status::not_whole;

  char* out = writer->bytes + writer->size;
  const char* limit = writer->bytes + writer->capacity;
  const piece opener = marked ? writer->marked_row_opener : writer->row_opener;
  // Room for a field always includes room for the piece after it.
  const size_t after_field = writer->cell_separator.size + writer->row_closer.size;
  if (kFromBlock && static_cast<size_t>(limit - out) < opener.size + after_field)
    return row_status::no_room;
  put<kSource>(writer, &out, opener.bytes, opener.size);

  const size_t window = static_cast<size_t>(settings.cell_size);
  const int32_t last = settings.column_count - 1;
  bool first_cell = true;
  for (int32_t column = 0;; ++column) {
    const char* terminator =
        find_terminator(field, end, column == last ? '\n' : settings.separator, window);
    // Only a checked row's field can end with the bytes: the input ended
    // inside it, and the fields after it are empty.
    if (terminator == nullptr && kFromBlock)
      return row_status::not_whole;
    const char* field_end = terminator != nullptr ? terminator : end;
    if (column != settings.control_index) {
      size_t size = static_cast<size_t>(field_end - field);
      if (kFromBlock && static_cast<size_t>(limit - out) < size + after_field)
        return row_status::no_room;
      put_cell<kSource>(writer, &out, field, size, first_cell);
      first_cell = false;
    }
    field = kFromBlock || field_end < end ? field_end + 1 : end;
    if (column == last)
      break;
  }
  put<kSource>(writer, &out, writer->row_closer.bytes, writer->row_closer.size);
  writer->size = static_cast<size_t>(out - writer->bytes);
  *row = field;
  return row_status::written;
}

}  // namespace

bool start_writer(const table_settings& settings, int fd, size_t capacity, table_writer* writer) {
  writer->fd = fd;
  writer->capacity = capacity;
  writer->bytes = static_cast<char*>(malloc(capacity));
  size_t row_style = strlen(settings.row_style);
  size_t cell_style = strlen(settings.cell_style);
  // The four pieces hold the row style once, the cell style three times and
  // 101 bytes of fixed mark-up.
  writer->pieces = static_cast<char*>(malloc(row_style + 3 * cell_style + 128));
  if (writer->bytes == nullptr || writer->pieces == nullptr)
    return false;

  // With a control column as its only column, a row has no cell.
  bool has_cells = settings.column_count > (settings.control_index >= 0 ? 1 : 0);
  const char* cell_opener = has_cells ? "[[cell style=\"" : "";
  const char* cell_style_text = has_cells ? settings.cell_style : "";
  const char* cell_opener_end = has_cells ? "\"]]" : "";
  char* out = writer->pieces;
  writer->row_opener =
      build_piece(&out, {"[[row]]", cell_opener, cell_style_text, cell_opener_end});
  writer->marked_row_opener = build_piece(&out, {"[[row style=\"", settings.row_style, "\"]]",
                                                 cell_opener, cell_style_text, cell_opener_end});
  writer->cell_separator =
      build_piece(&out, {"[[/cell]][[cell style=\"", settings.cell_style, "\"]]"});
  writer->row_closer = build_piece(&out, {has_cells ? "[[/cell]]" : "", "[[/row]]\n"});
  return true;
}

bool flush_writer(table_writer* writer) {
  if (writer->error == 0)
    write_all(writer->fd, writer->bytes, writer->size, &writer->error);
  writer->size = 0;
  return writer->error == 0;
}

void write_table_opener(table_writer* writer) {
  write_bytes(writer, kTableOpener, sizeof kTableOpener - 1);
}

void write_table_closer(table_writer* writer) {
  write_bytes(writer, kTableCloser, sizeof kTableCloser - 1);
}

int64_t write_whole_rows(const table_settings& settings, const char** at, const char* end,
                         table_writer* writer) {
  // The loop works on a copy in its own frame, which the compiler can
  // address directly instead of reloading a pointer around every copy.
  table_writer local = *writer;
  int64_t rows = 0;
  const char* row = *at;
  while (row < end && local.error == 0) {
    row_status status = write_row_at<row_source::block>(settings, &row, end, &local);
    if (status == row_status::written) {
      ++rows;
      continue;
    }
    if (status == row_status::not_whole || local.size == 0)
      break;
    flush_writer(&local);
  }
  *writer = local;
  *at = row;
  return rows;
}

void write_row(const table_settings& settings, const table_row& row, table_writer* writer) {
  const char* start = row.bytes;
  write_row_at<row_source::checked>(settings, &start, row.bytes + row.size, writer);
}

void free_writer(table_writer* writer) {
  free(writer->bytes);
  free(writer->pieces);
  *writer = table_writer();
}
