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

template <size_t N>
void write_literal(table_writer* writer, const char (&literal)[N]) {
  write_bytes(writer, literal, N - 1);
}

// Where a row comes from. A row in the input block may go on past the
// bytes at hand and must fit the buffer, or it is left for read_row; a row
// that read_row has checked is written whatever its size, and may lack the
// fields the input ended before. The choice is made at compile time, so
// the rows in the block, nearly all of them, pay for no checks but theirs.
enum class row_source { block, checked };

enum class row_status {
  written,
  not_whole,  ///< the row goes on past the bytes at hand, or holds an over-long field
  no_room,    ///< its mark-up does not fit what is left of the buffer
};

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

// The one way from a row to its mark-up. Writes the row that starts at
// |*row| and moves |*row| past it: its opener, a cell for every field but
// the control field, the closer. Each field but the last ends at the first
// separator, the last at the first newline, so surplus separators stay in
// the last field; a field is never looked at past cell_size bytes. A row
// from the block that it cannot finish leaves the buffer as it found it.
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
  // A checked row goes through write_bytes, which makes room as it goes;
  // a row from the block is copied straight into room checked beforehand.
  auto put = [&](const char* bytes, size_t size) {
    if constexpr (kFromBlock) {
      memcpy(out, bytes, size);
      out += size;
    } else {
      writer->size = static_cast<size_t>(out - writer->bytes);
      write_bytes(writer, bytes, size);
      out = writer->bytes + writer->size;
    }
  };
  const piece opener = marked ? writer->marked_row_opener : writer->row_opener;
  // Room for a field always includes room for the piece after it.
  const size_t after_field = writer->cell_separator.size + writer->row_closer.size;
  if (kFromBlock && static_cast<size_t>(limit - out) < opener.size + after_field)
    return row_status::no_room;
  put(opener.bytes, opener.size);

  const size_t window = static_cast<size_t>(settings.cell_size);
  const int32_t last = settings.column_count - 1;
  bool first_cell = true;
  for (int32_t column = 0;; ++column) {
    size_t available = static_cast<size_t>(end - field);
    const char* terminator =
        static_cast<const char*>(memchr(field, column == last ? '\n' : settings.separator,
                                        available < window ? available : window));
    if (terminator == nullptr) {
      if constexpr (kFromBlock)
        return row_status::not_whole;
      // The input ended inside this field: the ones after it are empty.
      terminator = end;
    }
    if (column != settings.control_index) {
      size_t size = static_cast<size_t>(terminator - field);
      if (kFromBlock && static_cast<size_t>(limit - out) < size + after_field)
        return row_status::no_room;
      if (!first_cell)
        put(writer->cell_separator.bytes, writer->cell_separator.size);
      first_cell = false;
      put(field, size);
    }
    // Only a checked row can have its field end at the end of the bytes.
    field = kFromBlock || terminator < end ? terminator + 1 : end;
    if (column == last)
      break;
  }
  put(writer->row_closer.bytes, writer->row_closer.size);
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

void write_table_opener(table_writer* writer) { write_literal(writer, kTableOpener); }

void write_table_closer(table_writer* writer) { write_literal(writer, kTableCloser); }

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
