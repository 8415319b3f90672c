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
  int error = 0; ///< errno of the first failed write, 0 while all went well

  // The pieces that carry a style, built once from the settings.
  char* pieces = nullptr;
  const char* marked_row_opener = nullptr;
  size_t marked_row_opener_size = 0;
  const char* cell_opener = nullptr;
  size_t cell_opener_size = 0;
};

/// Prepares |writer| to write to |fd| through a buffer of |capacity| bytes.
/// Returns false when memory cannot be had.
bool start_writer(const table_settings& settings, int fd, size_t capacity,
                  table_writer* writer);

void write_bytes(table_writer* writer, const char* bytes, size_t size);

/// Writes out what the buffer holds. Returns false once any write failed.
bool flush_writer(table_writer* writer);

void write_table_opener(table_writer* writer);
void write_table_closer(table_writer* writer);

/// Writes one row's line: the opener, a cell for every field but the
/// control field, empty cells for fields the input ended before, the closer.
void write_row(const table_settings& settings, const table_row& row, table_writer* writer);

void free_writer(table_writer* writer);

#endif  // PLYX_TABLE_TABLE_WRITER_H_
