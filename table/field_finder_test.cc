// The field finder against a byte at a time: where fields end, in spans
// of random bytes walked as the reader and the row paths walk them, and
// which rows the one-step row path may take.

#include "table/field_finder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <random>

#include "table/test_support.h"

namespace {

// What find_field_end must say, found a byte at a time.
field_end model_field_end(const table_settings& settings, int32_t column, const char* field,
                          const char* from, const char* end, const char** at) {
  const char terminator = column == settings.column_count - 1 ? '\n' : settings.separator;
  const size_t window = static_cast<size_t>(settings.cell_size);
  for (const char* p = from; p < end && static_cast<size_t>(p - field) < window; ++p) {
    if (*p == terminator) {
      *at = p;
      return field_end::found;
    }
  }
  return static_cast<size_t>(end - field) >= window ? field_end::too_long : field_end::open;
}

// |size| random bytes in a heap block of exactly that size, so that a read
// past them is caught under ASan and valgrind. Fields of every length: a
// terminator every few bytes in some spans, every few hundred in others.
std::unique_ptr<char[]> random_span(std::mt19937* random, char separator, size_t size) {
  const char alphabet[] = {separator, '\n', 'a', '\0', '\xF0', '\x80'};
  uint32_t sparseness = 1 + static_cast<uint32_t>((*random)() % 300);
  std::unique_ptr<char[]> bytes(new char[size]);
  for (size_t i = 0; i < size; ++i)
    bytes[i] =
        (*random)() % sparseness == 0 ? alphabet[(*random)() % 2] : alphabet[2 + (*random)() % 4];
  return bytes;
}

// Walks a span field by field, as the reader and the row paths do, and
// compares every answer with the model. The finder is carried across the
// span, as the reader keeps one, or made anew for each field; then the
// search resumes past bytes already known to hold no terminator, as after
// more input came.
void expect_model_field_ends(const table_settings& settings, const char* bytes, size_t size,
                             bool carried, std::mt19937* random) {
  const char* end = bytes + size;
  field_finder finder;
  const char* field = bytes;
  for (int32_t column = 0;; column = (column + 1) % settings.column_count) {
    const char* expected_at = nullptr;
    field_end expected = model_field_end(settings, column, field, field, end, &expected_at);
    const char* from = field;
    if (!carried) {
      finder = field_finder();
      const char* clear_to = expected == field_end::found ? expected_at : end;
      from += (*random)() % (static_cast<size_t>(clear_to - field) + 1);
    }
    const char* at = nullptr;
    field_end got = find_field_end(settings, column, field, from, end, &finder, &at);
    ASSERT_EQ(static_cast<int>(got), static_cast<int>(expected))
        << "field at " << field - bytes << " of " << size;
    if (got != field_end::found)
      return;
    ASSERT_EQ(at, expected_at) << "field at " << field - bytes << " of " << size;
    field = at + 1;
  }
}

// A check of one span of |size| random bytes at |bytes| with |settings|,
// the |span|th of its settings, which may draw on |random|.
using span_check = void (*)(const table_settings& settings, const char* bytes, size_t size,
                            int span, std::mt19937* random);

// Runs |check| on |spans| random spans of up to 700 bytes for each of the
// separators, each of the |cell_sizes| and each of the |column_counts|.
// The separators include a byte above 127, a zero byte and the newline
// itself; the cell sizes sit at and around the step's size (32 or 64 bytes,
// by the machine's word).
void check_random_spans(uint32_t seed, std::initializer_list<int32_t> cell_sizes,
                        std::initializer_list<int32_t> column_counts, int spans, span_check check) {
  std::mt19937 random(seed);
  for (char separator : {';', '\xF0', '\0', '\n'}) {
    for (int32_t cell_size : cell_sizes) {
      for (int32_t columns : column_counts) {
        SCOPED_TRACE(testing::Message() << "separator " << int{separator} << ", cell_size "
                                        << cell_size << ", columns " << columns);
        table_settings settings = make_settings(columns, -1, cell_size, separator);
        for (int span = 0; span < spans; ++span) {
          size_t size = random() % 700;
          std::unique_ptr<char[]> bytes = random_span(&random, separator, size);
          check(settings, bytes.get(), size, span, &random);
        }
      }
    }
  }
}

TEST(FindFieldEnd, AgreesWithAByteAtATimeSearch) {
  check_random_spans(20261223, {1, 2, 31, 32, 33, 63, 64, 65, 127, 129, 1000}, {1, 3}, 60,
                     [](const table_settings& settings, const char* bytes, size_t size, int span,
                        std::mt19937* random) {
                       expect_model_field_ends(settings, bytes, size, span % 2 == 0, random);
                     });
}

// The bounds of a one-step row's fields, as the row paths take them;
// false where find_one_step_row finds the row is not one.
bool take_one_step_row(const table_settings& settings, const char* row, const char* end,
                       field_finder* finder, field_bounds* bounds) {
  one_step_row shape;
  if (!find_one_step_row(settings, row, end, finder, &shape))
    return false;
  size_t start = 0;
  for (int32_t column = 0; column < settings.column_count - 1; ++column) {
    const size_t stop = take_one_step_end(&shape);
    bounds[column] = {start, stop};
    start = stop + 1;
  }
  bounds[settings.column_count - 1] = {start, shape.line};
  return true;
}

// Walks a span row by row with the finder carried, as the row paths do, and
// checks every row find_one_step_row takes against take_whole_row's bounds,
// found with a fresh finder.
void expect_one_step_rows_as_whole(const table_settings& settings, const char* bytes, size_t size) {
  const char* end = bytes + size;
  const int32_t columns = settings.column_count;
  field_finder finder;
  for (const char* row = bytes; row < end;) {
    field_bounds got[16];
    field_bounds expected[16];
    const size_t left = static_cast<size_t>(end - row);
    field_finder fresh;
    const bool whole = take_whole_row(settings, row, left, &fresh, expected);
    if (take_one_step_row(settings, row, end, &finder, got)) {
      ASSERT_TRUE(whole) << "row at " << row - bytes;
      for (int32_t column = 0; column < columns; ++column) {
        ASSERT_EQ(got[column].start, expected[column].start) << "row at " << row - bytes;
        ASSERT_EQ(got[column].stop, expected[column].stop) << "row at " << row - bytes;
      }
    } else if (!take_whole_row(settings, row, left, &finder, got)) {
      return;
    }
    row += expected[columns - 1].stop + 1;
  }
}

// A one-step row is taken only where take_whole_row, which knows every rule,
// takes it the same way: on random spans, and on rows of each kind it must
// leave to the walk (a line break in an early field, a row as long as a
// cell, one that runs past its step or past the bytes).
TEST(FindOneStepRow, TakesOnlyWhatTakeWholeRowTakesTheSameWay) {
  check_random_spans(
      20261226, {1, 2, 8, 31, 32, 33, 63, 64, 65, 1000}, {1, 2, 4, 16}, 40,
      [](const table_settings& settings, const char* bytes, size_t size, int /*span*/,
         std::mt19937* /*random*/) { expect_one_step_rows_as_whole(settings, bytes, size); });
}

TEST(FindOneStepRow, LeavesTheRowsItCannotTakeWhole) {
  struct row_case {
    const char* name;
    std::string bytes;
    size_t row;  // where the row starts in bytes
    int32_t cell_size;
    bool taken;
  } cases[] = {
      {"short", "a;b;c\n", 0, 64, true},
      {"separators in the last field", "a;b;c;d;e\n", 0, 64, true},
      {"empty fields", ";;\n", 0, 64, true},
      {"a line break in an early field", "a\nb;c\n", 0, 64, false},
      {"fields missing", "a;b\n", 0, 64, false},
      {"as long as a cell, its line break aside", "aa;bb;cc\n", 0, 8, false},
      {"a byte shorter", "aa;bb;cc\n", 0, 9, true},
      {"no line break", "a;b;c", 0, 64, false},
      {"past the step it starts in", std::string(60, 'x') + "\na;bbbbbbbbbb;c\n", 61, 64, true},
      {"longer than a step", "a;b;" + std::string(70, 'c') + "\n", 0, 1000, false},
  };
  for (const row_case& c : cases) {
    table_settings settings = make_settings(3, -1, c.cell_size);
    field_finder finder;
    if (c.row > 0)
      finder = load_step(c.bytes.data(), c.bytes.data() + c.bytes.size(), ';');
    field_bounds bounds[3];
    EXPECT_EQ(take_one_step_row(settings, c.bytes.data() + c.row, c.bytes.data() + c.bytes.size(),
                                &finder, bounds),
              c.taken)
        << c.name;
  }
}

}  // namespace
