#include "table/row_reader.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/buffer_growth.h"
#include "io/descriptor_io.h"

namespace {

// Where one mark starts another, the longer comes first: FF FE 00 00 is
// UTF-32LE, not UTF-16LE text that begins with a zero character.
const byte_order_mark kMarks[] = {
    {"\xEF\xBB\xBF", 3, nullptr, nullptr},         {"\xFF\xFE\x00\x00", 4, "UTF-32LE", "UTF-32"},
    {"\x00\x00\xFE\xFF", 4, "UTF-32BE", "UTF-32"}, {"\xFF\xFE", 2, "UTF-16LE", "UTF-16"},
    {"\xFE\xFF", 2, "UTF-16BE", "UTF-16"},
};

// The mark that the first |size| bytes of the input start with, or null.
// Sets |*undecided| where they are the start of a mark that more bytes could
// complete, which an input that has |ended| cannot.
const byte_order_mark* match_start_mark(const char* bytes, size_t size, bool ended,
                                        bool* undecided) {
  *undecided = false;
  for (const byte_order_mark& mark : kMarks) {
    if (memcmp(bytes, mark.bytes, size < mark.size ? size : mark.size) != 0)
      continue;
    if (size >= mark.size)
      return &mark;
    if (!ended) {
      *undecided = true;
      return nullptr;
    }
  }
  return nullptr;
}

// Passes over a byte-order mark (BOM) at the very start of the input, and
// notes a UTF-16 or UTF-32 one. Until enough bytes have come to tell, those
// that match the start of a mark are held back, as a pipe may deliver them
// one at a time. Returns false while it holds them all; otherwise |*count|
// bytes from bytes[size] on are left to take.
bool pass_bom(row_reader* reader, size_t* count) {
  size_t have = reader->kept_back + *count;
  bool undecided = false;
  const byte_order_mark* mark = match_start_mark(reader->bytes, have, false, &undecided);
  if (undecided) {
    reader->kept_back = have;
    return false;
  }
  reader->start_checked = true;
  reader->kept_back = 0;
  *count = have;
  if (mark != nullptr && mark->encoding != nullptr) {
    reader->refused_mark = mark;
  } else if (mark != nullptr) {
    // The BOM is passed over like a row already read; input_space drops it.
    reader->size = reader->row_start = reader->checked = mark->size;
    *count -= mark->size;
  }
  return true;
}

// Lines are counted in bulk as rows are checked, not in the row loops. A
// block's count fits a byte, which lets the compiler compare and add many
// bytes at once; 240 is the largest count a byte holds that is a multiple
// of 16, the width of an SSE2 vector (wider ones take the rest in
// narrower steps).
int64_t count_newlines(const char* bytes, size_t size) {
  int64_t count = 0;
  while (size > 0) {
    size_t block = size < 240 ? size : 240;
    unsigned char in_block = 0;
    for (size_t i = 0; i < block; ++i)
      in_block = static_cast<unsigned char>(in_block + (bytes[i] == '\n'));
    count += in_block;
    bytes += block;
    size -= block;
  }
  return count;
}

// The kInputSlack bytes after the input are zeros, not whatever the buffer
// held: the copies that run past a row read them, and bytes read must have
// been written.
void clear_slack(row_reader* reader) {
  memset(reader->bytes + reader->size + reader->kept_back, 0, kInputSlack);
}

// The rows read before row_start. One in progress is not among them.
int64_t rows_before_start(const row_reader& reader) {
  return reader.row_number - (reader.in_row ? 1 : 0);
}

// Walks the rows from |from| to |to|, which the reader or the writer has
// already split, and notes in reader.marks each with a line break inside a
// field other than the last.
void note_broken_rows(const table_settings& settings, row_reader* reader, size_t from, size_t to) {
  const char* row = reader->bytes + from;
  const char* end = reader->bytes + to;
  field_finder finder;
  for (int64_t row_number = reader->rows_checked + 1; row < end; ++row_number) {
    size_t row_size = 0;
    if (broken_row(settings, row, static_cast<size_t>(end - row), &finder, &row_size) &&
        reader->marks.broken_rows++ == 0) {
      // The rows before the first such row each end at their one newline.
      reader->marks.broken_row = row_number;
      reader->marks.broken_line = reader->lines_checked + (row_number - reader->rows_checked);
    }
    row += row_size;
  }
}

// check_rows, and with no settings the count alone, for input_space.
void count_rows(const table_settings* settings, row_reader* reader) {
  const size_t from = reader->checked;
  const size_t to = reader->row_start;
  if (to <= from)
    return;
  const int64_t lines = count_newlines(reader->bytes + from, to - from);
  const int64_t rows = rows_before_start(*reader) - reader->rows_checked;
  // Each row ends at one newline, but for a last one that ended with the
  // input; any more are inside fields. A separator that is a newline ends
  // fields with newlines, so none can be inside one.
  const int64_t row_ends = rows - (reader->ended_inside_row && to == reader->size ? 1 : 0);
  if (settings != nullptr && lines != row_ends && settings->separator != '\n')
    note_broken_rows(*settings, reader, from, to);
  reader->checked = to;
  reader->rows_checked += rows;
  reader->lines_checked += lines;
}

}  // namespace

size_t drop_cr_before_lf(char* bytes, size_t size) {
  char* end = bytes + size;
  char* cr = static_cast<char*>(memchr(bytes, '\r', size));
  if (cr == nullptr)
    return size;
  // Move each run that starts at a CR down over the dropped ones, leaving
  // the CR out when an LF follows it.
  char* out = cr;
  while (cr < end) {
    char* next = static_cast<char*>(memchr(cr + 1, '\r', static_cast<size_t>(end - cr - 1)));
    char* stop = next != nullptr ? next : end;
    char* from = (cr + 1 < end && cr[1] == '\n') ? cr + 1 : cr;
    size_t run = static_cast<size_t>(stop - from);
    memmove(out, from, run);
    out += run;
    cr = stop;
  }
  return static_cast<size_t>(out - bytes);
}

