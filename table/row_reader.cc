#include "table/row_reader.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/descriptor_io.h"

namespace {

const char kBom[] = "\xEF\xBB\xBF";
const size_t kBomSize = sizeof kBom - 1;

// Passes over a byte-order mark (BOM) at the very start of the input.
// Until enough bytes have come to tell, those that match the start of the BOM
// are held back, as a pipe may deliver them one at a time. Returns false
// while it holds them all; otherwise |*count| bytes from bytes[size] on are
// left to take.
bool pass_bom(row_reader* reader, size_t* count) {
  size_t have = reader->held + *count;
  bool matches = memcmp(reader->bytes, kBom, have < kBomSize ? have : kBomSize) == 0;
  if (matches && have < kBomSize) {
    reader->held = have;
    return false;
  }
  reader->bom_checked = true;
  reader->held = 0;
  *count = have;
  if (matches) {
    // The BOM is passed over like a row already read; input_space drops it.
    reader->size = reader->row_start = reader->field_start = reader->scan = kBomSize;
    *count -= kBomSize;
  }
  return true;
}

// Lines are counted in bulk as rows are dropped, not in the row loops. A
// block's count fits a byte, which lets the compiler compare and add many
// bytes at once; 240 is a multiple of every vector width.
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
  memset(reader->bytes + reader->size + reader->held, 0, kInputSlack);
}

enum class field_status { ended_by_terminator, ended_by_input_end, need_input, too_long };

// Reads the rest of the current field; on success its end is in
// reader.field_end and reader.scan is past the byte that ended it.
field_status read_field(const table_settings& settings, row_reader* reader, field_finder* finder) {
  const char* bytes = reader->bytes;
  const char* at = nullptr;
  switch (find_field_end(settings, reader->field, bytes + reader->field_start, bytes + reader->scan,
                         bytes + reader->size, finder, &at)) {
    case field_end::found:
      reader->field_end = static_cast<size_t>(at - bytes);
      reader->scan = reader->field_end + 1;
      return field_status::ended_by_terminator;
    case field_end::too_long:
      return field_status::too_long;
    case field_end::open:
      break;
  }
  reader->scan = reader->size;
  if (!reader->ended)
    return field_status::need_input;
  reader->field_end = reader->size;
  return field_status::ended_by_input_end;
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
    reader->field = 0;
    reader->field_start = reader->scan = reader->row_start;
    ++reader->row_number;
  }
  // The buffer may have moved since the last call: the finder starts anew.
  field_finder finder;
  for (;;) {
    field_status status = read_field(settings, reader, &finder);
    if (status == field_status::need_input)
      return read_status::need_input;
    if (status == field_status::too_long)
      return read_status::field_too_long;
    // Fields the input ended before are empty; the writer fills them in.
    if (reader->field == settings.column_count - 1 || status == field_status::ended_by_input_end)
      break;
    ++reader->field;
    reader->field_start = reader->scan;
  }
  row->bytes = reader->bytes + reader->row_start;
  row->size = reader->field_end - reader->row_start;
  reader->row_start = reader->field_start = reader->scan;
  reader->in_row = false;
  return read_status::row;
}

int64_t row_start_line(const row_reader& reader) {
  return reader.lines_dropped + count_newlines(reader.bytes, reader.row_start) + 1;
}

row_block rows_at_hand(const row_reader& reader) {
  if (reader.in_row)
    return {};
  return {reader.bytes + reader.row_start, reader.size - reader.row_start};
}

void pass_rows(row_reader* reader, size_t size, int64_t rows) {
  // Nothing passed over leaves a row in progress as it is.
  if (size == 0)
    return;
  reader->row_start += size;
  reader->field_start = reader->scan = reader->row_start;
  reader->row_number += rows;
}

char* input_space(row_reader* reader, size_t wanted, size_t* room) {
  if (reader->row_start > 0) {
    reader->lines_dropped += count_newlines(reader->bytes, reader->row_start);
    size_t keep = reader->size + reader->held - reader->row_start;
    memmove(reader->bytes, reader->bytes + reader->row_start, keep);
    reader->size -= reader->row_start;
    reader->field_start -= reader->row_start;
    reader->scan -= reader->row_start;
    reader->row_start = 0;
  }
  size_t used = reader->size + reader->held;
  if (reader->capacity - used < wanted) {
    // Doubling keeps the copying linear however long a row grows.
    size_t capacity = reader->capacity * 2;
    if (capacity < used + wanted)
      capacity = used + wanted;
    char* grown = static_cast<char*>(realloc(reader->bytes, capacity + kInputSlack));
    // A 32-bit address space may hold the row but not twice the buffer
    // (1 GiB doubled to 2 GiB): then just what is needed must do.
    if (grown == nullptr && capacity > used + wanted) {
      capacity = used + wanted;
      grown = static_cast<char*>(realloc(reader->bytes, capacity + kInputSlack));
    }
    if (grown == nullptr)
      return nullptr;
    reader->bytes = grown;
    reader->capacity = capacity;
  }
  *room = reader->capacity - used;
  return reader->bytes + used;
}

void take_input(row_reader* reader, size_t count) {
  // Only the first blocks, up to the third byte of the input, pay for this.
  if (!reader->bom_checked && !pass_bom(reader, &count)) {
    clear_slack(reader);
    return;
  }
  // A CR held back from the last block is dropped here if an LF follows it.
  char* fresh = reader->bytes + reader->size;
  size_t kept = drop_cr_before_lf(fresh, count + reader->held);
  reader->held = kept > 0 && fresh[kept - 1] == '\r' ? 1 : 0;
  reader->size += kept - reader->held;
  clear_slack(reader);
}

void end_input(row_reader* reader) {
  // What is held is data after all: a CR at the very end, or one or two
  // bytes of a BOM that the input ended inside.
  reader->size += reader->held;
  reader->held = 0;
  reader->ended = true;
  if (reader->bytes != nullptr)
    clear_slack(reader);
}

fill_status fill_reader(row_reader* reader, int fd, size_t read_size, int* error) {
  size_t room = 0;
  char* space = input_space(reader, read_size, &room);
  if (space == nullptr)
    return fill_status::out_of_memory;
  ssize_t got = read_some(fd, space, room);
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
  *reader = row_reader();
}
