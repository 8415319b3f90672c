#include "table/table_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

table_settings make_settings(int32_t columns, int32_t control_index) {
  table_settings settings;
  settings.cell_size = 64;
  settings.column_count = columns;
  settings.control_index = control_index;
  settings.separator = ';';
  settings.row_style = "color:red";
  settings.cell_style = "c";
  return settings;
}

// Writes the given rows through a writer of |capacity| bytes into a
// temporary file and returns what arrived there.
std::string render_rows(const table_settings& settings, std::initializer_list<table_row> rows,
                        size_t capacity = 4096) {
  FILE* file = tmpfile();
  table_writer writer;
  EXPECT_TRUE(start_writer(settings, fileno(file), capacity, &writer));
  for (const table_row& row : rows)
    write_row(settings, row, &writer);
  EXPECT_TRUE(flush_writer(&writer));
  free_writer(&writer);

  std::string out;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;)
    out += static_cast<char>(c);
  fclose(file);
  return out;
}

table_row row(const std::string& bytes, bool marked = false) {
  return table_row{bytes.data(), bytes.size(), marked};
}

TEST(WriteRow, WritesEveryFieldButTheControlField) {
  std::string a = "*;x;y";
  std::string b = "-;]]\";\n";
  EXPECT_EQ(render_rows(make_settings(3, 0), {row(a, true), row(b)}),
            "[[row style=\"color:red\"]][[cell style=\"c\"]]x[[/cell]][[cell style=\"c\"]]y"
            "[[/cell]][[/row]]\n"
            "[[row]][[cell style=\"c\"]]]]\"[[/cell]][[cell style=\"c\"]]\n[[/cell]][[/row]]\n");
}

TEST(WriteRow, SplitsOnlyAtTheFirstSeparators) {
  std::string bytes = "a;b;c;d";
  EXPECT_EQ(render_rows(make_settings(2, -1), {row(bytes)}),
            "[[row]][[cell style=\"c\"]]a[[/cell]][[cell style=\"c\"]]b;c;d[[/cell]][[/row]]\n");
}

TEST(WriteRow, FillsFieldsTheInputEndedBefore) {
  std::string one = "a";
  std::string two = "a;";
  const char* expected =
      "[[row]][[cell style=\"c\"]]a[[/cell]][[cell style=\"c\"]][[/cell]]"
      "[[cell style=\"c\"]][[/cell]][[/row]]\n";
  EXPECT_EQ(render_rows(make_settings(3, -1), {row(one)}), expected);
  EXPECT_EQ(render_rows(make_settings(3, -1), {row(two)}), expected);
}

TEST(WriteRow, OnlyControlColumnLeavesNoCell) {
  std::string bytes = "*";
  EXPECT_EQ(render_rows(make_settings(1, 0), {row(bytes, true), row(bytes, false)}),
            "[[row style=\"color:red\"]][[/row]]\n[[row]][[/row]]\n");
}

TEST(WriteRow, ZeroBytesAreWrittenWhole) {
  std::string bytes("a\0b", 3);
  const char expected[] = "[[row]][[cell style=\"c\"]]a\0b[[/cell]][[/row]]\n";
  EXPECT_EQ(render_rows(make_settings(1, -1), {row(bytes)}),
            std::string(expected, sizeof expected - 1));
}

TEST(WriteRow, SmallBuffersGiveTheSameBytes) {
  // Pieces larger than the buffer go out directly, the rest in order.
  std::string field(100, 'f');
  std::string bytes = "*;" + field + ";z";
  table_settings settings = make_settings(3, 0);
  std::string whole = render_rows(settings, {row(bytes, true), row(bytes)});
  const size_t capacities[] = {1, 7, 16, 99, 100, 101};
  for (size_t capacity : capacities)
    EXPECT_EQ(render_rows(settings, {row(bytes, true), row(bytes)}, capacity), whole) << capacity;
}

TEST(FlushWriter, KeepsTheFirstWriteErrorAndWritesNothingMore) {
  // After the first write a file takes the place of /dev/full, so the
  // descriptor would take bytes again. None may reach it: neither what the
  // buffer holds nor a piece too large for the buffer, which would go out
  // directly.
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  table_settings settings = make_settings(1, -1);
  table_writer writer;
  ASSERT_TRUE(start_writer(settings, fd, 16, &writer));
  write_table_opener(&writer);
  EXPECT_EQ(writer.error, ENOSPC);

  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(dup2(fileno(file), fd), fd);
  std::string field(100, 'f');
  write_row(settings, row(field), &writer);
  write_table_closer(&writer);
  EXPECT_FALSE(flush_writer(&writer));
  EXPECT_EQ(writer.error, ENOSPC);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
  free_writer(&writer);
  close(fd);
  fclose(file);
}

}  // namespace
