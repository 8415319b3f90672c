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

template <size_t N>
void write_literal(table_writer* writer, const char (&literal)[N]) {
  write_bytes(writer, literal, N - 1);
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

bool flush_writer(table_writer* writer) {
  if (writer->error == 0)
    write_all(writer->fd, writer->bytes, writer->size, &writer->error);
  writer->size = 0;
  return writer->error == 0;
}

void write_table_opener(table_writer* writer) { write_literal(writer, kTableOpener); }

void write_table_closer(table_writer* writer) { write_literal(writer, kTableCloser); }

void write_row(const table_settings& settings, const table_row& row, table_writer* writer) {
  write_piece(writer, row.marked ? writer->marked_row_opener : writer->row_opener);

  // Only the first column_count - 1 separators end fields; any later ones
  // belong to the last field.
  const char* field = row.bytes;
  const char* end = row.bytes + row.size;
  bool first_cell = true;
  for (int32_t column = 0; column < settings.column_count; ++column) {
    const char* field_end = end;
    if (column < settings.column_count - 1) {
      const void* separator = memchr(field, settings.separator, static_cast<size_t>(end - field));
      if (separator != nullptr)
        field_end = static_cast<const char*>(separator);
    }
    if (column != settings.control_index) {
      if (!first_cell)
        write_piece(writer, writer->cell_separator);
      first_cell = false;
      write_bytes(writer, field, static_cast<size_t>(field_end - field));
    }
    field = field_end < end ? field_end + 1 : end;
  }
  write_piece(writer, writer->row_closer);
}

void free_writer(table_writer* writer) {
  free(writer->bytes);
  free(writer->pieces);
  *writer = table_writer();
}
