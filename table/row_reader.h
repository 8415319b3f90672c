#ifndef PLYX_TABLE_ROW_READER_H_
#define PLYX_TABLE_ROW_READER_H_

#include <cstddef>
#include <cstdint>

#include "settings/table_settings.h"

/// Splits input into rows. The input is handed over in blocks (input_space,
/// take_input, end_input) and kept in one buffer that holds the row being
/// read and whatever has arrived after it, so a row is always one contiguous
/// span of bytes, however many blocks it crossed. Bytes are never recoded,
/// except that a CR directly followed by LF is dropped as it arrives, and so
/// is a UTF-8 byte-order mark (BOM: EF BB BF) that starts the input.
struct row_reader {
  char* bytes = nullptr;
  size_t capacity = 0;
  size_t size = 0;  ///< bytes ready to be split
  /// Bytes after |size| kept back until the next ones show what they are:
  /// a CR that may precede an LF, or the first bytes of a BOM.
  size_t held = 0;
  bool bom_checked = false;  ///< the start of the input was checked for a BOM
  bool ended = false;        ///< the input has no more bytes

  // The row in progress, as offsets into |bytes|.
  size_t row_start = 0;    ///< first byte of the row (of the next one between rows)
  size_t field_start = 0;  ///< first byte of the field being read
  size_t field_end = 0;    ///< end of the last field read, terminator excluded
  size_t scan = 0;         ///< bytes before this cannot end the field being read
  int32_t field = 0;       ///< index of the field being read
  bool in_row = false;
  int64_t row_number = 0;     ///< one-based number of the row in progress or last read
  int64_t lines_dropped = 0;  ///< newlines in the input dropped from before |bytes|
};

/// Bytes of the input as they stood there. For a row read_row returns:
/// its fields joined by the separator, the last field's terminator left
/// out; fewer separators than columns mean the input ended inside the row.
struct table_row {
  const char* bytes = nullptr;
  size_t size = 0;
};

enum class read_status {
  row,             ///< a whole row is in |row|; it stays valid until input_space
  need_input,      ///< feed more input or end it, then call again
  end_of_table,    ///< no more rows
  field_too_long,  ///< reader.field holds more than cell_size - 1 bytes
};

/// Reads the next row, resuming the one in progress after need_input. Only
/// it can take a row that crossed reads, scanning each field once however
/// many reads it spans, and tell a field that is too long.
read_status read_row(const table_settings& settings, row_reader* reader, table_row* row);

/// The bytes at hand from the next row on, for others to split into rows;
/// none while read_row is inside a row. pass_rows passes over the first
/// |size| of them, which held |rows| whole rows.
table_row rows_at_hand(const row_reader& reader);
void pass_rows(row_reader* reader, size_t size, int64_t rows);

/// The one-based line of the input on which the row at row_start begins.
/// Rows that hold newlines span lines, so this may lie past row_number.
int64_t row_start_line(const row_reader& reader);

/// Returns room for at least |wanted| bytes of new input, where the caller
/// places them before take_input; |*room| tells how much there is. Drops the
/// rows already returned, which invalidates them. Returns null when memory
/// cannot be had.
char* input_space(row_reader* reader, size_t wanted, size_t* room);

/// Accepts |count| bytes just placed in the space input_space returned.
void take_input(row_reader* reader, size_t count);

/// Marks the end of the input.
void end_input(row_reader* reader);

void free_reader(row_reader* reader);

/// Removes every CR that is directly followed by LF from |bytes|; returns
/// the new length.
size_t drop_cr_before_lf(char* bytes, size_t size);

#endif  // PLYX_TABLE_ROW_READER_H_
