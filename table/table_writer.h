#ifndef PLYX_TABLE_TABLE_WRITER_H_
#define PLYX_TABLE_TABLE_WRITER_H_

#include <cstddef>

#include "settings/table_settings.h"
#include "table/row_reader.h"

/// Collects the mark-up in a buffer and writes it to a descriptor in large
/// chunks. The first failed write is kept in |error|; later output is
/// dropped, so the caller may check once per row.
struct table_writer {
  int fd = -1;
  char* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  int error = 0;  ///< errno of the first failed write, 0 while all went well

  // The mark-up between one row's fields, built once from the settings so
  // that a row costs one copy per field and one per piece. The opener of a
  // row takes in the first cell's opener and the closer the last cell's
  // closer, when the row has cells at all.
  char* pieces = nullptr;
  byte_span row_opener;         ///< "[[row]]" and the first cell's opener
  byte_span marked_row_opener;  ///< the same with the row style
  byte_span cell_separator;     ///< one cell's closer and the next one's opener
  byte_span row_closer;         ///< the last cell's closer and "[[/row]]\n"
};

/// Prepares |writer| to write to |fd| through a buffer of |capacity| bytes.
/// Returns false when memory cannot be had.
bool start_writer(const table_settings& settings, int fd, size_t capacity, table_writer* writer);

/// Writes out what the buffer holds. Returns false once any write failed.
bool flush_writer(table_writer* writer);

void write_table_opener(table_writer* writer);
void write_table_closer(table_writer* writer);

/// Writes the rows that lie whole in the input from |*at| to |end|, nearly
/// every row, moves |*at| past them and returns how many there were. The
/// bytes are those of rows_at_hand, which kInputSlack bytes follow. Stops
/// after a failed write, and at a row that read_row must take: one that
/// goes on past |end|, one with a field too long, and one whose mark-up
/// would not fit even an empty buffer.
int64_t write_whole_rows(const table_settings& settings, const char** at, const char* end,
                         table_writer* writer);

/// Writes a row that read_row has checked, as write_whole_rows would; fields
/// the input ended before are empty, and mark-up larger than the buffer
/// goes out piece by piece.
void write_row(const table_settings& settings, const table_row& row, table_writer* writer);

void free_writer(table_writer* writer);

#endif  // PLYX_TABLE_TABLE_WRITER_H_
