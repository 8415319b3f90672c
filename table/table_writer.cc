#include "table/table_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

const char kTableOpener[] = "[[table style=\"border-collapse:collapse\"]]\n";
const char kTableCloser[] = "[[/table]]\n";
const char kRowOpener[] = "[[row]]";
const char kRowCloser[] = "[[/row]]\n";
const char kCellCloser[] = "[[/cell]]";

// Copies |before|, |style| and |after| to |out|; returns the end.
char* build_piece(char* out, const char* before, const char* style, const char* after) {
  for (const char* part : {before, style, after}) {
    size_t size = strlen(part);
    memcpy(out, part, size);
    out += size;
  }
  return out;
}

// Writes all of |size| bytes, as write() may take fewer.
bool write_all(int fd, const char* bytes, size_t size, int* error) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0) {
      *error = errno;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

template <size_t N>
void write_literal(table_writer* writer, const char (&literal)[N]) {
  write_bytes(writer, literal, N - 1);
}

}  // namespace

bool start_writer(const table_settings& settings, int fd, size_t capacity,
                  table_writer* writer) {
  writer->fd = fd;
  writer->capacity = capacity;
  writer->bytes = static_cast<char*>(malloc(capacity));
  size_t row_style = strlen(settings.row_style);
  size_t cell_style = strlen(settings.cell_style);
  writer->pieces = static_cast<char*>(malloc(row_style + cell_style + 64));
  if (writer->bytes == nullptr || writer->pieces == nullptr)
    return false;
  char* end = build_piece(writer->pieces, "[[row style=\"", settings.row_style, "\"]]");
  writer->marked_row_opener = writer->pieces;
  writer->marked_row_opener_size = static_cast<size_t>(end - writer->pieces);
  writer->cell_opener = end;
  writer->cell_opener_size =
      static_cast<size_t>(build_piece(end, "[[cell style=\"", settings.cell_style, "\"]]") - end);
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
  if (row.marked)
    write_bytes(writer, writer->marked_row_opener, writer->marked_row_opener_size);
  else
    write_literal(writer, kRowOpener);

  // Only the first column_count - 1 separators end fields; any later ones
  // belong to the last field.
  const char* field = row.bytes;
  const char* end = row.bytes + row.size;
  for (int32_t column = 0; column < settings.column_count; ++column) {
    const char* field_end = end;
    if (column < settings.column_count - 1) {
      const void* separator = memchr(field, settings.separator, static_cast<size_t>(end - field));
      if (separator != nullptr)
        field_end = static_cast<const char*>(separator);
    }
    if (column != settings.control_index) {
      write_bytes(writer, writer->cell_opener, writer->cell_opener_size);
      write_bytes(writer, field, static_cast<size_t>(field_end - field));
      write_literal(writer, kCellCloser);
    }
    field = field_end < end ? field_end + 1 : end;
  }
  write_literal(writer, kRowCloser);
}

void free_writer(table_writer* writer) {
  free(writer->bytes);
  free(writer->pieces);
  *writer = table_writer();
}
