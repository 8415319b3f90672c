// The row reader (see row_reader.h): the input buffer and its refills, the
// BOM and CR LF as bytes arrive, and read_row for the rows the row paths
// leave; the row checks are called where rows are dropped and where the
// table ends.

#include "table/row_reader.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/buffer_growth.h"
#include "io/descriptor_io.h"

namespace {

// Passes over a byte-order mark (BOM) at the very start of the input, and
// notes a UTF-16 or UTF-32 one. Until enough bytes have come to tell, those
// that match the start of a BOM are held back, as a pipe may deliver them
// one at a time. Returns false while it holds them all; otherwise |*count|
// bytes from bytes[size] on are left to take.
bool pass_bom(row_reader* reader, size_t* count) {
  size_t have = reader->kept_back + *count;
  bool undecided = false;
  const byte_order_mark* bom = match_byte_order_mark(reader->bytes, have, false, &undecided);
  if (undecided) {
    reader->kept_back = have;
    return false;
  }
  reader->bom_decided = true;
  reader->kept_back = 0;
  *count = have;
  if (bom != nullptr && bom->encoding != nullptr) {
    reader->refused_bom = bom;
  } else if (bom != nullptr) {
    // The BOM is passed over like a row already read; input_space drops it.
    reader->size = reader->row_start = bom->size;
    start_checks_at(&reader->checks, bom->size);
    *count -= bom->size;
  }
  return true;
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

// The rows split so far, as the row checks take them.
split_rows rows_split(const row_reader& reader) {
  return {reader.bytes, reader.row_start, reader.size, rows_before_start(reader)};
}

// The table ended, with the input or at a field too long: the row checks
// look at it once, and where read_row found a field too long, at the row in
// progress, which it left at row_start, too.
void table_ended(row_reader* reader, bool field_too_long) {
  const too_long_field field = {reader->cursor.column, reader->cursor.field};
  check_table_end(reader->settings, rows_split(*reader), field_too_long ? &field : nullptr,
                  &reader->checks);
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

read_status read_row(row_reader* reader, table_row* row) {
  const table_settings& settings = reader->settings;
  if (!reader->in_row) {
    if (reader->row_start == reader->size && reader->ended) {
      table_ended(reader, false);
      return read_status::end_of_table;
    }
    if (reader->row_start == reader->size)
      return read_status::need_input;
    reader->in_row = true;
    reader->cursor = field_cursor();
    ++reader->row_number;
  }
  // The buffer may have moved since the last call: the finder starts anew.
  reader->cursor.finder = field_finder();
  const char* bytes = reader->bytes + reader->row_start;
  const size_t size = reader->size - reader->row_start;
  field_outcome outcome;
  field_bounds bounds{};
  do {
    const int32_t column = reader->cursor.column;
    outcome = next_field(settings, bytes, size, reader->ended, &reader->cursor, &bounds);
    if (outcome == field_outcome::open)
      return read_status::need_input;
    if (outcome == field_outcome::too_long) {
      table_ended(reader, true);
      return read_status::field_too_long;
    }
    if (column < reader->field_room)
      reader->fields[column] = bounds;
  } while (outcome == field_outcome::found && reader->cursor.column < settings.column_count);
  // Fields the input ended before are empty; the read row path fills them
  // in.
  if (outcome == field_outcome::cut)
    check_cut_row(settings, rows_split(*reader), reader->cursor.column, &reader->checks);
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
  reader->settings = settings;
  int32_t room = settings.column_count < kRecordedFields ? settings.column_count : kRecordedFields;
  reader->fields =
      static_cast<field_bounds*>(malloc(sizeof(field_bounds) * static_cast<size_t>(room)));
  if (reader->fields == nullptr)
    return false;
  reader->field_room = room;
  return true;
}

int64_t row_start_line(const row_reader& reader) {
  return line_at(reader.checks, reader.bytes, reader.row_start);
}

const row_warnings& reader_warnings(row_reader* reader) {
  return check_rows_so_far(reader->settings, rows_split(*reader), &reader->checks);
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
    check_rows(reader->settings, rows_split(*reader), &reader->checks);
    drop_checked(&reader->checks, reader->row_start);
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
  // Only the first blocks, up to the fourth byte of the input (a UTF-32
  // BOM has four), pay for this.
  if (!reader->bom_decided && !pass_bom(reader, &count)) {
    clear_slack(reader);
    return;
  }
  // A CR held back from the last block is dropped here if an LF follows it;
  // |fresh_size| is what is left of the new bytes and the one held back.
  char* fresh = reader->bytes + reader->size;
  size_t fresh_size = drop_cr_before_lf(fresh, count + reader->kept_back);
  check_new_bytes(reader->settings, &reader->checks, fresh, fresh_size);
  reader->kept_back = fresh_size > 0 && fresh[fresh_size - 1] == '\r' ? 1 : 0;
  reader->size += fresh_size - reader->kept_back;
  clear_slack(reader);
}

void end_input(row_reader* reader) {
  // What is kept back is data after all: a CR at the very end, or the first
  // bytes of a BOM that the input ended inside, unless they are a whole
  // UTF-16 one (FF FE) that could have been the start of a UTF-32 one.
  if (!reader->bom_decided && reader->kept_back > 0) {
    bool undecided = false;
    const byte_order_mark* bom =
        match_byte_order_mark(reader->bytes, reader->kept_back, true, &undecided);
    if (bom != nullptr && bom->encoding != nullptr)
      reader->refused_bom = bom;
  }
  reader->bom_decided = true;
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
