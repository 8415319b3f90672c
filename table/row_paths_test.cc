// The read row path, which takes every row the others leave: the rows a
// reader returns, written through buffers of every size. The paths for the
// rows at hand are held to it by the render tests, which put every row of
// a table on each of them in turn.

#include "table/row_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "table/test_support.h"

namespace {

// Writes the given rows through a writer of |capacity| bytes into a file
// in memory and returns what arrived there.
std::string render_rows(const table_settings& settings, std::initializer_list<table_row> rows,
                        size_t capacity = 4096) {
  int fd = memory_file("");
  table_writer writer;
  EXPECT_TRUE(start_writer(settings, fd, capacity, &writer));
  const row_plan plan = plan_rows(settings, writer);
  for (const table_row& row : rows)
    write_read_row(plan, row, &writer);
  EXPECT_TRUE(flush_writer(&writer));
  free_writer(&writer);
  std::string out = file_contents(fd);
  (void)close(fd);
  return out;
}

table_row row(const std::string& bytes) { return table_row{bytes.data(), bytes.size()}; }

TEST(WriteRow, WritesEveryFieldButTheControlField) {
  std::string a = "*;x;y";
  std::string b = "-;]]\n\";z";
  EXPECT_EQ(render_rows(make_settings(3, 0), {row(a), row(b)}),
            expected_row(true, {"x", "y"}) + expected_row(false, {"]]\n\"", "z"}));
}

TEST(WriteRow, SplitsOnlyAtTheFirstSeparators) {
  std::string bytes = "a;b;c;d";
  EXPECT_EQ(render_rows(make_settings(2), {row(bytes)}), expected_row(false, {"a", "b;c;d"}));
}

TEST(WriteRow, FillsFieldsTheInputEndedBefore) {
  std::string one = "a";
  std::string two = "a;";
  const std::string expected = expected_row(false, {"a", "", ""});
  EXPECT_EQ(render_rows(make_settings(3), {row(one)}), expected);
  EXPECT_EQ(render_rows(make_settings(3), {row(two)}), expected);
}

TEST(WriteRow, OnlyControlColumnLeavesNoCell) {
  std::string marked = "*";
  std::string plain = "x*";
  EXPECT_EQ(render_rows(make_settings(1, 0), {row(marked), row(plain)}),
            "[[row style=\"r\"]][[/row]]\n[[row]][[/row]]\n");
}

TEST(WriteRow, ZeroBytesAreWrittenWhole) {
  std::string bytes("a\0b", 3);
  EXPECT_EQ(render_rows(make_settings(1), {row(bytes)}), expected_row(false, {bytes}));
}

TEST(WriteRow, SmallBuffersGiveTheSameBytes) {
  // Pieces larger than the buffer go out directly, the rest in order.
  std::string field(100, 'f');
  std::string bytes = "*;" + field + ";z";
  table_settings settings = make_settings(3, 0);
  std::string plain = "-;" + field + ";z";
  std::string whole = render_rows(settings, {row(bytes), row(plain)});
  const size_t capacities[] = {1, 7, 16, 99, 100, 101};
  for (size_t capacity : capacities)
    EXPECT_EQ(render_rows(settings, {row(bytes), row(plain)}, capacity), whole) << capacity;
}

// The bounds read_row records for |bytes|, each field ended by the
// separator and the last by the row's end, as far as the row goes: a
// field the input ended in is the last one recorded.
std::vector<field_bounds> recorded_bounds(const std::string& bytes,
                                          const table_settings& settings) {
  std::vector<field_bounds> fields;
  size_t start = 0;
  for (int32_t column = 0; column < settings.column_count; ++column) {
    size_t stop = bytes.size();
    if (column < settings.column_count - 1)
      stop = std::min(bytes.find(settings.separator, start), bytes.size());
    fields.push_back({start, stop});
    if (stop == bytes.size())
      break;
    start = stop + 1;
  }
  return fields;
}

TEST(WriteRow, TakesTheRecordedBoundsOfAnyNumberOfFields) {
  // read_row keeps the bounds of a row's first fields, up to a limit, and
  // the path finds the rest again from where the last recorded one ends:
  // every count of them, none to all, must give the same row. The control
  // field is among them or past them, the row may be cut short before it
  // or inside it, and the last field holds separators.
  const table_settings settings = make_settings(4, 2, 200);
  const std::string x70(70, 'x');
  const struct {
    std::string bytes;
    std::string output;
  } cases[] = {
      {"a;b;*;d", expected_row(true, {"a", "b", "d"})},
      {"a;;x*;", expected_row(false, {"a", "", ""})},
      {x70 + ";b;*;" + x70, expected_row(true, {x70, "b", x70})},
      {"a;b;c;d;e", expected_row(false, {"a", "b", "d;e"})},
      {"a;b", expected_row(false, {"a", "b", ""})},
      {"a;b;", expected_row(false, {"a", "b", ""})},
      {"a;b;*", expected_row(true, {"a", "b", ""})},
      {"a;b;*;", expected_row(true, {"a", "b", ""})},
  };
  for (const auto& c : cases) {
    const std::vector<field_bounds> fields = recorded_bounds(c.bytes, settings);
    for (int32_t recorded = 0; recorded <= static_cast<int32_t>(fields.size()); ++recorded) {
      const table_row read{c.bytes.data(), c.bytes.size(), fields.data(), recorded};
      EXPECT_EQ(render_rows(settings, {read}), c.output)
          << c.bytes << ", " << recorded << " fields recorded";
    }
  }
}

TEST(WriteRow, TakesTheRecordedBoundsWithoutSearchingAgain) {
  // Bounds that disagree with the bytes show which the path took: a
  // recorded field is not searched again, so a separator in it is data.
  const std::string bytes = "a;b;c";
  const field_bounds fields[] = {{0, 3}};
  const table_row read{bytes.data(), bytes.size(), fields, 1};
  EXPECT_EQ(render_rows(make_settings(2), {read}), expected_row(false, {"a;b", "c"}));
}

}  // namespace
