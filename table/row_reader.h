#ifndef PLYX_TABLE_ROW_READER_H_
#define PLYX_TABLE_ROW_READER_H_

// The row reader: the input's bytes, taken a read at a time, split into
// rows that the row paths write, with the byte-order mark and CR LF. What
// the rows give cause to warn of is the row checks' (row_checks.h), which
// the reader calls as bytes arrive, where it drops rows, where the input's
// end cuts a row and where the table ends.

#include <cstddef>
#include <cstdint>

#include "io/byte_order_mark.h"
#include "settings/table_settings.h"
#include "table/byte_span.h"
#include "table/field_finder.h"
#include "table/row_checks.h"

/// Bytes that can be read past the bytes at hand (see rows_at_hand), so that
/// a row's bytes can be copied with moves of a fixed size that run past it.
constexpr size_t kInputSlack = 64;

/// Splits input into rows. The input is handed over in blocks (input_space,
/// take_input, end_input) and kept in one buffer that holds the row being
/// read and whatever has arrived after it, so a row is always one contiguous
/// span of bytes, however many blocks it crossed. Bytes are never recoded,
/// except that a CR directly followed by LF is dropped as it arrives, and so
/// is a UTF-8 byte-order mark (BOM: EF BB BF) that starts the input; a UTF-16
/// or UTF-32 one is noted in |refused_bom|.
struct row_reader {
  /// The table's, from start_reader on, kept where it fails too; a reader
  /// never started (no columns) counts the rows it drops but looks for
  /// nothing to warn of in them.
  table_settings settings;
  /// |capacity| bytes, and kInputSlack more past them that are never input.
  char* bytes = nullptr;
  size_t capacity = 0;
  size_t size = 0;  ///< bytes ready to be split
  /// Bytes after |size| kept back until the next ones show what they are:
  /// a CR that may precede an LF, or the first bytes of a BOM.
  size_t kept_back = 0;
  bool bom_decided = false;                      ///< whether the input starts with a BOM is known
  bool ended = false;                            ///< the input has no more bytes
  const byte_order_mark* refused_bom = nullptr;  ///< a UTF-16 or UTF-32 one that starts it

  // The row in progress: where it starts in |bytes| (where the next one
  // does, between rows), and how far the walk over its fields has come.
  size_t row_start = 0;
  field_cursor cursor;
  bool in_row = false;
  /// The bounds of a row's first |field_room| fields, kept as read_row finds
  /// them so that the read row path need not search the row again.
  field_bounds* fields = nullptr;
  int32_t field_room = 0;
  int64_t row_number = 0;  ///< one-based number of the row in progress or last read

  /// How far the row checks have come, and what they found (see
  /// reader_warnings).
  row_checks checks;
};

/// A row that read_row returns: its bytes as the reader holds them (a CR
/// before an LF dropped), its fields joined by the separator and the last
/// field's terminator left out, and the bounds of its first |recorded|
/// fields: those the input did not end before, kRecordedFields at most.
/// The read row path finds any others again.
struct table_row {
  const char* bytes = nullptr;
  size_t size = 0;
  const field_bounds* fields = nullptr;
  int32_t recorded = 0;
};

enum class read_status {
  row,             ///< a whole row is in |row|; it stays valid until input_space
  need_input,      ///< feed more input or end it, then call again
  end_of_table,    ///< no more rows
  field_too_long,  ///< the field of reader.cursor.column holds more than field_window - 1 bytes
};

/// Fields of a row whose bounds the reader keeps for the read row path, at
/// most: a row with more has the rest found again by that path.
constexpr int32_t kRecordedFields = 1024;

/// Prepares |reader| for a table with |settings|, which it keeps, taking
/// the room for the bounds of a row's fields. Returns false when memory for
/// them cannot be had; the settings are kept all the same.
bool start_reader(const table_settings& settings, row_reader* reader);

/// Reads the next row, resuming the one in progress after need_input. Only
/// it can take a row that crossed reads, scanning each field once however
/// many reads it spans, and tell a field that is too long. Where it says
/// end_of_table or field_too_long, every row read is checked (see
/// reader_warnings), the failing row too.
read_status read_row(row_reader* reader, table_row* row);

/// The bytes at hand from the next row on (whole rows, and perhaps the
/// start of one that goes on past them), for others to split into rows,
/// followed by at least kInputSlack readable bytes that are not input;
/// none while read_row is inside a row. pass_rows passes over the first
/// |size| of them, which were |rows| whole rows.
byte_span rows_at_hand(const row_reader& reader);
void pass_rows(row_reader* reader, size_t size, int64_t rows);

/// The one-based line of the input on which the row at row_start begins.
/// Rows that hold newlines span lines, so this may lie past row_number.
int64_t row_start_line(const row_reader& reader);

/// What the rows read so far give cause to warn of, wherever the run
/// stopped (check_rows_so_far in row_checks.h). The reader has its rows
/// checked as it drops them (input_space) and when the table ends
/// (read_row); this has those still at hand checked too.
const row_warnings& reader_warnings(row_reader* reader);

/// What fill_reader came to.
enum class fill_status {
  filled,         ///< new input was taken, or its end
  read_failed,    ///< the read failed; its errno is returned
  out_of_memory,  ///< no room for the next block could be had
};

/// Reads the next block, of at most |read_size| bytes, from |fd| into the
/// reader, or notes the end of the input: the three calls below in one, as
/// the render loop needs them. On read_failed |*error| holds the errno.
fill_status fill_reader(row_reader* reader, int fd, size_t read_size, int* error);

/// Returns room for at least |wanted| bytes of new input, where the caller
/// places them before take_input; |*room| tells how much there is. Drops the
/// rows already returned, once they are checked, which invalidates them.
/// Returns null when memory cannot be had.
char* input_space(row_reader* reader, size_t wanted, size_t* room);

/// Accepts |count| bytes just placed in the space input_space returned.
void take_input(row_reader* reader, size_t count);

/// Notes the end of the input.
void end_input(row_reader* reader);

void free_reader(row_reader* reader);

/// Removes every CR that is directly followed by LF from |bytes|; returns
/// the new length.
size_t drop_cr_before_lf(char* bytes, size_t size);

#endif  // PLYX_TABLE_ROW_READER_H_
