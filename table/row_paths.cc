// The row paths (see row_paths.h): the one rule for a marked row and the
// one for the columns that are cells, the fixed-size moves of the rows at
// hand, and the four ways a row is written with them.

#include "table/row_paths.h"

#include <cstring>

#include "table/field_finder.h"

namespace {

// The one rule for a marked row: its control field, which starts at
// |control_field|, starts with a '*'. A '*' that ends the control field (a
// '*' separator) leaves it empty, and marks nothing.
__attribute__((always_inline)) inline bool is_marked_row(const table_settings& settings,
                                                         const char* control_field) {
  return *control_field == '*' && field_terminator(settings, settings.control_index) != '*';
}

// The one rule for which fields become cells: every one but the control
// field, which only marks its row.
__attribute__((always_inline)) inline bool is_cell_column(const table_settings& settings,
                                                          int32_t column) {
  return column != settings.control_index;
}

// The one copy of a small field, of |size| bytes, kInputSlack at most: one
// move of a fixed size, a few loads and stores, rather than a call that
// must first look at the size. It may read up to kInputSlack - 1 bytes
// past from + size, which the bytes at hand have, and write as many past
// to + size, into the room the output buffer keeps past its capacity.
__attribute__((always_inline)) inline void copy_with_fixed_move(char* to, const char* from,
                                                                size_t size) {
  static_assert(kCopySlack >= kInputSlack, "a field's move may write all it reads");
  if (size <= 16)
    memcpy(to, from, 16);
  else
    memcpy(to, from, kInputSlack);
}

// Copies a field into room counted before, returning where the next byte
// goes. Long fields go to memcpy, which moves them faster.
__attribute__((always_inline)) inline char* place_field(char* out, const char* bytes, size_t size) {
  if (size <= kInputSlack)
    copy_with_fixed_move(out, bytes, size);
  else
    memcpy(out, bytes, size);
  return out + size;
}

// Copies a piece of mark-up into room counted before, returning where the
// next byte goes. Each piece is followed by at least kCopySlack bytes of the
// pieces, so one of that size or less (with the styles of most tables,
// every one) is always one fixed move.
__attribute__((always_inline)) inline char* place_piece(char* out, const byte_span& part) {
  if (part.size <= kCopySlack)
    memcpy(out, part.bytes, kCopySlack);
  else
    memcpy(out, part.bytes, part.size);
  return out + part.size;
}

// Where a row's fields come from. A row at hand is searched, and must be
// whole and fit the buffer, or it is left for read_row; a read row carries
// the bounds read_row recorded, is written whatever its size, and may lack
// the fields the input ended before.
enum class row_source { at_hand, read };
enum class row_status { written, not_whole, no_room };

// The path that takes a table's rows at hand: the one-step row, and the
// narrow row where that fails, for a narrow table of more than one column;
// the narrow row alone for a table of one column; the row by fields for
// any other.
enum class rows_path { one_step, one_column, by_fields };

// The next field of the row of |size| bytes at |row|, as next_field gives
// it: a row at hand is searched; a read one has the bounds that read_row
// recorded, and only the fields past those are searched again.
template <row_source kSource>
__attribute__((always_inline)) inline field_outcome take_field(const table_settings& settings,
                                                               const char* row, size_t size,
                                                               const table_row* read,
                                                               field_cursor* cursor,
                                                               field_bounds* bounds) {
  if constexpr (kSource == row_source::read) {
    if (cursor->column < read->recorded) {
      *bounds = read->fields[cursor->column];
      ++cursor->column;
      cursor->field = cursor->scan = bounds->stop < size ? bounds->stop + 1 : size;
      return field_outcome::found;
    }
  }
  field_outcome outcome =
      next_field(settings, row, size, kSource == row_source::read, cursor, bounds);
  if constexpr (kSource == row_source::read) {
    // read_row lets no field too long through; a row from elsewhere that
    // has one ends with it, as with the input's end.
    if (outcome == field_outcome::too_long) {
      *bounds = {cursor->field, size};
      ++cursor->column;
      cursor->field = cursor->scan = size;
      return field_outcome::cut;
    }
  }
  return outcome;
}

// Finds the control field of the row at |row| and tells whether the row is
// marked, when that field begins before the row's bytes end. The row's
// opener goes out before any of its cells, so the control field is looked
// at first; the fields in front of it are passed by where they end alone.
template <row_source kSource>
__attribute__((always_inline)) inline bool find_control_field(const table_settings& settings,
                                                              const char* row, size_t size,
                                                              const table_row* read,
                                                              field_finder* finder, bool* marked) {
  field_cursor cursor;
  cursor.finder = *finder;
  field_bounds bounds{};
  while (cursor.column < settings.control_index) {
    if (take_field<kSource>(settings, row, size, read, &cursor, &bounds) != field_outcome::found)
      break;
  }
  *finder = cursor.finder;
  if (cursor.column < settings.control_index || cursor.field == size)
    return false;
  *marked = is_marked_row(settings, row + cursor.field);
  return true;
}

// What a row at hand is written with: the writer's pieces and where the
// next byte goes. write_rows_at_hand keeps it in its own frame, where no
// store through a char pointer can change it and no call can see it, so
// the compiler keeps it in registers across the rows instead of reloading
// it around every copy.
struct row_output {
  char* out;               ///< where the next byte goes, in the writer's buffer
  const char* room_limit;  ///< a row at hand has room while |out| is below
  const char* buffer_end;  ///< the end of the writer's buffer, its slack not counted
  byte_span row_opener;
  byte_span marked_row_opener;
  byte_span cell_separator;
  byte_span row_closer;
};

row_output start_row_output(const table_writer& writer) {
  // Room for a field always includes room for the pieces after it; a buffer
  // smaller than those pieces has none for a row at hand, whose opener
  // never fits before its start.
  size_t after_field = writer.cell_separator.size + writer.row_closer.size;
  const char* room_limit =
      writer.bytes + (writer.capacity > after_field ? writer.capacity - after_field : 0);
  return {writer.bytes + writer.size,
          room_limit,
          writer.bytes + writer.capacity,
          writer.row_opener,
          writer.marked_row_opener,
          writer.cell_separator,
          writer.row_closer};
}

// Copies the field of |column| of a row at hand, |size| bytes at |field|,
// as a cell, unless it is the control field, counting its room first. The
// first cell's opener is part of the row's. Returns false, having written
// nothing, when the buffer has no room for it.
__attribute__((always_inline)) inline bool place_cell_with_room(const table_settings& settings,
                                                                int32_t column, const char* field,
                                                                size_t size, bool* first_cell,
                                                                row_output* output) {
  if (!is_cell_column(settings, column))
    return true;
  if (output->room_limit - output->out < static_cast<ptrdiff_t>(size))
    return false;
  if (!*first_cell)
    output->out = place_piece(output->out, output->cell_separator);
  output->out = place_field(output->out, field, size);
  *first_cell = false;
  return true;
}

// The row by fields: writes the row at hand at |*row|, finding its fields'
// ends with |finder| one at a time and counting each cell's room as it
// goes, and moves |*row| past it. A row that it cannot finish (one that
// goes on past |end| or has a field too long, not_whole; one the buffer
// lacks room for, no_room) leaves the output as it found it.
__attribute__((always_inline)) inline row_status write_row_by_fields(const table_settings& settings,
                                                                     const char** row,
                                                                     const char* end,
                                                                     field_finder* finder,
                                                                     row_output* output) {
  const char* const bytes = *row;
  const size_t size = static_cast<size_t>(end - bytes);
  bool marked = false;
  if (settings.control_index >= 0 &&
      !find_control_field<row_source::at_hand>(settings, bytes, size, nullptr, finder, &marked))
    return row_status::not_whole;

  char* const row_out = output->out;
  const byte_span& opener = marked ? output->marked_row_opener : output->row_opener;
  if (output->room_limit - row_out < static_cast<ptrdiff_t>(opener.size))
    return row_status::no_room;
  output->out = place_piece(output->out, opener);

  bool first_cell = true;
  field_cursor cursor;
  cursor.finder = *finder;
  for (;;) {
    const int32_t column = cursor.column;
    field_bounds bounds{};
    if (take_field<row_source::at_hand>(settings, bytes, size, nullptr, &cursor, &bounds) !=
        field_outcome::found) {
      output->out = row_out;
      return row_status::not_whole;
    }
    if (!place_cell_with_room(settings, column, bytes + bounds.start, bounds.stop - bounds.start,
                              &first_cell, output)) {
      output->out = row_out;
      return row_status::no_room;
    }
    if (column == settings.column_count - 1)
      break;
  }
  output->out = place_piece(output->out, output->row_closer);
  *finder = cursor.finder;
  *row = bytes + cursor.field;
  return row_status::written;
}

// Writes a piece of mark-up the read row's way, through write_bytes.
void write_piece(table_writer* writer, const byte_span& piece) {
  write_bytes(writer, piece.bytes, piece.size);
}

row_layout narrow_layout(const table_settings& settings, const table_writer& writer) {
  row_layout layout;
  for (int32_t column = 0; column < settings.column_count; ++column) {
    if (is_cell_column(settings, column))
      layout.cells[layout.cell_count++] = column;
  }
  if (layout.cell_count > 0)
    layout.first_cell = layout.cells[0];
  layout.markup = writer.row_closer.size;
  if (layout.cell_count > 1)
    layout.markup += static_cast<size_t>(layout.cell_count - 1) * writer.cell_separator.size;
  size_t longest_opener = writer.row_opener.size > writer.marked_row_opener.size
                              ? writer.row_opener.size
                              : writer.marked_row_opener.size;
  const uint64_t cells =
      static_cast<uint64_t>(layout.cell_count) * static_cast<uint64_t>(settings.cell_size - 1);
  const uint64_t room = cells + longest_opener + layout.markup;
  layout.row_room = room < SIZE_MAX ? static_cast<size_t>(room) : SIZE_MAX;
  const size_t one_step_room = longest_opener + layout.markup + kStepSize;
  layout.one_step_room = one_step_room < layout.row_room ? one_step_room : layout.row_room;
  return layout;
}

// Copies the field of |column| of a one-step row as a cell, unless it is
// the control field, into room counted before.
__attribute__((always_inline)) inline char* place_one_step_cell(
    const table_settings& settings, const row_layout& layout, int32_t column, const char* field,
    size_t size, const row_output& output, char* out) {
  if (!is_cell_column(settings, column))
    return out;
  if (column != layout.first_cell)
    out = place_piece(out, output.cell_separator);
  // The field is shorter than a step, so it is always one fixed move.
  static_assert(kStepSize <= kInputSlack, "a field of a one-step row is one move");
  copy_with_fixed_move(out, field, size);
  return out + size;
}

// The one-step row (find_one_step_row's), where the buffer has room for the
// longest one: each field is written as its end is taken from the mask,
// with no bounds kept, no room counted and no cell looked up.
__attribute__((always_inline)) inline row_status write_one_step_row(const table_settings& settings,
                                                                    const row_layout& layout,
                                                                    const char** row,
                                                                    one_step_row shape,
                                                                    row_output* output) {
  const char* const bytes = *row;
  const int32_t control = settings.control_index;
  bool marked = false;
  if (control >= 0) {
    // The opener goes out first, so the control field is found first.
    size_t control_start = 0;
    if (control > 0) {
      one_step_row before = shape;
      for (int32_t column = 1; column < control; ++column)
        (void)take_one_step_end(&before);  // the ends before the control field's
      control_start = take_one_step_end(&before) + 1;
    }
    marked = is_marked_row(settings, bytes + control_start);
  }
  char* out = place_piece(output->out, marked ? output->marked_row_opener : output->row_opener);
  const int32_t last = settings.column_count - 1;
  size_t start = 0;
  for (int32_t column = 0; column < last; ++column) {
    const size_t stop = take_one_step_end(&shape);
    out = place_one_step_cell(settings, layout, column, bytes + start, stop - start, *output, out);
    start = stop + 1;
  }
  out =
      place_one_step_cell(settings, layout, last, bytes + start, shape.line - start, *output, out);
  output->out = place_piece(out, output->row_closer);
  *row = bytes + shape.line + 1;
  return row_status::written;
}

// The narrow row, and first the one-step row where kOneStepRows: the
// fields are found first, so that the room for the whole row is known and
// counted once, and the cells are written with no question asked per field.
template <bool kOneStepRows>
__attribute__((always_inline)) inline row_status write_narrow_row(const table_settings& settings,
                                                                  const row_layout& layout,
                                                                  const char** row, const char* end,
                                                                  field_finder* finder,
                                                                  row_output* output) {
  const char* const bytes = *row;
  const size_t room = static_cast<size_t>(output->buffer_end - output->out);
  if constexpr (kOneStepRows) {
    one_step_row shape;
    if (room >= layout.one_step_room && find_one_step_row(settings, bytes, end, finder, &shape))
      return write_one_step_row(settings, layout, row, shape, output);
  }
  field_bounds bounds[kNarrowColumns];
  if (!take_whole_row(settings, bytes, static_cast<size_t>(end - bytes), finder, bounds))
    return row_status::not_whole;
  const int32_t last = settings.column_count - 1;
  bool marked = false;
  if (settings.control_index >= 0)
    marked = is_marked_row(settings, bytes + bounds[settings.control_index].start);
  const byte_span& opener = marked ? output->marked_row_opener : output->row_opener;
  // Most of the time the buffer has room for the longest row there can be,
  // and only near its end are a row's bytes counted.
  if (room < layout.row_room) {
    // The fields' bytes are the row's but for the separators between them
    // and the control field.
    size_t field_bytes = bounds[last].stop - static_cast<size_t>(last);
    if (settings.control_index >= 0) {
      const field_bounds& control = bounds[settings.control_index];
      field_bytes -= control.stop - control.start;
    }
    if (room < opener.size + field_bytes + layout.markup)
      return row_status::no_room;
  }
  // Where the next byte goes is kept here, in a register, until the row is
  // written.
  char* out = place_piece(output->out, opener);
  if (layout.cell_count > 0) {
    const field_bounds& first = bounds[layout.cells[0]];
    out = place_field(out, bytes + first.start, first.stop - first.start);
    for (int32_t cell = 1; cell < layout.cell_count; ++cell) {
      const field_bounds& field = bounds[layout.cells[cell]];
      out = place_piece(out, output->cell_separator);
      out = place_field(out, bytes + field.start, field.stop - field.start);
    }
  }
  output->out = place_piece(out, output->row_closer);
  *row = bytes + bounds[last].stop + 1;
  return row_status::written;
}

// The rows at hand, each written by the path kPath names.
template <rows_path kPath>
int64_t write_rows_by(const table_settings& settings, const row_layout& layout, const char** at,
                      const char* end, table_writer* writer) {
  row_output output = start_row_output(*writer);
  field_finder finder;
  int64_t rows = 0;
  const char* row = *at;
  constexpr bool kOneStep = kPath == rows_path::one_step;
  while (row < end && writer->error == 0) {
    row_status status;
    if constexpr (kPath == rows_path::by_fields)
      status = write_row_by_fields(settings, &row, end, &finder, &output);
    else
      status = write_narrow_row<kOneStep>(settings, layout, &row, end, &finder, &output);
    if (status == row_status::written) {
      ++rows;
      continue;
    }
    writer->size = static_cast<size_t>(output.out - writer->bytes);
    if (status == row_status::not_whole || writer->size == 0)
      break;
    // A failed write ends the loop: the writer keeps the error.
    (void)flush_writer(writer);
    output.out = writer->bytes;
  }
  writer->size = static_cast<size_t>(output.out - writer->bytes);
  *at = row;
  return rows;
}

}  // namespace

