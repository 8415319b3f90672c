// The row checks (see row_checks.h): the count that clears a clean block,
// the walk of a block that is off or holds a mark byte, each mark's rule,
// the judgement of each field, the first line, and the table's end.

#include "table/row_checks.h"

#include <algorithm>
#include <cstring>

#include "table/field_finder.h"
#include "table/step_masks.h"
#include "table/table_writer.h"

namespace {

// The byte that ends each record of sqlite3 -ascii, whose fields end in 1F.
const char kRecordSeparator = '\x1E';

// Lines are counted in bulk as rows are checked, not in the row loops.
int64_t count_newlines(const char* bytes, size_t size) {
  return count_ends(bytes, size, '\n').ends;
}

// The length of the UTF-8 sequence that starts at the byte of 0x80 or more
// at |bytes|, of the |size| there, or 0 where none does: the lead byte
// gives the length and the range of the second byte (which rules out
// overlong forms, the surrogates and what lies past U+10FFFF), and every
// byte after the lead is 80 to BF.
__attribute__((always_inline)) inline size_t utf8_sequence(const unsigned char* bytes,
                                                           size_t size) {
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
  return length;
}

// Notes the first of the rows that give cause for one warning, and counts
// them.
void note_row(int64_t row, int64_t line, int64_t* rows, int64_t* first_row, int64_t* first_line) {
  if ((*rows)++ == 0) {
    *first_row = row;
    *first_line = line;
  }
}

// What the fields of a row show of text that another program wrote for a
// reader of its own: the values are not what the cells will hold.
struct field_signs {
  bool quoted = false;   // CSV quotes around a field, or doubled inside it
  bool escaped = false;  // the backslash escapes of a database's text form
  bool tagged = false;   // the table's own tags, which end its cells early
};

// Whether |text|, of |length| bytes, lies at |at| in the |size| bytes at
// |bytes|.
bool holds_at(const char* bytes, size_t size, size_t at, const char* text, size_t length) {
  return size - at >= length && memcmp(bytes + at, text, length) == 0;
}

// Whether a field of |size| bytes is in CSV quotes: it starts and ends with
// one (a lone quote is no pair), or holds two in a row, a quote inside
// quotes as CSV doubles it. Prose that quotes a word does neither.
bool is_quoted(const char* field, size_t size) {
  if (size >= 2 && field[0] == kQuoteMark && field[size - 1] == kQuoteMark)
    return true;
  for (size_t at = 0; size - at >= 2; ++at) {
    const void* quote = memchr(field + at, kQuoteMark, size - at - 1);
    if (quote == nullptr)
      return false;
    at = static_cast<size_t>(static_cast<const char*>(quote) - field);
    if (field[at + 1] == kQuoteMark)
      return true;
  }
  return false;
}

// Whether the pair at |at| of a field of |size| bytes is an escaped tab,
// newline or carriage return.
bool is_control_escape(const char* field, size_t size, size_t at) {
  return size - at >= 2 && field[at] == kEscapeMark &&
         (field[at + 1] == 't' || field[at + 1] == 'n' || field[at + 1] == 'r');
}

// Whether a field of |size| bytes holds the backslash escapes that
// PostgreSQL's text form, mysql -B, jq's @tsv, findmnt and /proc/mounts
// write. Pairs are read from the left, a backslash and the byte it escapes,
// and each counts only where a Windows path, a regular expression or TeX
// does not put it:
//   \N     the whole field: a NULL;
//   \040, \x20  a blank, escaped (findmnt -r, /proc/mounts);
//   \\      a backslash, but not at the field's start (a UNC path) and not
//           before a blank, [, * or the field's end (TeX's line break, as
//           in \\[2pt]);
//   \t, \n, \r  at the field's end, or before another of them (\r\n):
//           before a letter one starts a path's name (C:\new) or a TeX
//           command (\textbf), and before another escape a regular
//           expression's (\t\d).
bool is_escaped(const char* field, size_t size) {
  if (size == 2 && field[0] == kEscapeMark && field[1] == 'N')
    return true;
  for (size_t at = 0; size - at >= 2; at += 2) {
    const void* escape = memchr(field + at, kEscapeMark, size - at - 1);
    if (escape == nullptr)
      return false;
    at = static_cast<size_t>(static_cast<const char*>(escape) - field);
    const size_t after = at + 2;
    switch (field[at + 1]) {
      case kEscapeMark:
        if (at > 0 && after < size && field[after] != ' ' && field[after] != '\t' &&
            field[after] != '\n' && field[after] != '[' && field[after] != '*')
          return true;
        break;
      case 't':
      case 'n':
      case 'r':
        if (after == size || is_control_escape(field, size, after))
          return true;
        break;
      case '0':
        if (holds_at(field, size, after, "40", 2))
          return true;
        break;
      case 'x':
        if (holds_at(field, size, after, "20", 2))
          return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// Whether a field of |size| bytes holds a tag of the table's mark-up, which
// pasted into a page ends a cell, a row or the table where it stands.
bool holds_tag(const char* field, size_t size) {
  static const char* const kTags[] = {"[[/cell]]", "[[/row]]", "[[/table]]",
                                      "[[cell",    "[[row",    "[[table"};
  for (size_t at = 0; size - at >= 2; ++at) {
    const void* bracket = memchr(field + at, kTagMark, size - at - 1);
    if (bracket == nullptr)
      return false;
    at = static_cast<size_t>(static_cast<const char*>(bracket) - field);
    if (field[at + 1] != kTagMark)
      continue;
    for (const char* tag : kTags) {
      if (holds_at(field, size, at, tag, strlen(tag)))
        return true;
    }
  }
  return false;
}

// Notes in |*signs| what the field of |size| bytes at |field| shows.
void judge_field(const char* field, size_t size, field_signs* signs) {
  signs->quoted = signs->quoted || is_quoted(field, size);
  signs->escaped = signs->escaped || is_escaped(field, size);
  signs->tagged = signs->tagged || holds_tag(field, size);
}

// Walks the whole row that starts at |row|, one of the rows in the |size|
// bytes there that were split already (none has a field too long), and
// returns where its last field starts: a line break before it lies inside
// a field other than the last, and a separator after it inside the last.
// A row with fewer fields than columns has no last field; |size| is
// returned. |*row_size| is where the row ends, its terminator included.
// Where |signs| is not null, each field is judged into it as it is found,
// the last from its start to the newline, separators and all.
size_t find_last_field(const table_settings& settings, const char* row, size_t size,
                       field_finder* finder, size_t* row_size, field_signs* signs) {
  field_cursor cursor;
  cursor.finder = *finder;
  size_t last_field = size;
  field_bounds bounds{};
  while (cursor.column < settings.column_count) {
    if (cursor.column == settings.column_count - 1)
      last_field = cursor.field;
    const field_outcome outcome = next_field(settings, row, size, true, &cursor, &bounds);
    if (outcome != field_outcome::found && outcome != field_outcome::cut)
      break;
    if (signs != nullptr)
      judge_field(row + bounds.start, bounds.stop - bounds.start, signs);
    if (outcome != field_outcome::found)
      break;
  }
  *finder = cursor.finder;
  *row_size = cursor.column == settings.column_count ? cursor.field : size;
  return last_field;
}

// Walks the rows from |from| to |to| in |bytes|, which the reader or the
// row paths have already split, and notes in checks->warnings each with a
// line break inside a field other than the last, each whose last field
// holds the separator, each with bytes that are not UTF-8 (of which none
// lie before |invalid|), and where the rows hold a mark byte (|marked|),
// each with a field in CSV quotes, with backslash escapes or with the
// table's own tags.
void walk_rows(const table_settings& settings, const char* bytes, size_t from, size_t to,
               size_t invalid, bool marked, row_checks* checks) {
  const char* row = bytes + from;
  const char* const end = bytes + to;
  const char* const first_invalid = bytes + invalid;
  // A separator that is a newline ends fields with newlines, and the only
  // separator of a single column is data.
  const bool fields_split = settings.separator != '\n';
  const bool last_split = fields_split && settings.column_count > 1;
  row_warnings* warnings = &checks->warnings;
  field_finder finder;
  int64_t line = checks->lines_checked + 1;
  for (int64_t row_number = checks->rows_checked + 1; row < end; ++row_number) {
    size_t row_size = 0;
    const size_t size = static_cast<size_t>(end - row);
    field_signs signs;
    const size_t last_field =
        find_last_field(settings, row, size, &finder, &row_size, marked ? &signs : nullptr);
    if (fields_split && memchr(row, '\n', last_field) != nullptr)
      note_row(row_number, line, &warnings->broken_rows, &warnings->broken_row,
               &warnings->broken_line);
    if (last_split && last_field < row_size &&
        memchr(row + last_field, settings.separator, row_size - last_field) != nullptr)
      note_row(row_number, line, &warnings->extra_fields_rows, &warnings->extra_fields_row,
               &warnings->extra_fields_line);
    if (row + row_size > first_invalid && find_invalid_utf8(row, row_size) < row_size)
      note_row(row_number, line, &warnings->foreign_rows, &warnings->foreign_row,
               &warnings->foreign_line);
    if (signs.quoted)
      note_row(row_number, line, &warnings->quoted_rows, &warnings->quoted_row,
               &warnings->quoted_line);
    if (signs.escaped)
      note_row(row_number, line, &warnings->escaped_rows, &warnings->escaped_row,
               &warnings->escaped_line);
    // A page plyx wrote holds the tags in every row, as it should: given
    // back as input, its own warning says what is wrong. Its first line was
    // judged before any row was walked.
    if (signs.tagged && !warnings->page)
      note_row(row_number, line, &warnings->tagged_rows, &warnings->tagged_row,
               &warnings->tagged_line);
    line += count_newlines(row, row_size);
    row += row_size;
  }
}

// The encoding whose zero bytes the first line of the |size| bytes at
// |bytes| has in every unit, and no others, or null.
const char* find_unmarked_encoding(const char* bytes, size_t size) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(bytes);
  const void* newline = memchr(text, '\n', size);
  // In the little-endian forms the newline's zeros come after it.
  const size_t line = newline != nullptr
                          ? static_cast<size_t>(static_cast<const unsigned char*>(newline) - text)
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
      fits = (text[i] == 0) == (((form.zeros >> (i % form.width)) & 1) != 0);
    if (fits)
      return form.name;
  }
  return nullptr;
}

// Whether each line of the |size| bytes at |bytes| holds |byte| exactly
// |count| times: the lines that end in a newline, or where none does, the
// bytes as one line, as the last line of a read may be cut off anywhere.
bool on_every_line(const char* bytes, size_t size, char byte, int64_t count) {
  const char* const end = bytes + size;
  for (const char* line = bytes; line < end;) {
    const void* newline = memchr(line, '\n', static_cast<size_t>(end - line));
    if (newline == nullptr)
      return line != bytes || std::count(line, end, byte) == count;
    if (std::count(line, static_cast<const char*>(newline), byte) != count)
      return false;
    line = static_cast<const char*>(newline) + 1;
  }
  return true;
}

// Notes in checks->warnings a separator that the |size| bytes at |bytes|
// never hold, though the table has more than one column, and the byte
// among , ; tab | that each of their lines holds column_count - 1 times,
// most likely the table's own. No row of such a table ends before the
// input or a field too long does, so these bytes are all of the input read.
void check_separator_occurs(const table_settings& settings, const char* bytes, size_t size,
                            row_checks* checks) {
  // A newline as the separator ends every line, and the only separator of
  // a single column is data.
  if (settings.column_count < 2 || settings.separator == '\n' || size == 0 ||
      memchr(bytes, settings.separator, size) != nullptr)
    return;
  checks->warnings.separator_missing = true;
  // The separator itself is on no line, so it is never the one found.
  for (const char candidate : {',', ';', '\t', '|'}) {
    if (on_every_line(bytes, size, candidate, settings.column_count - 1)) {
      checks->warnings.separator_found = candidate;
      return;
    }
  }
}

// Notes in checks->warnings what the |size| bytes at |bytes|, the first of
// the input (after a byte-order mark), show of the whole: a table's opening
// line, a first line with the zero bytes of UTF-16 or UTF-32, and a
// separator that none of them holds.
void check_first_line_bytes(const table_settings& settings, const char* bytes, size_t size,
                            row_checks* checks) {
  checks->first_line_checked = true;
  checks->warnings.page =
      size >= kTableOpenerSize && memcmp(bytes, kTableOpener, kTableOpenerSize) == 0;
  // Bytes of a table joined by zero bytes as separators look the same.
  if (settings.separator != '\0')
    checks->warnings.unmarked_encoding = find_unmarked_encoding(bytes, size);
  check_separator_occurs(settings, bytes, size, checks);
}

// Counts the newlines of the |count| rows from |from| to |to| and returns
// it, noting in checks->warnings what they show.
int64_t check_lines(const table_settings& settings, const split_rows& rows, size_t from, size_t to,
                    int64_t count, row_checks* checks) {
  if (!checks->first_line_checked)
    check_first_line_bytes(settings, rows.bytes + from, to - from, checks);
  // Each row ends at one newline, but for a last one that ended with the
  // input; any more are inside fields. Each has a separator after each
  // field but the last, but for one the input cut short; any more are
  // inside the last field. So clean rows have the fewest newlines and
  // separators that rows can have, and one count of both tells them. The
  // separator of a single column is data, and is not counted.
  const bool cut = checks->ended_inside_row && to == rows.size;
  const int64_t row_ends = count - (cut ? 1 : 0);
  const bool counted = settings.column_count > 1;
  const int64_t separators =
      counted ? row_ends * (settings.column_count - 1) + (cut ? checks->cut_fields - 1 : 0) : 0;
  const char* const bytes = rows.bytes + from;
  const end_counts counts = count_ends(bytes, to - from, counted ? settings.separator : '\n');
  const size_t invalid = counts.high ? from + find_invalid_utf8(bytes, to - from) : to;
  const bool marked = holds_mark_bytes(bytes, to - from);
  // A separator that is a newline ends fields with newlines, so none can
  // be inside one, and its rows have as many lines as separators and ends.
  const bool newline_separator = settings.separator == '\n';
  const bool clean = counts.ends == row_ends + separators;
  if ((!clean && !newline_separator) || invalid < to || marked)
    walk_rows(settings, rows.bytes, from, to, invalid, marked, checks);
  if (!clean)
    return count_newlines(bytes, to - from);
  return newline_separator ? counts.ends : row_ends;
}

// Notes in checks->warnings the row in progress, at rows.end, that read_row
// found |field| too long in, where a line break lies inside a field of it
// other than the last, as check_rows does for the rows before it: a line
// break that should have ended a row is the usual cause of a field too
// long.
void check_failing_row(const table_settings& settings, const split_rows& rows,
                       const too_long_field& field, row_checks* checks) {
  if (settings.separator == '\n')
    return;
  // The fields before the one too long, and where that one is not the
  // last, the bytes it was searched for a separator in.
  const size_t at_hand = rows.size - rows.end;
  const size_t window = field_window(settings);
  size_t searched = field.start;
  if (field.column < settings.column_count - 1)
    searched = at_hand - field.start < window ? at_hand : field.start + window;
  if (memchr(rows.bytes + rows.end, '\n', searched) != nullptr)
    note_row(rows.rows + 1, line_at(*checks, rows.bytes, rows.end), &checks->warnings.broken_rows,
             &checks->warnings.broken_row, &checks->warnings.broken_line);
}

// Notes in checks->warnings the encoding of an input whose first line has a
// zero byte at every other place, or at three of every four, and a page's
// opening line. check_rows looks at the first rows it checks; this, once
// the table ends, looks at the bytes at hand where it never did (the run
// failed before a row was whole). A reader that never had input has no
// bytes to look at.
void check_first_line(const table_settings& settings, const split_rows& rows, row_checks* checks) {
  if (!checks->first_line_checked && rows.bytes != nullptr)
    check_first_line_bytes(settings, rows.bytes + rows.end, rows.size - rows.end, checks);
}

}  // namespace

void start_checks_at(row_checks* checks, size_t count) { checks->checked = count; }

void check_rows(const table_settings& settings, const split_rows& rows, row_checks* checks) {
  const size_t from = checks->checked;
  const size_t to = rows.end;
  if (to <= from)
    return;
  const int64_t count = rows.rows - checks->rows_checked;
  const int64_t lines = settings.column_count > 0
                            ? check_lines(settings, rows, from, to, count, checks)
                            : count_newlines(rows.bytes + from, to - from);
  checks->checked = to;
  checks->rows_checked += count;
  checks->lines_checked += lines;
}

void drop_checked(row_checks* checks, size_t count) { checks->checked -= count; }

void check_new_bytes(const table_settings& settings, row_checks* checks, const char* bytes,
                     size_t size) {
  if (checks->newline_seen)
    return;
  const void* newline = memchr(bytes, '\n', size);
  const size_t first_line =
      newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - bytes) : size;
  if (settings.separator != kRecordSeparator &&
      memchr(bytes, kRecordSeparator, first_line) != nullptr)
    checks->warnings.record_separators = true;
  if (newline != nullptr) {
    checks->newline_seen = true;
    checks->warnings.lone_carriage_returns = false;
  } else if (memchr(bytes, '\r', size) != nullptr) {
    checks->warnings.lone_carriage_returns = true;
  }
}

