// The row reader (see row_reader.h): the input buffer and its refills, the
// BOM and CR LF as bytes arrive, read_row for the rows the row paths leave,
// and the checks of every row for what to warn of.

#include "table/row_reader.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(PLYX_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

#include "io/buffer_growth.h"
#include "io/descriptor_io.h"
#include "table/table_writer.h"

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
  reader->start_checked = true;
  reader->kept_back = 0;
  *count = have;
  if (bom != nullptr && bom->encoding != nullptr) {
    reader->refused_bom = bom;
  } else if (bom != nullptr) {
    // The BOM is passed over like a row already read; input_space drops it.
    reader->size = reader->row_start = reader->checked = bom->size;
    *count -= bom->size;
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

// What the bytes of rows hold that tells clean rows from others: how many
// are a newline or |separator|, and whether any is 0x80 or more.
struct byte_counts {
  int64_t ends = 0;
  bool high = false;
};

// count_newlines' count, of newlines and separators at once, which clean
// rows have as many of as they have rows and fields; and the bytes are
// ORed on the way, to tell whether UTF-8 must be checked. Each costs one
// instruction more a vector than the count of newlines alone.
void count_in_bytes(const char* bytes, size_t size, char separator, byte_counts* counts) {
  unsigned char high = 0;
  while (size > 0) {
    size_t block = size < 240 ? size : 240;
    unsigned char in_block = 0;
    for (size_t i = 0; i < block; ++i) {
      in_block = static_cast<unsigned char>(in_block + (bytes[i] == '\n' || bytes[i] == separator));
      high = static_cast<unsigned char>(high | static_cast<unsigned char>(bytes[i]));
    }
    counts->ends += in_block;
    bytes += block;
    size -= block;
  }
  counts->high = counts->high || high >= 0x80;
}

#if defined(__SSE2__) && !defined(PLYX_PORTABLE_SCAN)

// The whole blocks of 240 bytes, written out in vectors: the compiler's
// form of the loop above cannot know that a block is whole, and tests after
// every vector whether it was the last.
byte_counts count_bytes(const char* bytes, size_t size, char separator) {
  byte_counts counts;
  const __m128i newline_bytes = _mm_set1_epi8('\n');
  const __m128i separator_bytes = _mm_set1_epi8(separator);
  __m128i high = _mm_setzero_si128();
  for (; size >= 240; bytes += 240, size -= 240) {
    __m128i ends = _mm_setzero_si128();
    for (size_t part = 0; part < 240; part += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + part));
      ends = _mm_sub_epi8(ends, _mm_or_si128(_mm_cmpeq_epi8(chunk, newline_bytes),
                                             _mm_cmpeq_epi8(chunk, separator_bytes)));
      high = _mm_or_si128(high, chunk);
    }
    const __m128i sums = _mm_sad_epu8(ends, _mm_setzero_si128());
    counts.ends += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  }
  counts.high = _mm_movemask_epi8(high) != 0;
  count_in_bytes(bytes, size, separator, &counts);
  return counts;
}

#else

// A word at a time, as the finder's portable form finds a step's bytes:
// where no vectors are to be had (i386, say), the loop above costs a
// compare and an add for each byte and each kind. A byte that matches has
// its high bit set by matching_bytes; moved to the byte's low bit, the
// multiply adds up every byte of the word in its top byte, which holds at
// most 8. Neither sum nor OR minds the byte order.
byte_counts count_bytes(const char* bytes, size_t size, char separator) {
  byte_counts counts;
  const step_mask every_byte = static_cast<step_mask>(0x0101010101010101);
  const step_mask separator_bytes = every_byte * static_cast<unsigned char>(separator);
  const step_mask newline_bytes = every_byte * step_mask{'\n'};
  const int top_byte = 8 * (static_cast<int>(sizeof(step_mask)) - 1);
  step_mask high = 0;
  for (; size >= sizeof(step_mask); bytes += sizeof(step_mask), size -= sizeof(step_mask)) {
    step_mask word;
    memcpy(&word, bytes, sizeof word);
    high |= word;
    const step_mask ends =
        matching_bytes(word, separator_bytes) | matching_bytes(word, newline_bytes);
    counts.ends += static_cast<int64_t>(((ends >> 7) * every_byte) >> top_byte);
  }
  counts.high = (high & static_cast<step_mask>(0x8080808080808080)) != 0;
  count_in_bytes(bytes, size, separator, &counts);
  return counts;
}

