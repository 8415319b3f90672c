#ifndef PLYX_TABLE_FIELD_FINDER_H_
#define PLYX_TABLE_FIELD_FINDER_H_

// The field finder: where each field of a row ends, from the step masks,
// and the walk over a row's fields that the reader and the row paths take.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "settings/table_settings.h"
#include "table/step_masks.h"

// Where fields end. A row is fields joined by the separator, ended by a
// newline; the last field ends at the newline (a separator in it is data),
// every other at the separator (a newline in it is data). A field must end
// within its window, field_window bytes from its start.
//
// The bytes are looked at a step of kStepSize bytes (64, or 32 on a 32-bit
// machine) at a time, and a step is two masks, one bit per byte:
//
//   load_step(p):     separators = bit i set where p[i] == separator
//                     newlines   = bit i set where p[i] == '\n'
//   find_field_end(field, from):
//     if from is outside the step loaded: load_step(from)
//     ends = (last column ? newlines : separators) >> (from - step)
//     if ends != 0: the field ends at from + lowest set bit of ends
//     else: load the next step and look once more; past that the field
//           is long, and memchr searches the rest of its window
//     found field_window bytes or more from field: too long (a field
//     holds field_window - 1 bytes at most)
//
// Most fields are short, so most end in the step already loaded: one
// shift, one test and one count of trailing zeros per field, and the step
// serves the fields (and rows) that follow. The masks and their forms are
// step_masks.h's. A step that would run past the bytes at hand is looked
// at in a copy, its masks cut at the end, so the finder never reads past
// what it is given; the copies of the row paths do (the slack,
// kInputSlack, which the reader keeps past its bytes).
//
// Over that lies the one walk over a row's fields, next_field: a cursor
// (the column, where its field starts, where the search resumes, the step)
// is moved to the next field, which is found, cut (the input ended in it)
// too long, or open (the bytes end first, and more input decides). The
// reader resumes its cursor across reads; the row paths start a fresh one
// for each row. A one-step row, one that lies in one step (most rows of a
// narrow table), is taken whole from the masks without the walk
// (find_one_step_row, explained where it is written).

/// Finds where fields end many bytes at a time. The separators and the
/// newlines of a step of up to kStepSize bytes are found at once, as one bit
/// per byte, and every field that ends in the step is taken from the masks.
/// Callers keep one finder for the bytes of one span (a block of rows, or a
/// row) and pass it to every find_field_end on that span.
struct field_finder {
  /// The kStepSize bytes the masks describe; the span may end inside them.
  const char* step = nullptr;
  step_mask separators = 0;  ///< bit i: step[i] is the separator
  step_mask newlines = 0;    ///< bit i: step[i] is a newline
};

/// The finder for the step that starts at |from|. Nothing at or past |end|
/// is read: a step that would run past it is scanned from a copy, and its
/// masks hold no bit past the end. (Returned as a value, so that the
/// finder of a caller's loop never has its address taken and can stay in
/// registers.)
inline field_finder load_step(const char* from, const char* end, char separator) {
  const step_masks masks = find_step_masks(from, end, separator);
  return {from, masks.separators, masks.newlines};
}

/// The bytes within which a field must end, its terminator included. The
/// setting is cell_size, named for the cells it sizes, but it bounds every
/// field alike, the control field too, which is never a cell.
inline size_t field_window(const table_settings& settings) {
  return static_cast<size_t>(settings.cell_size);
}

/// The byte that ends the field of |column|: the separator for every column
/// but the last, the newline for the last. Separators in the last field and
/// newlines in the others are data.
inline char field_terminator(const table_settings& settings, int32_t column) {
  return column == settings.column_count - 1 ? '\n' : settings.separator;
}

/// How the search for a field's end came out.
enum class field_end {
  found,     ///< the byte that ends the field is at *at
  too_long,  ///< field_window bytes from the field's start hold no such byte
  open,      ///< the bytes end first: more input, or its end, decides
};