int64_t line_at(const row_checks& checks, const char* bytes, size_t at) {
  return checks.lines_checked + count_newlines(bytes + checks.checked, at - checks.checked) + 1;
}

void check_cut_row(const table_settings& settings, const split_rows& rows, int32_t fields,
                   row_checks* checks) {
  checks->ended_inside_row = true;
  checks->cut_fields = fields;
  if (fields < settings.column_count) {
    checks->warnings.short_row = rows.rows + 1;
    checks->warnings.short_line = line_at(*checks, rows.bytes, rows.end);
    checks->warnings.short_fields = fields;
  }
}

void check_table_end(const table_settings& settings, const split_rows& rows,
                     const too_long_field* field, row_checks* checks) {
  if (checks->table_checked || settings.column_count <= 0)
    return;
  checks->table_checked = true;
  check_rows(settings, rows, checks);
  // Every byte after a byte-order mark starts a row, so an input that ended
  // with no row and no byte at hand (as a field too long leaves its row's)
  // had no byte but the mark.
  checks->warnings.empty_input = rows.rows == 0 && rows.end == rows.size;
  if (field != nullptr)
    check_failing_row(settings, rows, *field, checks);
  check_first_line(settings, rows, checks);
}

const row_warnings& check_rows_so_far(const table_settings& settings, const split_rows& rows,
                                      row_checks* checks) {
  check_rows(settings, rows, checks);
  if (settings.column_count > 0)
    check_first_line(settings, rows, checks);
  return checks->warnings;
}

size_t find_invalid_utf8(const char* bytes, size_t size) {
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
      if (at < next)
        continue;
      const size_t length = utf8_sequence(text + at, size - at);
      if (length == 0)
        return at;
      next = at + length;
    }
  }
  return size;
}