#endif

// The length of the UTF-8 sequence that starts at the byte of 0x80 or more
// at |bytes|, of the |size| there, or 0 where none does: the lead byte
// gives the length and the range of the second byte (which rules out
// overlong forms, the surrogates and what lies past U+10FFFF), and every
// byte after the lead is 80 to BF.
__attribute__((always_inline)) inline size_t utf8_sequence(const unsigned char* bytes, size_t size,
                                                           unsigned char separator) {
  const unsigned char lead = bytes[0];
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (size < length || bytes[1] < low || bytes[1] > high)
    return 0;
  for (size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF)
      return 0;
  }
  // A separator ends the field, and with it the sequence: the cells hold
  // what comes before it and what comes after, apart.
  for (size_t i = 1; i < length; ++i) {
    if (bytes[i] == separator)
      return 0;
  }
  return length;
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

// Notes the first of the rows that give cause for one warning, and counts
// them.
void note_row(int64_t row, int64_t line, int64_t* rows, int64_t* first_row, int64_t* first_line) {
  if ((*rows)++ == 0) {
    *first_row = row;
    *first_line = line;
  }
}

// Whether the input's end cut the row short, as next_field's |outcome|
// that ended it says: before its last field ended, so that fields are
// missing.
bool cut_short(const table_settings& settings, field_outcome outcome, const field_cursor& cursor) {
  return outcome == field_outcome::cut && cursor.column < settings.column_count;
}

// Walks the whole row that starts at |row|, one of the rows in the |size|
// bytes there that were split already (none has a field too long), and
// returns where its last field starts: a line break before it lies inside
// a field other than the last, and a separator after it inside the last.
// A row with fewer fields than columns has no last field; |size| is
// returned. |*row_size| is where the row ends, its terminator included.
size_t find_last_field(const table_settings& settings, const char* row, size_t size,
                       field_finder* finder, size_t* row_size) {
  field_cursor cursor;
  cursor.finder = *finder;
  size_t last_field = size;
  field_bounds bounds{};
  while (cursor.column < settings.column_count) {
    if (cursor.column == settings.column_count - 1)
      last_field = cursor.field;
    if (next_field(settings, row, size, true, &cursor, &bounds) != field_outcome::found)
      break;
  }
  *finder = cursor.finder;
  *row_size = cursor.column == settings.column_count ? cursor.field : size;
  return last_field;
}

// Walks the rows from |from| to |to|, which the reader or the writer has
// already split, and notes in reader.warnings each with a line break inside a
// field other than the last, each whose last field holds the separator, and
// each with bytes that are not UTF-8 (of which none lie before |invalid|).
void walk_rows(const table_settings& settings, row_reader* reader, size_t from, size_t to,
               size_t invalid) {
  const char* row = reader->bytes + from;
  const char* const end = reader->bytes + to;
  const char* const first_invalid = reader->bytes + invalid;
  // A separator that is a newline ends fields with newlines, and the only
  // separator of a single column is data.
  const bool fields_split = settings.separator != '\n';
  const bool last_split = fields_split && settings.column_count > 1;
  row_warnings* warnings = &reader->warnings;
  field_finder finder;
  int64_t line = reader->lines_checked + 1;
  for (int64_t row_number = reader->rows_checked + 1; row < end; ++row_number) {
    size_t row_size = 0;
    const size_t size = static_cast<size_t>(end - row);
    const size_t last_field = find_last_field(settings, row, size, &finder, &row_size);
    if (fields_split && memchr(row, '\n', last_field) != nullptr)
      note_row(row_number, line, &warnings->broken_rows, &warnings->broken_row,
               &warnings->broken_line);
    if (last_split && last_field < row_size &&
        memchr(row + last_field, settings.separator, row_size - last_field) != nullptr)
      note_row(row_number, line, &warnings->long_rows, &warnings->long_row, &warnings->long_line);
    if (row + row_size > first_invalid &&
        find_invalid_utf8(row, row_size, settings.separator) < row_size)
      note_row(row_number, line, &warnings->foreign_rows, &warnings->foreign_row,
               &warnings->foreign_line);
    line += count_newlines(row, row_size);
    row += row_size;
  }
}