row_plan plan_rows(const table_settings& settings, const table_writer& writer) {
  row_plan plan;
  plan.settings = settings;
  if (settings.column_count <= kNarrowColumns)
    plan.layout = narrow_layout(settings, writer);
  return plan;
}

int64_t write_rows_at_hand(const row_plan& plan, const char** at, const char* end,
                           table_writer* writer) {
  // The settings and the layout too are copied into the frame, for the
  // same reason as the output (see row_output); and the path is chosen
  // here, on every call, from the copy, so that each is compiled knowing
  // what chose it (a table of one column, say, whose walk over its fields
  // folds into one look). The choice costs two comparisons a call.
  const table_settings settings = plan.settings;
  const row_layout layout = plan.layout;
  if (settings.column_count > kNarrowColumns)
    return write_rows_by<rows_path::by_fields>(settings, layout, at, end, writer);
  // A row of one field is found by one look at the newlines either way.
  if (settings.column_count == 1)
    return write_rows_by<rows_path::one_column>(settings, layout, at, end, writer);
  return write_rows_by<rows_path::one_step>(settings, layout, at, end, writer);
}

// The read row: written field by field like the row by fields, but from
// the bounds read_row recorded, with the fields the input ended before
// left empty, and through write_bytes, which makes room as it goes, so
// that a row of any size goes out whole.
void write_read_row(const row_plan& plan, const table_row& row, table_writer* writer) {
  const table_settings& settings = plan.settings;
  field_finder finder;
  bool marked = false;
  // Where it says false, the input ended before the control field, and the
  // row is plain.
  if (settings.control_index >= 0)
    (void)find_control_field<row_source::read>(settings, row.bytes, row.size, &row, &finder,
                                               &marked);
  write_piece(writer, marked ? writer->marked_row_opener : writer->row_opener);

  bool first_cell = true;
  field_cursor cursor;
  cursor.finder = finder;
  for (;;) {
    const int32_t column = cursor.column;
    field_bounds bounds{};
    // A field the input ended before is cut, and empty, like one it ended
    // in: each is written as it is.
    (void)take_field<row_source::read>(settings, row.bytes, row.size, &row, &cursor, &bounds);
    if (is_cell_column(settings, column)) {
      if (!first_cell)
        write_piece(writer, writer->cell_separator);
      write_bytes(writer, row.bytes + bounds.start, bounds.stop - bounds.start);
      first_cell = false;
    }
    if (column == settings.column_count - 1)
      break;
  }
  write_piece(writer, writer->row_closer);
}
