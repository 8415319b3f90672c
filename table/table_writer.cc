#include "table/table_writer.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "io/descriptor_io.h"

namespace {

const char kTableOpener[] = "[[table style=\"border-collapse:collapse\"]]\n";
const char kTableCloser[] = "[[/table]]\n";

// Bytes the output buffer keeps past its capacity, and the pieces past
// their end, for the fixed-size moves of copy_bytes and put_piece: a piece
// of mark-up (with the styles of most tables) is one move of this size.
const size_t kCopySlack = 64;

// Joins |parts| at |*out| into one piece and moves |*out| past it; with
// |*out| null it only counts the piece's bytes.
byte_span build_piece(char** out, size_t* total, std::initializer_list<const char*> parts) {
  byte_span built{*out, 0};
  for (const char* part : parts) {
    size_t size = strlen(part);
    if (*out != nullptr) {
      memcpy(*out, part, size);
      *out += size;
    }
    built.size += size;
  }
  *total += built.size;
  return built;
}

// Builds the four pieces of |pieces| at |out|, or with |out| null counts the
// bytes they take; returns that count.
size_t build_pieces(const table_settings& settings, char* out, table_writer* pieces) {
  // With a control column as its only column, a row has no cell.
  bool has_cells = settings.column_count > (settings.control_index >= 0 ? 1 : 0);
  const char* cell_opener = has_cells ? "[[cell style=\"" : "";
  const char* cell_style_text = has_cells ? settings.cell_style : "";
  const char* cell_opener_end = has_cells ? "\"]]" : "";
  size_t total = 0;
  pieces->row_opener =
      build_piece(&out, &total, {"[[row]]", cell_opener, cell_style_text, cell_opener_end});
  pieces->marked_row_opener = build_piece(&out, &total,
                                          {"[[row style=\"", settings.row_style, "\"]]",
                                           cell_opener, cell_style_text, cell_opener_end});
  pieces->cell_separator =
      build_piece(&out, &total, {"[[/cell]][[cell style=\"", settings.cell_style, "\"]]"});
  pieces->row_closer = build_piece(&out, &total, {has_cells ? "[[/cell]]" : "", "[[/row]]\n"});
  return total;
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

// Copies a field of |size| bytes from the block with moves of a fixed size,
// each a few loads and stores, rather than a call that must first look at
// the size. It may read up to kInputSlack - 1 bytes past from + size, which
// the block has, and write as many past to + size, into the room the output
// buffer keeps past its capacity. Long fields go to memcpy, which moves them
// faster.
__attribute__((always_inline)) inline void copy_field(char* to, const char* from, size_t size) {
  static_assert(kCopySlack >= kInputSlack, "a field's move may write all it reads");
  if (size <= 16)
    memcpy(to, from, 16);
  else if (size <= kInputSlack)
    memcpy(to, from, kInputSlack);
  else
    memcpy(to, from, size);
}

// Copies a field into room checked before, returning where the next byte
// goes (see copy_field).
__attribute__((always_inline)) inline char* place_field(char* out, const char* bytes, size_t size) {
  copy_field(out, bytes, size);
  return out + size;
}

// Copies a piece of mark-up into room checked before, returning where the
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

// A row in the input block must be whole and fit the buffer, or it is left
// for read_row; a checked row is written whatever its size, and may lack the
// fields the input ended before. Chosen at compile time, so that the rows in
// the block, nearly all of them, pay for no checks but their own.
enum class row_source { block, checked };
enum class row_status { written, not_whole, no_room };

// The next field of the row of |size| bytes at |row|, as next_field gives
// it: a row from the block is searched; a checked one has the bounds that
// read_row recorded, and only the fields past those are searched again.
template <row_source kSource>
__attribute__((always_inline)) inline field_step take_field(const table_settings& settings,
                                                            const char* row, size_t size,
                                                            const table_row* checked,
                                                            field_cursor* cursor,
                                                            field_bounds* bounds) {
  if constexpr (kSource == row_source::checked) {
    if (cursor->column < checked->recorded) {
      *bounds = checked->fields[cursor->column];
      ++cursor->column;
      cursor->field = cursor->scan = bounds->stop < size ? bounds->stop + 1 : size;
      return field_step::found;
    }
  }
  field_step step = next_field(settings, row, size, kSource == row_source::checked, cursor, bounds);
  if constexpr (kSource == row_source::checked) {
    // read_row lets no field too long through; a row from elsewhere that
    // has one ends with it, as with the input's end.
    if (step == field_step::too_long) {
      *bounds = {cursor->field, size};
      ++cursor->column;
      cursor->field = cursor->scan = size;
      return field_step::cut;
    }
  }
  return step;
}

// Tells whether the row at |row| is marked, when its control field begins
// before the row's bytes end. The row's opener goes out before any of its
// cells, so the control field is looked at first; the fields in front of
// it are skipped by where they end alone.
template <row_source kSource>
__attribute__((always_inline)) inline bool find_mark(const table_settings& settings,
                                                     const char* row, size_t size,
                                                     const table_row* checked, field_finder* finder,
                                                     bool* marked) {
  field_cursor cursor;
  cursor.finder = *finder;
  field_bounds bounds{};
  while (cursor.column < settings.control_index) {
    if (take_field<kSource>(settings, row, size, checked, &cursor, &bounds) != field_step::found)
      break;
  }
  *finder = cursor.finder;
  if (cursor.column < settings.control_index || cursor.field == size)
    return false;
  // A '*' that ends the control field leaves it empty.
  *marked = row[cursor.field] == '*' && field_terminator(settings, settings.control_index) != '*';
  return true;
}

// What a row is written with: the writer's pieces and where the next byte
// goes. write_whole_rows keeps it in its own frame, where no store through
// a char pointer can change it and no call can see it, so the compiler keeps
// it in registers across the rows instead of reloading it around every copy.
struct row_output {
  char* out;               ///< where the next byte goes, in the writer's buffer
  const char* room_limit;  ///< a row from the block has room while |out| is below
  const char* buffer_end;  ///< the end of the writer's buffer, its slack not counted
  byte_span row_opener;
  byte_span marked_row_opener;
  byte_span cell_separator;
  byte_span row_closer;
};

row_output start_row_output(const table_writer& writer) {
  // Room for a field always includes room for the pieces after it; a buffer
  // smaller than those pieces has none for a row from the block, whose
  // opener never fits before its start.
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

// Copies a field to |output|, where a row from the block has room checked
// before; a checked row goes through write_bytes, which makes room as it
// goes.
template <row_source kSource>
__attribute__((always_inline)) inline void put_field(table_writer* writer, row_output* output,
                                                     const char* bytes, size_t size) {
  if constexpr (kSource == row_source::block) {
    output->out = place_field(output->out, bytes, size);
  } else {
    writer->size = static_cast<size_t>(output->out - writer->bytes);
    write_bytes(writer, bytes, size);
    output->out = writer->bytes + writer->size;
  }
}

// Copies a piece of mark-up as put_field does.
template <row_source kSource>
__attribute__((always_inline)) inline void put_piece(table_writer* writer, row_output* output,
                                                     const byte_span& part) {
  if constexpr (kSource == row_source::block) {
    output->out = place_piece(output->out, part);
  } else {
    put_field<kSource>(writer, output, part.bytes, part.size);
  }
}

// Writes the field of |column|, |size| bytes at |field|, as a cell, unless
// it is the control field. The first cell's opener is part of the row's.
// Returns false, having written nothing, when a row from the block has no
// room for it.
template <row_source kSource>
__attribute__((always_inline)) inline bool put_cell(const table_settings& settings, int32_t column,
                                                    const char* field, size_t size,
                                                    bool* first_cell, table_writer* writer,
                                                    row_output* output) {
  if (column == settings.control_index)
    return true;
  if constexpr (kSource == row_source::block) {
    if (output->room_limit - output->out < static_cast<ptrdiff_t>(size))
      return false;
  }
  if (!*first_cell)
    put_piece<kSource>(writer, output, output->cell_separator);
  put_field<kSource>(writer, output, field, size);
  *first_cell = false;
  return true;
}

// The one way from a row to its mark-up: writes the row at |*row| (its
// opener, a cell for every field but the control field, the closer) and
// moves |*row| past it, finding its fields' ends with |finder|, or taking
// those of |checked|. A row from the block that it cannot finish
// (not_whole, no_room) leaves the output as it found it.
template <row_source kSource>
__attribute__((always_inline)) inline row_status write_row_at(
    const table_settings& settings, const char** row, const char* end, const table_row* checked,
    field_finder* finder, table_writer* writer, row_output* output) {
  constexpr bool kFromBlock = kSource == row_source::block;
  const char* const bytes = *row;
  const size_t size = static_cast<size_t>(end - bytes);
  bool marked = false;
  if (settings.control_index >= 0) {
    bool control_field_begins = find_mark<kSource>(settings, bytes, size, checked, finder, &marked);
    if constexpr (kFromBlock) {
      if (!control_field_begins)
        return row_status::not_whole;
    }
    // A checked row whose control field the input never reached is plain.
  }

  char* const row_out = output->out;
  const byte_span& opener = marked ? output->marked_row_opener : output->row_opener;
  if constexpr (kFromBlock) {
    if (output->room_limit - row_out < static_cast<ptrdiff_t>(opener.size))
      return row_status::no_room;
  }
  put_piece<kSource>(writer, output, opener);

  bool first_cell = true;
  field_cursor cursor;
  cursor.finder = *finder;
  for (;;) {
    const int32_t column = cursor.column;
    field_bounds bounds{};
    field_step step = take_field<kSource>(settings, bytes, size, checked, &cursor, &bounds);
    if constexpr (kFromBlock) {
      // One that goes on past the block, or is too long, is read_row's.
      if (step != field_step::found) {
        output->out = row_out;
        return row_status::not_whole;
      }
    }
    if (!put_cell<kSource>(settings, column, bytes + bounds.start, bounds.stop - bounds.start,
                           &first_cell, writer, output)) {
      output->out = row_out;
      return row_status::no_room;
    }
    if (column == settings.column_count - 1)
      break;
  }
  put_piece<kSource>(writer, output, output->row_closer);
  *finder = cursor.finder;
  *row = bytes + cursor.field;
  return row_status::written;
}

// A table of this many columns or fewer, nearly every table, has its rows
// from the block taken whole first and then written, with what is the
// same for every row decided once for the table: which fields are cells,
// and how much mark-up a row adds to its fields.
constexpr int32_t kNarrowColumns = 16;

struct row_layout {
  int32_t cells[kNarrowColumns] = {};  ///< the columns written as cells, in order
  int32_t cell_count = 0;
  int32_t first_cell = -1;  ///< the column of the first cell, whose opener is the row's
  size_t markup = 0;        ///< bytes of mark-up after the opener: separators, the closer
  /// The most a row can take, each of its cells cell_size - 1 bytes (or
  /// SIZE_MAX where that is more): with that much room, no row is counted.
  size_t row_room = 0;
  /// The most a short row can take: its fields lie in one step, so however
  /// large the cells, they hold fewer than kStepSize bytes in all.
  size_t short_row_room = 0;
};

row_layout narrow_layout(const table_settings& settings, const table_writer& writer) {
  row_layout layout;
  for (int32_t column = 0; column < settings.column_count; ++column) {
    if (column != settings.control_index)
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
  const size_t short_room = longest_opener + layout.markup + kStepSize;
  layout.short_row_room = short_room < layout.row_room ? short_room : layout.row_room;
  return layout;
}

// Copies the field of |column| of a short row as a cell, unless it is the
// control field, into room checked before.
__attribute__((always_inline)) inline char* place_short_cell(const table_settings& settings,
                                                             const row_layout& layout,
                                                             int32_t column, const char* field,
                                                             size_t size, const row_output& output,
                                                             char* out) {
  if (column == settings.control_index)
    return out;
  if (column != layout.first_cell)
    out = place_piece(out, output.cell_separator);
  // The field is shorter than a step, so one move of the slack's size
  // copies it, as copy_field would.
  static_assert(kStepSize <= kInputSlack, "a short field is one move");
  if (size <= 16)
    memcpy(out, field, 16);
  else
    memcpy(out, field, kInputSlack);
  return out + size;
}

// write_narrow_row for a short row (find_short_row's) where the buffer has
// room for the longest short row: each field is written as its end is taken from
// the mask, with no bounds kept, no room counted and no cell looked up.
__attribute__((always_inline)) inline row_status write_short_row(const table_settings& settings,
                                                                 const row_layout& layout,
                                                                 const char** row, short_row shape,
                                                                 row_output* output) {
  const char* const bytes = *row;
  const int32_t control = settings.control_index;
  bool marked = false;
  if (control >= 0) {
    // The opener goes out first, so the control field is found first.
    size_t control_start = 0;
    if (control > 0) {
      short_row before = shape;
      for (int32_t column = 1; column < control; ++column)
        take_short_end(&before);
      control_start = take_short_end(&before) + 1;
    }
    // A '*' that ends the control field leaves it empty.
    marked = bytes[control_start] == '*' && field_terminator(settings, control) != '*';
  }
  char* out = place_piece(output->out, marked ? output->marked_row_opener : output->row_opener);
  const int32_t last = settings.column_count - 1;
  size_t start = 0;
  for (int32_t column = 0; column < last; ++column) {
    const size_t stop = take_short_end(&shape);
    out = place_short_cell(settings, layout, column, bytes + start, stop - start, *output, out);
    start = stop + 1;
  }
  out = place_short_cell(settings, layout, last, bytes + start, shape.line - start, *output, out);
  output->out = place_piece(out, output->row_closer);
  *row = bytes + shape.line + 1;
  return row_status::written;
}

// write_row_at for a row from the block of a narrow table: the fields are
// found first, so that the room for the whole row is known and checked
// once, and the cells are written with no question asked per field.
template <bool kShortRows>
__attribute__((always_inline)) inline row_status write_narrow_row(const table_settings& settings,
                                                                  const row_layout& layout,
                                                                  const char** row, const char* end,
                                                                  field_finder* finder,
                                                                  row_output* output) {
  const char* const bytes = *row;
  const size_t room = static_cast<size_t>(output->buffer_end - output->out);
  if constexpr (kShortRows) {
    // Most rows are short ones, taken from the masks alone.
    short_row shape;
    if (room >= layout.short_row_room && find_short_row(settings, bytes, end, finder, &shape))
      return write_short_row(settings, layout, row, shape, output);
  }
  field_bounds bounds[kNarrowColumns];
  if (!take_whole_row(settings, bytes, static_cast<size_t>(end - bytes), finder, bounds))
    return row_status::not_whole;
  const int32_t last = settings.column_count - 1;
  bool marked = false;
  if (settings.control_index >= 0) {
    // A '*' that ends the control field leaves it empty.
    marked = bytes[bounds[settings.control_index].start] == '*' &&
             field_terminator(settings, settings.control_index) != '*';
  }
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

// write_whole_rows, with the rows of a narrow table written by
// write_narrow_row (trying short rows first where kShortRows), of any
// other by write_row_at.
template <bool kNarrow, bool kShortRows>
int64_t write_rows_in(const table_settings& settings, const row_layout& layout, const char** at,
                      const char* end, table_writer* writer) {
  row_output output = start_row_output(*writer);
  field_finder finder;
  int64_t rows = 0;
  const char* row = *at;
  while (row < end && writer->error == 0) {
    row_status status;
    if constexpr (kNarrow)
      status = write_narrow_row<kShortRows>(settings, layout, &row, end, &finder, &output);
    else
      status =
          write_row_at<row_source::block>(settings, &row, end, nullptr, &finder, writer, &output);
    if (status == row_status::written) {
      ++rows;
      continue;
    }
    writer->size = static_cast<size_t>(output.out - writer->bytes);
    if (status == row_status::not_whole || writer->size == 0)
      break;
    flush_writer(writer);
    output.out = writer->bytes;
  }
  writer->size = static_cast<size_t>(output.out - writer->bytes);
  *at = row;
  return rows;
}

}  // namespace

bool start_writer(const table_settings& settings, int fd, size_t capacity, table_writer* writer) {
  writer->fd = fd;
  writer->capacity = capacity;
  writer->bytes = static_cast<char*>(malloc(capacity + kCopySlack));
  // Zeros after the pieces may be read by the copies.
  writer->pieces =
      static_cast<char*>(calloc(build_pieces(settings, nullptr, writer) + kCopySlack, 1));
  if (writer->bytes == nullptr || writer->pieces == nullptr)
    return false;
  build_pieces(settings, writer->pieces, writer);
  return true;
}

bool flush_writer(table_writer* writer) {
  if (writer->error == 0)
    write_all(writer->fd, writer->bytes, writer->size, &writer->error);
  writer->size = 0;
  return writer->error == 0;
}

void write_table_opener(table_writer* writer) {
  write_bytes(writer, kTableOpener, sizeof kTableOpener - 1);
}

void write_table_closer(table_writer* writer) {
  write_bytes(writer, kTableCloser, sizeof kTableCloser - 1);
}

int64_t write_whole_rows(const table_settings& settings, const char** at, const char* end,
                         table_writer* writer) {
  // The settings too are copied into the frame, for the same reason as the
  // output (see row_output).
  const table_settings local_settings = settings;
  if (local_settings.column_count <= kNarrowColumns) {
    const row_layout layout = narrow_layout(local_settings, *writer);
    // A row of one field is found by one look at the newlines either way.
    if (local_settings.column_count == 1)
      return write_rows_in<true, false>(local_settings, layout, at, end, writer);
    return write_rows_in<true, true>(local_settings, layout, at, end, writer);
  }
  return write_rows_in<false, false>(local_settings, row_layout(), at, end, writer);
}

void write_row(const table_settings& settings, const table_row& row, table_writer* writer) {
  const char* start = row.bytes;
  field_finder finder;
  row_output output = start_row_output(*writer);
  write_row_at<row_source::checked>(settings, &start, row.bytes + row.size, &row, &finder, writer,
                                    &output);
  writer->size = static_cast<size_t>(output.out - writer->bytes);
}

void free_writer(table_writer* writer) {
  free(writer->bytes);
  free(writer->pieces);
  *writer = table_writer();
}