// Notes in reader.warnings what the bytes from |from| to |to|, the first of
// the input (after a byte-order mark), show of the whole: a table's opening
// line, or a first line with the zero bytes of UTF-16 or UTF-32.
void check_wide_text(const table_settings& settings, row_reader* reader, size_t from, size_t to) {
  reader->first_line_checked = true;
  reader->warnings.page = to - from >= kTableOpenerSize &&
                          memcmp(reader->bytes + from, kTableOpener, kTableOpenerSize) == 0;
  // Bytes of a table joined by zero bytes as separators look the same.
  if (settings.separator == '\0')
    return;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(reader->bytes + from);
  const size_t size = to - from;
  const void* newline = memchr(bytes, '\n', size);
  // In the little-endian forms the newline's zeros come after it.
  const size_t line = newline != nullptr
                          ? static_cast<size_t>(static_cast<const unsigned char*>(newline) - bytes)
                          : size;
  // Bit i of |zeros|: byte i of each unit is zero; the others are not. The
  // wider forms come first, as UTF-32 has the zeros of UTF-16 too.
  const struct {
    const char* name;
    size_t width;
    unsigned zeros;
  } kForms[] = {
      {"UTF-32LE", 4, 0xE}, {"UTF-32BE", 4, 0x7}, {"UTF-16LE", 2, 0x2}, {"UTF-16BE", 2, 0x1}};
  for (const auto& form : kForms) {
    const size_t units = line / form.width;
    bool fits = units > 0;
    for (size_t i = 0; fits && i < units * form.width; ++i)
      fits = (bytes[i] == 0) == (((form.zeros >> (i % form.width)) & 1) != 0);
    if (fits) {
      reader->warnings.wide_encoding = form.name;
      return;
    }
  }
}

// Counts the newlines of the |rows| rows from |from| to |to| and returns
// it, noting in reader.warnings what they show.
int64_t check_lines(const table_settings& settings, row_reader* reader, size_t from, size_t to,
                    int64_t rows) {
  if (!reader->first_line_checked)
    check_wide_text(settings, reader, from, to);
  // Each row ends at one newline, but for a last one that ended with the
  // input; any more are inside fields. Each has a separator after each
  // field but the last, but for one the input cut short; any more are
  // inside the last field. So clean rows have the fewest newlines and
  // separators that rows can have, and one count of both tells them. The
  // separator of a single column is data, and is not counted.
  const bool cut = reader->ended_inside_row && to == reader->size;
  const int64_t row_ends = rows - (cut ? 1 : 0);
  const bool counted = settings.column_count > 1;
  const int64_t separators =
      counted ? row_ends * (settings.column_count - 1) + (cut ? reader->cut_fields - 1 : 0) : 0;
  const char* const bytes = reader->bytes + from;
  const byte_counts counts = count_bytes(bytes, to - from, counted ? settings.separator : '\n');
  const size_t invalid =
      counts.high ? from + find_invalid_utf8(bytes, to - from, settings.separator) : to;
  // A separator that is a newline ends fields with newlines, so none can
  // be inside one, and its rows have as many lines as separators and ends.
  const bool newline_separator = settings.separator == '\n';
  const bool clean = counts.ends == row_ends + separators;
  if ((!clean && !newline_separator) || invalid < to)
    walk_rows(settings, reader, from, to, invalid);
  if (!clean)
    return count_newlines(bytes, to - from);
  return newline_separator ? counts.ends : row_ends;
}

// Counts the rows read before row_start since the last call, and the
// newlines among them, and notes in reader.warnings what they show; a reader
// not started only counts.
void check_rows(row_reader* reader) {
  const size_t from = reader->checked;
  const size_t to = reader->row_start;
  if (to <= from)
    return;
  const int64_t rows = rows_before_start(*reader) - reader->rows_checked;
  const int64_t lines = reader->settings.column_count > 0
                            ? check_lines(reader->settings, reader, from, to, rows)
                            : count_newlines(reader->bytes + from, to - from);
  reader->checked = to;
  reader->rows_checked += rows;
  reader->lines_checked += lines;
}

// Notes in reader.warnings the row that read_row found a field too long in,
// where a line break lies inside a field of it other than the last, as
// check_rows does for the rows before it: a line break that should have
// ended a row is the usual cause of a field too long.
void check_failing_row(const table_settings& settings, row_reader* reader) {
  if (settings.separator == '\n')
    return;
  // The fields before the one too long, and where that one is not the
  // last, the bytes it was searched for a separator in.
  const size_t at_hand = reader->size - reader->row_start;
  const size_t field = reader->cursor.field;
  const size_t window = field_window(settings);
  size_t searched = field;
  if (reader->cursor.column < settings.column_count - 1)
    searched = at_hand - field < window ? at_hand : field + window;
  if (memchr(reader->bytes + reader->row_start, '\n', searched) != nullptr)
    note_row(reader->row_number, row_start_line(*reader), &reader->warnings.broken_rows,
             &reader->warnings.broken_row, &reader->warnings.broken_line);
}

