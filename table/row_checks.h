#ifndef PLYX_TABLE_ROW_CHECKS_H_
#define PLYX_TABLE_ROW_CHECKS_H_

// The row checks: what the rows the reader splits give cause to warn of,
// the signs of a mistake in the input. They never change the mark-up, and
// a clean table must not pay for them, so they take the rows a block at a
// time, as the reader drops them before a refill and when the table ends,
// never row by row as the row paths write them:
//
//   check_rows(the block of |rows| rows since the last check):
//     counts = count_ends(block)     one pass: its newlines and separators
//                                    and the OR of its bytes (step_masks.h)
//     marked = holds_mark_bytes(block)   memchr of each mark byte, " \ and
//                                    [, up to the first (step_masks.h)
//     fewest = rows * column_count   a separator after each field but the
//                                    last and a newline after the last,
//                                    less what the input's end cut off
//     invalid = counts.high ? find_invalid_utf8(block) : none
//     if counts.ends != fewest (and the separator is no newline), a byte
//     is invalid, or marked:
//       walk_rows(block)             each row's fields walked as the row
//                                    paths take them, each mark's rule;
//                                    where marked, each field judged
//                                    for CSV quotes, backslash escapes and
//                                    the table's tags (judge_field)
//     lines += counts.ends == fewest ? rows     the clean count: one comparison
//                                    : the newlines, counted again
//
// Every row the reader splits has at least its fields' ends, so a block
// has the fewest only where no row has one more: none holds a line break
// inside a field before the last, or the separator in its last. A field in
// CSV quotes, with escapes or with a tag holds a mark byte. So a clean
// block costs one count of its bytes; one with a byte of 0x80 or more, a
// pass over those bytes alone; an off block or one with a mark byte, a
// walk of its fields and, if off, a second count. UTF-8 is judged on the
// bytes as they are, separators too: a separator is one byte of the text,
// and the first byte of a longer one (C3 of an e acute, say) must not make
// good text look bad. The rest is looked at once: the first line (a page's
// opening line, the zero bytes of UTF-16 or UTF-32) and the first rows
// (a separator that never comes), the carriage returns and the 1E bytes
// before the first newline as the bytes arrive, the row the input's end
// cut short, the row with a field too long, and a table without rows.
//
// A new warning is a member of row_warnings, its message in
// app/messages.cc and its rule beside those of its kind: a rule of each
// row in walk_rows, one of each field in judge_field, a look at the first
// line in check_first_line_bytes, one at the bytes as they arrive in
// check_new_bytes. walk_rows sees only the blocks that the count does not
// clear, so a row that breaks a new rule must have more ends than a clean
// one, or give the count a sign of its own, as bytes that are not UTF-8
// give it their high bit and the fields that judge_field looks for their
// mark bytes.

#include <cstddef>
#include <cstdint>

#include "settings/table_settings.h"

/// The warnings that the rows read give cause for: the signs of a mistake
/// in the input. They never change the mark-up.
struct row_warnings {
  int64_t broken_rows = 0;   ///< rows with a line break inside a field other than the last
  int64_t broken_row = 0;    ///< the first of them, one-based
  int64_t broken_line = 0;   ///< the line on which it starts
  int64_t short_row = 0;     ///< the row that the end of the input cut short, or 0
  int64_t short_line = 0;    ///< the line on which it starts
  int32_t short_fields = 0;  ///< the fields it has, fewer than column_count
  /// Rows with more fields than columns: their last field holds the
  /// separator.
  int64_t extra_fields_rows = 0;
  int64_t extra_fields_row = 0;   ///< the first of them, one-based
  int64_t extra_fields_line = 0;  ///< the line on which it starts
  int64_t foreign_rows = 0;       ///< rows that hold bytes that are not UTF-8
  int64_t foreign_row = 0;        ///< the first of them, one-based
  int64_t foreign_line = 0;       ///< the line on which it starts
  /// Rows with a field in CSV quotes: it starts and ends with '"', or holds
  /// '""'.
  int64_t quoted_rows = 0;
  int64_t quoted_row = 0;   ///< the first of them, one-based
  int64_t quoted_line = 0;  ///< the line on which it starts
  /// Rows with a field that holds the backslash escapes of a database's or
  /// jq's text form (\N, \\, \t, \040...).
  int64_t escaped_rows = 0;
  int64_t escaped_row = 0;   ///< the first of them, one-based
  int64_t escaped_line = 0;  ///< the line on which it starts
  /// Rows with a field that holds a tag of the table's mark-up ([[/cell]],
  /// [[row...), which would end a cell, a row or the table in the page;
  /// none counted in a page that plyx wrote.
  int64_t tagged_rows = 0;
  int64_t tagged_row = 0;   ///< the first of them, one-based
  int64_t tagged_line = 0;  ///< the line on which it starts
  /// Carriage returns came, and no newline: old Mac line ends made the
  /// input one row.
  bool lone_carriage_returns = false;
  /// The input starts with the opening line of a table: it is a page that
  /// plyx wrote, given back as input.
  bool page = false;
  /// UTF-16 or UTF-32 without a byte-order mark, as the zero bytes of the
  /// first line show it (UTF-16LE, say), or null. The other warnings follow
  /// from reading such text as bytes and say nothing of use.
  const char* unmarked_encoding = nullptr;
  /// The separator does not occur in the first rows checked (or, where the
  /// run failed before a row was whole, the bytes at hand), though the table
  /// has more than one column: the input is one row, or a field in it is
  /// too long. The line breaks inside fields, the row cut short and the
  /// fields too many follow from it and say nothing of use.
  bool separator_missing = false;
  /// Where the separator is missing, the byte among , ; tab | that occurs
  /// column_count - 1 times on every line there instead, or 0.
  char separator_found = '\0';
  /// Byte 1E came before the first newline, and is not the separator: the
  /// records ended by 1E that sqlite3 -ascii writes (its fields end in 1F).
  bool record_separators = false;
  /// The input had no byte, or a byte-order mark alone: the table has no
  /// rows.
  bool empty_input = false;
};

