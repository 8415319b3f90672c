#ifndef PLYX_TABLE_ROW_PATHS_H_
#define PLYX_TABLE_ROW_PATHS_H_

// The ways a row becomes its line of mark-up. Every path writes the same
// bytes for the same row: the row's opener (the marked one where the
// control field starts with a '*'), a cell for every field but the control
// field, the closer. They differ in what they may assume, and so in what
// they pay for per row:
//
//   one-step row   A row of a narrow table (kNarrowColumns or fewer, more
//                  than one column) that lies in one step, every field but
//                  the last ended by a separator, all of it shorter than a
//                  field's window: most rows of most tables. Its fields'
//                  ends come from the step's masks alone
//                  (find_one_step_row), and it is written with no bounds
//                  kept and no room counted, where the buffer has room for
//                  the longest such row.
//   narrow row     Any other row at hand of a narrow table, and every row
//                  at hand of a table of one column: its fields are found
//                  first (take_whole_row), so that the room for the whole
//                  row is counted once and the cells are written with no
//                  question asked per field.
//   row by fields  A row at hand of a table of more columns, found and
//                  written field by field, each cell's room counted as it
//                  goes.
//   read row       A row that read_row took: one that crossed reads, was
//                  cut by the input's end, or would not fit the buffer. It
//                  goes field by field too, with the bounds the reader
//                  recorded and through write_bytes, which makes room as it
//                  goes, so it may be of any size.
//
// The first three take the rows at hand (write_rows_at_hand) until one
// they cannot finish, which is left to the reader: they exist for speed,
// and the read row path for everything else. Which of the three serves a
// table follows from its columns alone, and write_rows_at_hand chooses it
// on every call (plan_rows only makes the layout). Every path tells a
// marked row by is_marked_row and a cell's column by is_cell_column. The
// first three copy into room counted before: a field of kInputSlack bytes
// or fewer with one move of a fixed size (copy_with_fixed_move), a piece
// of mark-up likewise (place_piece); the read row goes through write_bytes.

#include <cstddef>
#include <cstdint>

#include "settings/table_settings.h"
#include "table/row_reader.h"
#include "table/table_writer.h"

/// A table of this many columns or fewer, nearly every table, has its rows
/// at hand found whole first and then written, with what is the same for
/// every row decided once for the table.
constexpr int32_t kNarrowColumns = 16;

/// What is the same for every row of a narrow table: which fields are
/// cells, and how much mark-up a row adds to its fields.
struct row_layout {
  int32_t cells[kNarrowColumns] = {};  ///< the columns written as cells, in order
  int32_t cell_count = 0;
  int32_t first_cell = -1;  ///< the column of the first cell, whose opener is the row's
  size_t markup = 0;        ///< bytes of mark-up after the opener: separators, the closer
  /// The most a row can take, each of its cells cell_size - 1 bytes (or
  /// SIZE_MAX where that is more): with that much room, no row is counted.
  size_t row_room = 0;
  /// The most a one-step row can take: its fields lie in one step, so
  /// however large the cells, they hold fewer than kStepSize bytes in all.
  size_t one_step_room = 0;
};

/// What the row paths keep of a table, made once from its settings and the
/// writer's pieces: the settings, and the layout of a narrow table.
struct row_plan {
  table_settings settings;
  row_layout layout;  ///< for a narrow table
};

row_plan plan_rows(const table_settings& settings, const table_writer& writer);

/// Writes the rows that lie whole in the input from |*at| to |end|, nearly
/// every row, moves |*at| past them and returns how many there were. The
/// bytes are those of rows_at_hand, which kInputSlack bytes follow. Stops
/// after a failed write, and at a row that read_row must take: one that
/// goes on past |end|, one with a field too long, and one whose mark-up
/// would not fit even an empty buffer.
int64_t write_rows_at_hand(const row_plan& plan, const char** at, const char* end,
                           table_writer* writer);

/// Writes a row that read_row took, as write_rows_at_hand would; fields
/// the input ended before are empty, and mark-up larger than the buffer
/// goes out piece by piece.
void write_read_row(const row_plan& plan, const table_row& row, table_writer* writer);

#endif  // PLYX_TABLE_ROW_PATHS_H_