// Notes in reader.warnings the encoding of an input whose first line has a
// zero byte at every other place, or at three of every four. check_rows
// looks at the first rows it checks; this, once the table ends, looks at
// the bytes at hand where it never did (the run failed before a row was
// whole). A reader that never had input has no bytes to look at.
void check_first_line(const table_settings& settings, row_reader* reader) {
  if (!reader->first_line_checked && reader->bytes != nullptr)
    check_wide_text(settings, reader, reader->row_start, reader->size);
}

// The checks of the table's end, once: the rows before row_start, the
// failing row where there is one (which read_row left at row_start), the
// first line.
void check_table_end(row_reader* reader, bool field_too_long) {
  if (reader->table_checked || reader->settings.column_count <= 0)
    return;
  reader->table_checked = true;
  check_rows(reader);
  if (field_too_long)
    check_failing_row(reader->settings, reader);
  check_first_line(reader->settings, reader);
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
      check_table_end(reader, false);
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
      check_table_end(reader, true);
      return read_status::field_too_long;
    }
    if (column < reader->field_room)
      reader->fields[column] = bounds;
  } while (outcome == field_outcome::found && reader->cursor.column < settings.column_count);
  if (outcome == field_outcome::cut) {
    reader->ended_inside_row = true;
    reader->cut_fields = reader->cursor.column;
    // Fields the input ended before are empty; the writer fills them in.
    if (cut_short(settings, outcome, reader->cursor)) {
      reader->warnings.short_row = reader->row_number;
      reader->warnings.short_line = row_start_line(*reader);
      reader->warnings.short_fields = reader->cursor.column;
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
  return reader.lines_checked +
         count_newlines(reader.bytes + reader.checked, reader.row_start - reader.checked) + 1;
}

size_t find_invalid_utf8(const char* bytes, size_t size, char separator) {
  const unsigned char boundary = static_cast<unsigned char>(separator);
  const unsigned char* text = reinterpret_cast<const unsigned char*>(bytes);
  size_t next = 0;  // the bytes before this were taken as sequences, or ASCII
  for (size_t step = 0; step < size; step += 64) {
    uint64_t high = 0;
    if (size - step >= 64) {
      high = find_high_bytes(bytes + step);
    } else {
      for (size_t i = step; i < size; ++i)
        high |= uint64_t{text[i] >= 0x80} << (i - step);
    }
    // Only the bytes of 0x80 or more are looked at: each starts a sequence,
    // or is one that the sequence before it took in.
    for (; high != 0; high &= high - 1) {
      const size_t at = step + static_cast<size_t>(lowest_bit(high));
      if (at < next || text[at] == boundary)
        continue;
      const size_t length = utf8_sequence(text + at, size - at, boundary);
      if (length == 0)
        return at;
      next = at + length;
    }
  }
  return size;
}

const row_warnings& reader_warnings(row_reader* reader) {
  check_rows(reader);
  if (reader->settings.column_count > 0)
    check_first_line(reader->settings, reader);
  return reader->warnings;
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
    check_rows(reader);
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
  // Only the first blocks, up to the fourth byte of the input (a UTF-32
  // BOM has four), pay for this.
  if (!reader->start_checked && !pass_bom(reader, &count)) {
    clear_slack(reader);
    return;
  }
  // A CR held back from the last block is dropped here if an LF follows it.
  char* fresh = reader->bytes + reader->size;
  size_t kept = drop_cr_before_lf(fresh, count + reader->kept_back);
  // Until the first newline comes, a CR (that no LF follows) may be an old
  // Mac line end.
  if (!reader->newline_seen) {
    if (memchr(fresh, '\n', kept) != nullptr) {
      reader->newline_seen = true;
      reader->warnings.lone_carriage_returns = false;
    } else if (memchr(fresh, '\r', kept) != nullptr) {
      reader->warnings.lone_carriage_returns = true;
    }
  }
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
    const byte_order_mark* bom =
        match_byte_order_mark(reader->bytes, reader->kept_back, true, &undecided);
    if (bom != nullptr && bom->encoding != nullptr)
      reader->refused_bom = bom;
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