/// Where the field of |column| that starts at |field| ends, searching from
/// |from| (where an earlier search of this field stopped, or |field|) up
/// to |end|. This is the one rule: a field ends at the first byte that
/// field_terminator names for it, which must come within field_window bytes of
/// its start, so a long field is caught without reading, or holding, the
/// rest of it.
__attribute__((always_inline)) inline field_end find_field_end(const table_settings& settings,
                                                               int32_t column, const char* field,
                                                               const char* from, const char* end,
                                                               field_finder* finder,
                                                               const char** at) {
  const size_t window = field_window(settings);
  // The last field ends at a newline, the others at the separator. Where
  // the separator is a newline too, the two masks are the same, so which
  // mask to take is the column's question alone.
  const bool ends_at_newline = column == settings.column_count - 1;
  // The masks serve every field of the step; a search that starts outside
  // it loads the step that starts there. (Unsigned, so that a search
  // before the step, or one with no step yet, is outside too.)
  size_t offset = reinterpret_cast<uintptr_t>(from) - reinterpret_cast<uintptr_t>(finder->step);
  if (offset >= kStepSize) {
    if (from >= end)
      return static_cast<size_t>(end - field) >= window ? field_end::too_long : field_end::open;
    *finder = load_step(from, end, settings.separator);
    offset = 0;
  }
#ifdef __clang_analyzer__
  // A finder with no step yet (a null one) never gets here: no span lies
  // within kStepSize bytes of address 0, so the offset from null is always
  // outside. Said for the static analyser alone, which cannot know it; in
  // the build the hint costs instructions.
  if (finder->step == nullptr)
    __builtin_unreachable();
#endif
  step_mask ends = (ends_at_newline ? finder->newlines : finder->separators) >> offset;
  if (__builtin_expect(ends != 0, 1)) {
    *at = from + lowest_bit(ends);
    // Two returns rather than one of two values: the caller's branch on
    // the outcome then folds into this one.
    if (__builtin_expect(static_cast<size_t>(*at - field) < window, 1))
      return field_end::found;
    return field_end::too_long;
  }
  // A field that goes on into the next step is most often a short one that
  // crosses the steps' boundary; one that goes on past that step too is a
  // long one, and memchr, which moves faster than the steps over a long run,
  // searches the rest of its window.
  from = finder->step + kStepSize;
  if (from < end && static_cast<size_t>(from - field) < window) {
    *finder = load_step(from, end, settings.separator);
    ends = ends_at_newline ? finder->newlines : finder->separators;
    if (ends != 0) {
      *at = from + lowest_bit(ends);
      return static_cast<size_t>(*at - field) < window ? field_end::found : field_end::too_long;
    }
    from += kStepSize;
  }
  const bool window_ends_first = static_cast<size_t>(end - field) >= window;
  const char* limit = window_ends_first ? field + window : end;
  if (from < limit) {
    const void* hit =
        memchr(from, field_terminator(settings, column), static_cast<size_t>(limit - from));
    if (hit != nullptr) {
      *at = static_cast<const char*>(hit);
      return field_end::found;
    }
  }
  return window_ends_first ? field_end::too_long : field_end::open;
}

/// Where a walk over one row's fields stands, as offsets from the row's
/// first byte, so that it survives a move of the bytes (the finder does
/// not: whoever moves them starts it anew).
struct field_cursor {
  int32_t column = 0;   ///< the field being looked for
  size_t field = 0;     ///< where it starts
  size_t scan = 0;      ///< the bytes before this cannot end it
  field_finder finder;  ///< the step last loaded
};

/// Where a field lies: from |start| up to |stop|, its terminator (if any)
/// at |stop|. (No initialisers: a row's worth of them is made for every
/// row written.)
struct field_bounds {
  size_t start;
  size_t stop;
};

/// How next_field came out.
enum class field_outcome {
  found,     ///< a field ended at its terminator
  cut,       ///< a field ended with the input: the row ends there
  too_long,  ///< the field of cursor.column holds field_window bytes or more
  open,      ///< the bytes end first, and more input decides
};

/// Takes the next field of the row of |size| bytes at |row|: on found and
/// cut its bounds are in |*bounds| and the cursor stands at the next field;
/// on open it remembers how far the search got. Bytes that end inside a
/// field end it (cut) where the input has |ended|: the fields after it are
/// empty, each cut at the same place.
__attribute__((always_inline)) inline field_outcome next_field(const table_settings& settings,
                                                               const char* row, size_t size,
                                                               bool ended, field_cursor* cursor,
                                                               field_bounds* bounds) {
  const char* at = nullptr;
  switch (find_field_end(settings, cursor->column, row + cursor->field, row + cursor->scan,
                         row + size, &cursor->finder, &at)) {
    case field_end::found: {
      const size_t stop = static_cast<size_t>(at - row);
      *bounds = {cursor->field, stop};
      ++cursor->column;
      cursor->field = cursor->scan = stop + 1;
      return field_outcome::found;
    }
    case field_end::too_long:
      return field_outcome::too_long;
    case field_end::open:
      break;
  }
  cursor->scan = size;
  if (!ended)
    return field_outcome::open;
  *bounds = {cursor->field, size};
  ++cursor->column;
  cursor->field = size;
  return field_outcome::cut;
}

