#include "table/row_reader.h"

#include <cstdlib>
#include <cstring>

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

field_status read_field(row_reader* reader, char terminator, int32_t cell_size) {
  // The terminator must come within cell_size bytes of the field's start,
  // so the search never runs further than that: a long field is caught
  // without reading, or holding, the rest of it.
  size_t window = static_cast<size_t>(cell_size) - (reader->scan - reader->field_start);
  size_t available = reader->size - reader->scan;
  size_t look = available < window ? available : window;
  const char* from = reader->bytes + reader->scan;
  const char* hit = static_cast<const char*>(memchr(from, terminator, look));
  if (hit != nullptr) {
    reader->field_end = static_cast<size_t>(hit - reader->bytes);
    reader->scan = reader->field_end + 1;
    return field_status::ended_by_terminator;
  }
  if (look == window)
    return field_status::too_long;
  reader->scan = reader->size;
  if (!reader->ended)
    return field_status::need_input;
  reader->field_end = reader->size;
  return field_status::ended_by_input_end;
}

read_status read_row(const table_settings& settings, row_reader* reader, table_row* row) {
  if (!reader->in_row) {
    if (reader->row_start == reader->size)
      return reader->ended ? read_status::end_of_table : read_status::need_input;
    reader->in_row = true;
    reader->field = 0;
    reader->field_start = reader->scan = reader->row_start;
    reader->marked = false;
    ++reader->row_number;
  }
  for (;;) {
    bool last = reader->field == settings.column_count - 1;
    field_status status = read_field(reader, last ? '\n' : settings.separator, settings.cell_size);
    if (status == field_status::need_input)
      return read_status::need_input;
    if (status == field_status::too_long)
      return read_status::field_too_long;
    if (reader->field == settings.control_index)
      reader->marked =
          reader->field_end > reader->field_start && reader->bytes[reader->field_start] == '*';
    // Fields the input ended before are empty; the writer fills them in.
    if (last || status == field_status::ended_by_input_end)
      break;
    ++reader->field;
    reader->field_start = reader->scan;
  }
  row->bytes = reader->bytes + reader->row_start;
  row->size = reader->field_end - reader->row_start;
  row->marked = reader->marked;
  reader->row_start = reader->field_start = reader->scan;
  reader->in_row = false;
  return read_status::row;
}

char* input_space(row_reader* reader, size_t wanted, size_t* room) {
  if (reader->row_start > 0) {
    size_t keep = reader->size + (reader->held_cr ? 1 : 0) - reader->row_start;
    memmove(reader->bytes, reader->bytes + reader->row_start, keep);
    reader->size -= reader->row_start;
    reader->field_start -= reader->row_start;
    reader->scan -= reader->row_start;
    reader->row_start = 0;
  }
  size_t used = reader->size + (reader->held_cr ? 1 : 0);
  if (reader->capacity - used < wanted) {
    // Doubling keeps the copying linear however long a row grows.
    size_t capacity = reader->capacity * 2;
    if (capacity < used + wanted)
      capacity = used + wanted;
    char* grown = static_cast<char*>(realloc(reader->bytes, capacity));
    if (grown == nullptr)
      return nullptr;
    reader->bytes = grown;
    reader->capacity = capacity;
  }
  *room = reader->capacity - used;
  return reader->bytes + used;
}

void take_input(row_reader* reader, size_t count) {
  // A CR held back from the last block is dropped here if an LF follows it.
  char* fresh = reader->bytes + reader->size;
  size_t kept = drop_cr_before_lf(fresh, count + (reader->held_cr ? 1 : 0));
  reader->held_cr = kept > 0 && fresh[kept - 1] == '\r';
  reader->size += reader->held_cr ? kept - 1 : kept;
}

void end_input(row_reader* reader) {
  if (reader->held_cr)
    ++reader->size;
  reader->held_cr = false;
  reader->ended = true;
}

void free_reader(row_reader* reader) {
  free(reader->bytes);
  *reader = row_reader();
}