/// The rows the reader has split, as it hands them to the checks: in its
/// buffer |bytes|, the rows before |end| are whole and passed over, |rows|
/// of them since the input began, and the bytes from |end| to |size| are at
/// hand, not yet rows: read_row's row in progress, if there is one, starts
/// at |end|.
struct split_rows {
  const char* bytes = nullptr;
  size_t end = 0;
  size_t size = 0;
  int64_t rows = 0;
};

/// The field too long that read_row found in its row in progress: its
/// column, and where it starts in the row.
struct too_long_field {
  int32_t column = 0;
  size_t start = 0;
};

/// How far the checks have come through the reader's rows, and what they
/// found. The rows before |checked| in the reader's buffer are counted and
/// checked; the reader tells the checks when it drops them (drop_checked).
struct row_checks {
  size_t checked = 0;
  int64_t rows_checked = 0;         ///< rows that end before |checked|
  int64_t lines_checked = 0;        ///< newlines in the input before |checked|
  bool newline_seen = false;        ///< a newline has come (until then, CRs are looked for)
  bool first_line_checked = false;  ///< for a page's opening line and the zeros of UTF-16 or UTF-32
  bool table_checked = false;       ///< the table ended, and every row of it was checked
  /// The last row read ended with the input, not a newline, after
  /// |cut_fields| fields, column_count or fewer: it lacks the ends that
  /// count_ends counts of the other rows.
  bool ended_inside_row = false;
  int32_t cut_fields = 0;
  row_warnings warnings;  ///< what the rows checked give cause for
};

/// The first |count| bytes of the reader's buffer are no rows (a byte-order
/// mark): the checks begin after them.
void start_checks_at(row_checks* checks, size_t count);

/// Checks the rows from checks->checked up to rows.end: counts them and
/// their newlines, and notes in checks->warnings what they show, a line
/// break inside a field other than the last, a separator inside the last
/// field, bytes that are not UTF-8, fields in CSV quotes, with backslash
/// escapes or with the table's tags, and in the first of them the first
/// line and a separator that none of them holds. With no columns (a reader
/// never started) it only counts.
void check_rows(const table_settings& settings, const split_rows& rows, row_checks* checks);

/// The reader dropped the first |count| bytes of its buffer, every row in
/// them checked, and moved the rest down.
void drop_checked(row_checks* checks, size_t count);

/// Looks at the |size| bytes just taken at |bytes|, CR LF dropped: until
/// the first newline comes, a carriage return may be an old Mac line end,
/// and a byte 1E that is not the separator the end of a record.
void check_new_bytes(const table_settings& settings, row_checks* checks, const char* bytes,
                     size_t size);

/// The one-based line of the input on which the byte at |at| in the
/// reader's buffer |bytes| lies, |at| at or past checks.checked.
int64_t line_at(const row_checks& checks, const char* bytes, size_t at);

/// Notes read_row's row in progress, at rows.end, which the input's end
/// ended after |fields| fields: cut short where that is fewer than
/// column_count, the others left empty.
void check_cut_row(const table_settings& settings, const split_rows& rows, int32_t fields,
                   row_checks* checks);

/// The checks of the table's end, once: the rows not yet checked, the row
/// in progress where read_row found |field| too long in it (null where the
/// table ended at the input's end), a table without rows, and the first
/// line where no row before showed it (the run failed before a row was
/// whole).
void check_table_end(const table_settings& settings, const split_rows& rows,
                     const too_long_field* field, row_checks* checks);

/// What the rows split so far give cause to warn of, wherever the run
/// stopped: the rows not yet checked are checked, and the first line, where
/// no row showed it, is judged from the bytes at hand.
const row_warnings& check_rows_so_far(const table_settings& settings, const split_rows& rows,
                                      row_checks* checks);

/// Where the first byte that is not part of a UTF-8 sequence lies in the
/// |size| bytes at |bytes|, as they are, or |size|; a sequence that the end
/// of the bytes cuts short is not one. Steps of 64 bytes below 0x80 are
/// passed over whole.
size_t find_invalid_utf8(const char* bytes, size_t size);

#endif  // PLYX_TABLE_ROW_CHECKS_H_