/// Takes all the fields of a row that lies whole in the |size| bytes at
/// |row|, their bounds into bounds[0] to bounds[column_count - 1], going on
/// with |finder|. Returns false where one goes on past the bytes or is too
/// long: the row is read_row's. The same walk as next_field's, with the
/// last field, the one that ends at a newline, taken apart from the others
/// so that no field has to ask which it is.
__attribute__((always_inline)) inline bool take_whole_row(const table_settings& settings,
                                                          const char* row, size_t size,
                                                          field_finder* finder,
                                                          field_bounds* bounds) {
  field_cursor cursor;
  cursor.finder = *finder;
  const int32_t last = settings.column_count - 1;
  // The column is counted here too, where the compiler sees that it is
  // not the last.
  for (int32_t column = 0; column < last; ++column) {
    cursor.column = column;
    if (next_field(settings, row, size, false, &cursor, &bounds[column]) != field_outcome::found)
      return false;
  }
  cursor.column = last;
  if (next_field(settings, row, size, false, &cursor, &bounds[last]) != field_outcome::found)
    return false;
  *finder = cursor.finder;
  return true;
}

/// A one-step row: one that lies in one step, every field but the last
/// ended by a separator, the last by the newline, all of it shorter than a
/// field's window. Most rows of most tables are such.
struct one_step_row {
  step_mask ends;  ///< bit i: row[i] is a separator; column_count - 1 or more, all below line
  size_t line;     ///< where the newline that ends the row is
};

/// Tells whether the row at |row| is a one-step row, and then where its fields end,
/// from the step's masks alone: no terminator to choose and no window for
/// each field (no field of a row shorter than a window is too long), and no
/// question whether a field leaves the step.
///
///   offset = row - step        (a row that starts outside it loads one)
///   line = lowest bit of (newlines >> offset)
///     none: the row goes on past the step; the step that starts at the
///           row is loaded, and looked at once more
///   line >= field_window: a field may be too long
///   ends = (separators >> offset) below bit line
///   fewer than column_count - 1 bits in ends: the row's first line break
///     lies in a field before the last (or the separator is the newline)
///
/// Then field c < column_count - 1 ends at the lowest bit of ends once c
/// bits were cleared (take_one_step_end), and the last at line. Where it
/// returns false, the walk (take_whole_row), which knows every rule, takes
/// the row from its start; the finder it leaves is as good a start as any.
__attribute__((always_inline)) inline bool find_one_step_row(const table_settings& settings,
                                                             const char* row, const char* end,
                                                             field_finder* finder,
                                                             one_step_row* shape) {
  size_t offset = reinterpret_cast<uintptr_t>(row) - reinterpret_cast<uintptr_t>(finder->step);
  if (offset >= kStepSize) {
    if (row >= end)
      return false;
    *finder = load_step(row, end, settings.separator);
    offset = 0;
  }
  step_mask newlines = finder->newlines >> offset;
  if (newlines == 0) {
    if (offset == 0)
      return false;
    *finder = load_step(row, end, settings.separator);
    offset = 0;
    newlines = finder->newlines;
    if (newlines == 0)
      return false;
  }
  const size_t line = static_cast<size_t>(lowest_bit(newlines));
  if (line >= field_window(settings))
    return false;
  const step_mask ends = (finder->separators >> offset) & ((step_mask{1} << line) - 1);
  const int32_t last = settings.column_count - 1;
  if (last > 0) {
    step_mask rest = ends;
    for (int32_t column = 1; column < last; ++column)
      rest &= rest - 1;
    if (rest == 0)
      return false;
  }
  *shape = {ends, line};
  return true;
}

/// Where the next field of a one-step row but its last ends, taking that
/// separator out of |shape|.
inline size_t take_one_step_end(one_step_row* shape) {
  const size_t stop = static_cast<size_t>(lowest_bit(shape->ends));
  shape->ends &= shape->ends - 1;
  return stop;
}

#endif  // PLYX_TABLE_FIELD_FINDER_H_
