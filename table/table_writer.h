#ifndef PLYX_TABLE_TABLE_WRITER_H_
#define PLYX_TABLE_TABLE_WRITER_H_

// The output side of a table: a buffer that goes out to a descriptor in
// large chunks, the pieces of mark-up that go between a row's fields,
// built once from the settings, and the table's opening line, by which a
// file that plyx wrote is known. How a row is written with them is
// row_paths.h's.

#include <cstddef>

#include "settings/table_settings.h"
#include "table/byte_span.h"

/// Bytes the output buffer keeps past its capacity, and the pieces past
/// their end, for the fixed-size moves of the row paths: a piece of mark-up
/// (with the styles of most tables) is one move of this size.
constexpr size_t kCopySlack = 64;

/// Collects the mark-up in a buffer and writes it to a descriptor in large
/// chunks. The first failed write is kept in |error|; later output is
/// dropped, so the caller may check once per row.
struct table_writer {
  int fd = -1;
  char* bytes = nullptr;  ///< |capacity| bytes, and kCopySlack more
  size_t size = 0;
  size_t capacity = 0;
  int error = 0;  ///< errno of the first failed write, 0 while all went well

  // The mark-up between one row's fields, built once from the settings so
  // that a row costs one copy per field and one per piece. The opener of a
  // row takes in the first cell's opener and the closer the last cell's
  // closer, when the row has cells at all.
  char* piece_bytes = nullptr;  ///< the four pieces, and kCopySlack zeros after them
  byte_span row_opener;         ///< "[[row]]" and the first cell's opener
  byte_span marked_row_opener;  ///< the same with the row style
  byte_span cell_separator;     ///< one cell's closer and the next one's opener
  byte_span row_closer;         ///< the last cell's closer and "[[/row]]\n"
};

/// Prepares |writer| to write to |fd| through a buffer of |capacity| bytes.
/// Returns false when memory cannot be had.
bool start_writer(const table_settings& settings, int fd, size_t capacity, table_writer* writer);

/// Appends |size| bytes to the buffer, flushing it first where they do not
/// fit; what would not fit even an empty buffer goes out directly.
void write_bytes(table_writer* writer, const char* bytes, size_t size);

/// Writes out what the buffer holds. Returns false once any write failed.
bool flush_writer(table_writer* writer);

/// The line every table opens with, the newline included. It does not
/// depend on the settings, so a file that starts with it is a table that
/// plyx wrote, whatever its styles.
inline constexpr char kTableOpener[] = "[[table style=\"border-collapse:collapse\"]]\n";
inline constexpr size_t kTableOpenerSize = sizeof kTableOpener - 1;

/// How a file's first bytes compare with a table's opening line, which
/// counts after a UTF-8 byte-order mark and with CR LF for its newline, as
/// an editor may save it.
enum class table_start {
  other,      ///< bytes that no table starts with
  cut_short,  ///< the first bytes of the opening line and no more: a run cut short
  opening     ///< the whole opening line
};

/// Compares the |size| bytes at |bytes|, a file's first, with the opening
/// line. Bytes that a longer read could make a whole opening line count as
/// cut_short, so a caller reads at least kTableOpenerSize + 4 bytes where
/// the file has them.
table_start match_table_start(const char* bytes, size_t size);

void write_table_opener(table_writer* writer);
void write_table_closer(table_writer* writer);

void free_writer(table_writer* writer);

#endif  // PLYX_TABLE_TABLE_WRITER_H_