read_status read_row(const table_settings& settings, row_reader* reader, table_row* row) {
  if (!reader->in_row) {
    if (reader->row_start == reader->size)
      return reader->ended ? read_status::end_of_table : read_status::need_input;
    reader->in_row = true;
    reader->cursor = field_cursor();
    ++reader->row_number;
  }
  // The buffer may have moved since the last call: the finder starts anew.
  reader->cursor.finder = field_finder();
  const char* bytes = reader->bytes + reader->row_start;
  const size_t size = reader->size - reader->row_start;
  field_step step;
  field_bounds bounds{};
  do {
    const int32_t column = reader->cursor.column;
    step = next_field(settings, bytes, size, reader->ended, &reader->cursor, &bounds);
    if (step == field_step::open)
      return read_status::need_input;
    if (step == field_step::too_long)
      return read_status::field_too_long;
    if (column < reader->field_room)
      reader->fields[column] = bounds;
  } while (step == field_step::found && reader->cursor.column < settings.column_count);
  if (step == field_step::cut) {
    reader->ended_inside_row = true;
    // Fields the input ended before are empty; the writer fills them in.
    if (cut_short(settings, step, reader->cursor)) {
      reader->marks.short_row = reader->row_number;
      reader->marks.short_line = row_start_line(*reader);
      reader->marks.short_fields = reader->cursor.column;
    }
  }
  row->bytes = bytes;
  row->size = bounds.stop;
  row->fields = reader->fields;
  row->recorded =
      reader->cursor.column < reader->field_room ? reader->cursor.column : reader->field_room;
  reader->row_start += reader->cursor.field;
  reader->in_row = false;
  return read_status::row;
}

bool start_reader(const table_settings& settings, row_reader* reader) {
  int32_t room = settings.column_count < kRecordedFields ? settings.column_count : kRecordedFields;
  reader->fields =
      static_cast<field_bounds*>(malloc(sizeof(field_bounds) * static_cast<size_t>(room)));
  if (reader->fields == nullptr)
    return false;
  reader->field_room = room;
  return true;
}

int64_t row_start_line(const row_reader& reader) {
  return reader.lines_checked +
         count_newlines(reader.bytes + reader.checked, reader.row_start - reader.checked) + 1;
}

void check_rows(const table_settings& settings, row_reader* reader) {
  count_rows(&settings, reader);
}

byte_span rows_at_hand(const row_reader& reader) {
  if (reader.in_row)
    return {};
  return {reader.bytes + reader.row_start, reader.size - reader.row_start};
}

void pass_rows(row_reader* reader, size_t size, int64_t rows) {
  // Nothing passed over leaves a row in progress as it is.
  if (size == 0)
    return;
  reader->row_start += size;
  reader->row_number += rows;
}

char* input_space(row_reader* reader, size_t wanted, size_t* room) {
  if (reader->row_start > 0) {
    count_rows(nullptr, reader);
    reader->checked = 0;
    size_t keep = reader->size + reader->kept_back - reader->row_start;
    memmove(reader->bytes, reader->bytes + reader->row_start, keep);
    reader->size -= reader->row_start;
    reader->row_start = 0;
  }
  size_t used = reader->size + reader->kept_back;
  if (!grow_buffer(&reader->bytes, &reader->capacity, used, wanted, kInputSlack))
    return nullptr;
  *room = reader->capacity - used;
  return reader->bytes + used;
}

void take_input(row_reader* reader, size_t count) {
  // Only the first blocks, up to the third byte of the input, pay for this.
  if (!reader->start_checked && !pass_bom(reader, &count)) {
    clear_slack(reader);
    return;
  }
  // A CR held back from the last block is dropped here if an LF follows it.
  char* fresh = reader->bytes + reader->size;
  size_t kept = drop_cr_before_lf(fresh, count + reader->kept_back);
  reader->kept_back = kept > 0 && fresh[kept - 1] == '\r' ? 1 : 0;
  reader->size += kept - reader->kept_back;
  clear_slack(reader);
}

void end_input(row_reader* reader) {
  // What is kept back is data after all: a CR at the very end, or the first
  // bytes of a BOM that the input ended inside, unless they are a whole
  // UTF-16 one (FF FE) that could have been the start of a UTF-32 one.
  if (!reader->start_checked && reader->kept_back > 0) {
    bool undecided = false;
    const byte_order_mark* mark =
        match_start_mark(reader->bytes, reader->kept_back, true, &undecided);
    if (mark != nullptr && mark->encoding != nullptr)
      reader->refused_mark = mark;
  }
  reader->start_checked = true;
  reader->size += reader->kept_back;
  reader->kept_back = 0;
  reader->ended = true;
  if (reader->bytes != nullptr)
    clear_slack(reader);
}

fill_status fill_reader(row_reader* reader, int fd, size_t read_size, int* error) {
  size_t room = 0;
  char* space = input_space(reader, read_size, &room);
  if (space == nullptr)
    return fill_status::out_of_memory;
  // The room may be far larger than a block, once a long row has grown the
  // buffer: a read still asks for one block, so that the size the caller
  // chose is the size of every read.
  ssize_t got = read_some(fd, space, room < read_size ? room : read_size);
  if (got < 0) {
    *error = errno;
    return fill_status::read_failed;
  }
  if (got == 0)
    end_input(reader);
  else
    take_input(reader, static_cast<size_t>(got));
  return fill_status::filled;
}

void free_reader(row_reader* reader) {
  free(reader->bytes);
  free(reader->fields);
  *reader = row_reader();
}
