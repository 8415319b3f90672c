#ifndef PLYX_TABLE_ROW_READER_H_
#define PLYX_TABLE_ROW_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(PLYX_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

#include "settings/table_settings.h"

// ------------------------------------------------------------ field ends

/// One bit per byte of a step. A machine word: 64 bits where registers hold
/// that many, 32 where they do not, so that a 32-bit machine spends nothing
/// on arithmetic across two registers. (x86 always has SSE2 at 64 bits.)
/// PLYX_NARROW_STEP gives a 64-bit build the 32-bit form, for its tests.
#if UINTPTR_MAX > 0xffffffff && !defined(PLYX_NARROW_STEP)
using step_mask = uint64_t;
#else
using step_mask = uint32_t;
#endif

/// The index of the lowest bit set in |mask|, which must not be zero.
inline int lowest_bit(uint64_t mask) { return __builtin_ctzll(mask); }
inline int lowest_bit(uint32_t mask) { return __builtin_ctz(mask); }

/// Finds where fields end many bytes at a time. The separators and the
/// newlines of a step of up to kStepSize bytes are found at once, as one bit
/// per byte, and every field that ends in the step is taken from the masks.
/// Callers keep one finder for the bytes of one span (a block of rows, or a
/// row) and pass it to every find_field_end on that span.
struct field_finder {
  static constexpr size_t kStepSize = 8 * sizeof(step_mask);
  /// The kStepSize bytes the masks describe; the span may end inside them.
  const char* step = nullptr;
  step_mask separators = 0;  ///< bit i: step[i] is the separator
  step_mask newlines = 0;    ///< bit i: step[i] is a newline
};

/// The positions of the separators and the newlines in one step.
struct step_masks {
  step_mask separators;
  step_mask newlines;
};

#if defined(__SSE2__) && !defined(PLYX_PORTABLE_SCAN)

/// The separators and newlines of the kStepSize bytes at |bytes|.
inline step_masks find_in_step(const char* bytes, char separator) {
  const __m128i separator_bytes = _mm_set1_epi8(separator);
  const __m128i newline_bytes = _mm_set1_epi8('\n');
  step_mask separators = 0;
  step_mask newlines = 0;
  for (size_t part = 0; part < field_finder::kStepSize / 16; ++part) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    separators |=
        step_mask{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, separator_bytes)))}
        << (16 * part);
    newlines |=
        step_mask{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline_bytes)))}
        << (16 * part);
  }
  return {separators, newlines};
}

#else

/// The high bit of every byte of |word| that equals the byte of |pattern|
/// repeated; exact, as no carry crosses from one byte into the next.
inline step_mask matching_bytes(step_mask word, step_mask pattern) {
  const step_mask low_bits = static_cast<step_mask>(0x7f7f7f7f7f7f7f7f);
  step_mask differ = word ^ pattern;
  return ~(((differ & low_bits) + low_bits) | differ) & ~low_bits;
}

/// Gathers the high bits of a word's bytes into its low bits, byte i to bit
/// i: the multiply moves each to its place, and no two products meet, so
/// no carry disturbs them.
inline uint64_t gather_high_bits(uint64_t high_bits) {
  return ((high_bits >> 7) * 0x0102040810204080) >> 56;
}
inline uint32_t gather_high_bits(uint32_t high_bits) {
  return (((high_bits >> 7) * 0x00204081) >> 21) & 0xf;
}

inline uint64_t swap_bytes(uint64_t word) { return __builtin_bswap64(word); }
inline uint32_t swap_bytes(uint32_t word) { return __builtin_bswap32(word); }

/// The separators and newlines of the kStepSize bytes at |bytes|, a word at
/// a time; the portable form of the same masks.
inline step_masks find_in_step(const char* bytes, char separator) {
  // Unsigned throughout: the constant alone is a signed 64-bit number, and a
  // separator above 127 would overflow it.
  const step_mask every_byte = static_cast<step_mask>(0x0101010101010101);
  const step_mask separator_bytes = every_byte * static_cast<unsigned char>(separator);
  const step_mask newline_bytes = every_byte * step_mask{'\n'};
  step_mask separators = 0;
  step_mask newlines = 0;
  for (size_t part = 0; part < field_finder::kStepSize / sizeof(step_mask); ++part) {
    step_mask word;
    memcpy(&word, bytes + sizeof word * part, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Byte i of the step must be bit i of the masks on every machine.
    word = swap_bytes(word);
#endif
    separators |= gather_high_bits(matching_bytes(word, separator_bytes)) << (sizeof word * part);
    newlines |= gather_high_bits(matching_bytes(word, newline_bytes)) << (sizeof word * part);
  }
  return {separators, newlines};
}

#endif

/// The finder for the step that starts at |from|. Nothing at or past |end|
/// is read: a step that would run past it is scanned from a copy, and its
/// masks hold no bit past the end. (Returned as a value, so that the
/// finder of a caller's loop never has its address taken and can stay in
/// registers.)
inline field_finder load_step(const char* from, const char* end, char separator) {
  size_t available = static_cast<size_t>(end - from);
  if (available >= field_finder::kStepSize) {
    step_masks masks = find_in_step(from, separator);
    return {from, masks.separators, masks.newlines};
  }
  char copy[field_finder::kStepSize] = {};
  memcpy(copy, from, available);
  step_masks masks = find_in_step(copy, separator);
  step_mask inside = (step_mask{1} << available) - 1;
  return {from, masks.separators & inside, masks.newlines & inside};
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
  too_long,  ///< cell_size bytes from the field's start hold no such byte
  open,      ///< the bytes end first: more input, or its end, decides
};

/// Where the field of |column| that starts at |field| ends, searching from
/// |from| (where an earlier search of this field stopped, or |field|) up
/// to |end|. This is the one rule: a field ends at the first byte that
/// field_terminator names for it, which must come within cell_size bytes of
/// its start, so a long field is caught without reading, or holding, the
/// rest of it.
__attribute__((always_inline)) inline field_end find_field_end(const table_settings& settings,
                                                               int32_t column, const char* field,
                                                               const char* from, const char* end,
                                                               field_finder* finder,
                                                               const char** at) {
  const size_t window = static_cast<size_t>(settings.cell_size);
  // Where the separator is a newline too, the two masks are the same.
  const bool ends_at_newline = field_terminator(settings, column) == '\n';
  // The masks serve every field of the step; a search that starts outside
  // it loads the step that starts there. (Unsigned, so that a search
  // before the step, or one with no step yet, is outside too.)
  size_t offset = reinterpret_cast<uintptr_t>(from) - reinterpret_cast<uintptr_t>(finder->step);
  if (offset >= field_finder::kStepSize) {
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
    return static_cast<size_t>(*at - field) < window ? field_end::found : field_end::too_long;
  }
  // A field that goes on into the next step is most often a short one that
  // crosses the steps' boundary; one that goes on past that step too is a
  // long one, and memchr, which moves faster than the steps over a long run,
  // searches the rest of its window.
  from = finder->step + field_finder::kStepSize;
  if (from < end && static_cast<size_t>(from - field) < window) {
    *finder = load_step(from, end, settings.separator);
    ends = ends_at_newline ? finder->newlines : finder->separators;
    if (ends != 0) {
      *at = from + lowest_bit(ends);
      return static_cast<size_t>(*at - field) < window ? field_end::found : field_end::too_long;
    }
    from += field_finder::kStepSize;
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

/// Bytes that can be read past the bytes at hand (see rows_at_hand), so that
/// a row's bytes can be copied with moves of a fixed size that run past it.
constexpr size_t kInputSlack = 64;

/// A byte-order mark that may start the input.
struct byte_order_mark {
  const char* bytes;
  size_t size;
  /// Null for UTF-8, whose mark is dropped; else the encoding the mark
  /// shows, whose text is not bytes of a table and is refused.
  const char* encoding;
  const char* family;  ///< the encoding whichever its byte order, as iconv names it
};

/// The marks of a mistake that the rows read show. They never change the
/// mark-up; they are there to be warned of.
struct row_marks {
  int64_t broken_rows = 0;   ///< rows with a line break inside a field other than the last
  int64_t broken_row = 0;    ///< the first of them, one-based
  int64_t broken_line = 0;   ///< the line on which it starts
  int64_t short_row = 0;     ///< the row that the end of the input cut short, or 0
  int64_t short_line = 0;    ///< the line on which it starts
  int32_t short_fields = 0;  ///< the fields it has, fewer than column_count
};

/// Splits input into rows. The input is handed over in blocks (input_space,
/// take_input, end_input) and kept in one buffer that holds the row being
/// read and whatever has arrived after it, so a row is always one contiguous
/// span of bytes, however many blocks it crossed. Bytes are never recoded,
/// except that a CR directly followed by LF is dropped as it arrives, and so
/// is a UTF-8 byte-order mark (BOM: EF BB BF) that starts the input; a UTF-16
/// or UTF-32 one is noted in |refused_mark|.
struct row_reader {
  /// |capacity| bytes, and kInputSlack more past them that are never input.
  char* bytes = nullptr;
  size_t capacity = 0;
  size_t size = 0;  ///< bytes ready to be split
  /// Bytes after |size| kept back until the next ones show what they are:
  /// a CR that may precede an LF, or the first bytes of a BOM.
  size_t held = 0;
  bool start_checked = false;                     ///< the start of the input was checked for a BOM
  bool ended = false;                             ///< the input has no more bytes
  const byte_order_mark* refused_mark = nullptr;  ///< a UTF-16 or UTF-32 one that starts it

  // The row in progress, as offsets into |bytes|.
  size_t row_start = 0;    ///< first byte of the row (of the next one between rows)
  size_t field_start = 0;  ///< first byte of the field being read
  size_t field_end = 0;    ///< end of the last field read, terminator excluded
  size_t scan = 0;         ///< bytes before this cannot end the field being read
  int32_t field = 0;       ///< index of the field being read
  bool in_row = false;
  int64_t row_number = 0;         ///< one-based number of the row in progress or last read
  bool ended_inside_row = false;  ///< the last row read ended with the input, not a newline

  // The rows before |checked| were counted and checked for the marks of a
  // mistake (see check_rows).
  size_t checked = 0;
  int64_t rows_checked = 0;   ///< rows that end before |checked|
  int64_t lines_checked = 0;  ///< newlines in the input before |checked|
  row_marks marks;
};

/// Bytes of the input as they stood there. For a row read_row returns:
/// its fields joined by the separator, the last field's terminator left
/// out; fewer separators than columns mean the input ended inside the row.
struct table_row {
  const char* bytes = nullptr;
  size_t size = 0;
};

enum class read_status {
  row,             ///< a whole row is in |row|; it stays valid until input_space
  need_input,      ///< feed more input or end it, then call again
  end_of_table,    ///< no more rows
  field_too_long,  ///< reader.field holds more than cell_size - 1 bytes
};

/// Reads the next row, resuming the one in progress after need_input. Only
/// it can take a row that crossed reads, scanning each field once however
/// many reads it spans, and tell a field that is too long.
read_status read_row(const table_settings& settings, row_reader* reader, table_row* row);

/// Bytes of the input from the start of a row on: whole rows, and perhaps
/// the start of one that goes on past them.
struct row_block {
  const char* bytes = nullptr;
  size_t size = 0;
};

/// The bytes at hand from the next row on, for others to split into rows,
/// followed by at least kInputSlack readable bytes that are not input;
/// none while read_row is inside a row. pass_rows passes over the first
/// |size| of them, which held |rows| whole rows.
row_block rows_at_hand(const row_reader& reader);
void pass_rows(row_reader* reader, size_t size, int64_t rows);

/// The one-based line of the input on which the row at row_start begins.
/// Rows that hold newlines span lines, so this may lie past row_number.
int64_t row_start_line(const row_reader& reader);

/// Counts the rows read since the last call, and the newlines among them,
/// and notes in reader.marks those that show a line break inside a field
/// other than the last. Call it before the rows are dropped (by input_space)
/// and once the run ends; the rows are walked again only where their
/// newlines outnumber them, so a table without such rows costs nothing more
/// than the count of its lines.
void check_rows(const table_settings& settings, row_reader* reader);

/// What fill_reader came to.
enum class fill_status {
  filled,         ///< new input was taken, or its end
  read_failed,    ///< the read failed; its errno is returned
  out_of_memory,  ///< no room for the next block could be had
};

/// Reads the next block, of at most |read_size| bytes, from |fd| into the
/// reader, or marks the end of the input: the three calls below in one, as
/// the render loop needs them. On read_failed |*error| holds the errno.
fill_status fill_reader(row_reader* reader, int fd, size_t read_size, int* error);

/// Returns room for at least |wanted| bytes of new input, where the caller
/// places them before take_input; |*room| tells how much there is. Drops the
/// rows already returned, which invalidates them. Returns null when memory
/// cannot be had.
char* input_space(row_reader* reader, size_t wanted, size_t* room);

/// Accepts |count| bytes just placed in the space input_space returned.
void take_input(row_reader* reader, size_t count);

/// Marks the end of the input.
void end_input(row_reader* reader);

void free_reader(row_reader* reader);

/// Removes every CR that is directly followed by LF from |bytes|; returns
/// the new length.
size_t drop_cr_before_lf(char* bytes, size_t size);

#endif  // PLYX_TABLE_ROW_READER_H_
