// The whole table layer through render_table_sized: every row path at
// every read and buffer size, the failures it reports, and the warnings it
// finds.

#include "table/render_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "table/step_masks.h"
#include "table/test_support.h"

namespace {

const std::string kOpener = "[[table style=\"border-collapse:collapse\"]]\n";
const std::string kCloser = "[[/table]]\n";

struct rendered {
  render_result result;
  std::string output;
};

rendered render(const table_settings& settings, const std::string& input, size_t read_size,
                size_t write_size) {
  int in = memory_file(input);
  int out = memory_file("");
  rendered r;
  r.result = render_table_sized(settings, in, out, read_size, write_size);
  r.output = file_contents(out);
  (void)close(in);
  (void)close(out);
  return r;
}

struct render_case {
  const char* name;
  table_settings settings;
  std::string input;
  std::string output;          ///< all that is written, table lines included
  int64_t too_long_field = 0;  ///< with the row and its line, set for field_too_long
  int64_t too_long_row = 0;
  int64_t too_long_line = 0;
};

// Renders each case with reads of every size from one byte to past the whole
// input and through output buffers from one byte up, so that every block
// boundary meets every position and rows outgrow the buffer.
void expect_rendered(std::initializer_list<render_case> cases,
                     const std::vector<size_t>& write_sizes = {1, 7, 64, 4096}) {
  for (const render_case& c : cases) {
    for (size_t read_size = 1; read_size <= c.input.size() + 1; ++read_size) {
      for (size_t write_size : write_sizes) {
        rendered r = render(c.settings, c.input, read_size, write_size);
        std::string where = std::string(c.name) + ", read size " + std::to_string(read_size) +
                            ", write size " + std::to_string(write_size);
        EXPECT_EQ(r.output, c.output) << where;
        if (c.too_long_field != 0) {
          EXPECT_EQ(r.result.status, render_status::field_too_long) << where;
          EXPECT_EQ(r.result.field, c.too_long_field) << where;
          EXPECT_EQ(r.result.row, c.too_long_row) << where;
          EXPECT_EQ(r.result.line, c.too_long_line) << where;
        } else {
          EXPECT_EQ(r.result.status, render_status::done) << where;
        }
      }
    }
  }
}

TEST(RenderTable, WritesTheWholeTableWhereverBlocksEnd) {
  expect_rendered({
      {"plain and marked rows", make_settings(3, 0), "*;a;b\n;c;d\nx*;e;f\n",
       kOpener + expected_row(true, {"a", "b"}) + expected_row(false, {"c", "d"}) +
           expected_row(false, {"e", "f"}) + kCloser},
      {"empty input", make_settings(3, 0), "", kOpener + kCloser},
      {"CR LF dropped, lone CR kept", make_settings(2), "a;b\r\nc\r;d\r\r\n\r",
       kOpener + expected_row(false, {"a", "b"}) + expected_row(false, {"c\r", "d\r"}) +
           expected_row(false, {"\r", ""}) + kCloser},
      {"input ending inside a row", make_settings(4, 3), "a;b;c;*\nd;e",
       kOpener + expected_row(true, {"a", "b", "c"}) + expected_row(false, {"d", "e", ""}) +
           kCloser},
      {"too few separators run into the next line", make_settings(3), "a;b\nc\nd;e\n",
       kOpener + expected_row(false, {"a", "b\nc\nd", "e"}) + kCloser},
      {"surplus separators in the last cell", make_settings(2), "a;b;c;\n;\n",
       kOpener + expected_row(false, {"a", "b;c;"}) + expected_row(false, {"", ""}) + kCloser},
      {"zero bytes as data and as separator", make_settings(2, -1, 16, '\0'),
       std::string("a\0b\0\0\n\0\n", 8),
       kOpener + expected_row(false, {"a", std::string("b\0\0", 3)}) +
           expected_row(false, {"", ""}) + kCloser},
      {"a '*' separator ends the control field before it can mark the row",
       make_settings(3, 0, 16, '*'), "**a*b\n*x*y\n",
       kOpener + expected_row(false, {"", "a*b"}) + expected_row(false, {"x", "y"}) + kCloser},
      {"a '*' in the last field marks the row whatever the separator", make_settings(2, 1, 16, '*'),
       "a**\n", kOpener + expected_row(true, {"a"}) + kCloser},
      {"newline as separator", make_settings(2, -1, 16, '\n'), "a\nb\nc\n",
       kOpener + expected_row(false, {"a", "b"}) + expected_row(false, {"c", ""}) + kCloser},
      {"fields of exactly cell_size - 1 bytes", make_settings(2, -1, 4), "abc;def\r\nghi;jkl",
       kOpener + expected_row(false, {"abc", "def"}) + expected_row(false, {"ghi", "jkl"}) +
           kCloser},
      {"a huge cell_size with short fields", make_settings(2, 1, INT32_MAX), "a;*\nb;c\n",
       kOpener + expected_row(true, {"a"}) + expected_row(false, {"b"}) + kCloser},
      {"a byte-order mark before a marked row", make_settings(3, 0), "\xEF\xBB\xBF*;a;b\n;c;d\n",
       kOpener + expected_row(true, {"a", "b"}) + expected_row(false, {"c", "d"}) + kCloser},
      {"only a byte-order mark", make_settings(2), "\xEF\xBB\xBF", kOpener + kCloser},
      {"two bytes of a byte-order mark", make_settings(2), "\xEF\xBB;x\n",
       kOpener + expected_row(false, {"\xEF\xBB", "x"}) + kCloser},
  });
}

TEST(RenderTable, WritesTablesOfManyColumnsAsThoseOfFew) {
  // Tables of up to 16 columns have their rows taken whole before they are
  // written, wider ones field by field: the two ways meet at 16 and 17. The
  // control column is the sixth; the last row is cut short after two fields.
  for (int32_t columns : {16, 17}) {
    std::string input;
    std::string marked;
    std::string cells;
    std::string cut_cells;
    for (int32_t column = 0; column < columns; ++column) {
      std::string field;
      if (column != 5)
        field.append("f").append(std::to_string(column));
      const char* separator = column == 0 ? "" : ";";
      input.append(separator).append(field);
      marked.append(separator).append(column == 5 ? "*" : field);
      if (column != 5) {
        cells.append("[[cell style=\"c\"]]").append(field).append("[[/cell]]");
        cut_cells.append("[[cell style=\"c\"]]")
            .append(column == 0   ? "x"
                    : column == 1 ? "y"
                                  : "")
            .append("[[/cell]]");
      }
    }
    input.append("\n").append(marked).append("\nx;y");
    std::string output = kOpener;
    output.append("[[row]]").append(cells).append("[[/row]]\n");
    output.append("[[row style=\"r\"]]").append(cells).append("[[/row]]\n");
    output.append("[[row]]").append(cut_cells).append("[[/row]]\n").append(kCloser);
    SCOPED_TRACE(testing::Message() << columns << " columns");
    expect_rendered({{"plain, marked and cut short", make_settings(columns, 5), input, output}},
                    {7, 4096});
  }
}

TEST(RenderTable, FlushesTheBufferForACellOfAWideRowThatFindsItFull) {
  // A row of more than 16 columns is written cell by cell, each checked for
  // room; one that finds the buffer full is written after a flush. With
  // rows of cells that do not divide the buffer, some cell of some row
  // meets its end at every buffer size below.
  std::string input;
  std::string output = kOpener;
  for (int row = 0; row < 3000; ++row) {
    std::string line;
    std::string cells;
    for (int column = 0; column < 17; ++column) {
      std::string field = std::to_string((row * 17 + column) % 1000);
      line += (column == 0 ? "" : ";") + field;
      cells += "[[cell style=\"c\"]]" + field + "[[/cell]]";
    }
    input += line + "\n";
    output += "[[row]]" + cells + "[[/row]]\n";
  }
  output += kCloser;
  for (size_t write_size : {size_t{100}, size_t{4096}, size_t{65521}, kTableWriteSize}) {
    rendered r = render(make_settings(17), input, kTableReadSize, write_size);
    EXPECT_EQ(r.result.status, render_status::done) << write_size;
    EXPECT_EQ(r.output.size(), output.size()) << write_size;
    EXPECT_TRUE(r.output == output) << write_size;
  }
}

TEST(RenderTable, FitsMarkedRowsWithALongStyleIntoEveryBufferSize) {
  // The marked opener outgrows the plain one by more than the mark-up that
  // follows a field, so a room check that counted the wrong opener, or none,
  // would let a marked row run past the end of the buffer. Buffers of every
  // size up to two rows' worth put each row's start at every distance from
  // the buffer's end.
  table_settings settings = make_settings(3, 0);
  settings.row_style = "background:#eef;border-top:2px solid #999;border-bottom:2px solid #999";
  const std::string cells =
      "[[cell style=\"c\"]]a[[/cell]][[cell style=\"c\"]]b[[/cell]][[/row]]\n";
  const std::string marked = std::string("[[row style=\"") + settings.row_style + "\"]]" + cells;
  std::vector<size_t> write_sizes;
  for (size_t size = 1; size <= 2 * marked.size(); ++size)
    write_sizes.push_back(size);
  expect_rendered({{"marked rows among plain ones", settings, "*;a;b\n;a;b\n*;a;b\n*;a;b\n",
                    kOpener + marked + "[[row]]" + cells + marked + marked + kCloser}},
                  write_sizes);
}

TEST(RenderTable, FitsLongFieldsIntoEveryBufferSize) {
  // Each field's copy is checked against the room left, with the mark-up
  // that must follow it. Fields far longer than that mark-up, in buffers of
  // every size up to two rows' worth, put each field's end at every
  // distance from the buffer's end, so a check that let a field overrun
  // the buffer shows (under the sanitizers) or garbles the table.
  const std::string field(60, 'x');
  const std::string line = field + ";" + field + ";" + field + "\n";
  const std::string cells = expected_row(false, {field, field, field});
  std::string input;
  std::string output = kOpener;
  for (int i = 0; i < 3; ++i) {
    input += line;
    output += cells;
  }
  output += kCloser;
  for (size_t write_size = 1; write_size <= 2 * cells.size(); ++write_size) {
    rendered r = render(make_settings(3, -1, 64), input, input.size() + 1, write_size);
    EXPECT_EQ(r.result.status, render_status::done) << "write size " << write_size;
    EXPECT_EQ(r.output, output) << "write size " << write_size;
  }
}

TEST(RenderTable, FitsTheLongestNarrowRowsIntoEveryBufferSize) {
  // A narrow row has its bytes counted only where the buffer may lack room
  // for the longest row the table can have: 16 columns, the first the
  // control column, every row marked and every field cell_size - 1 bytes
  // are that row, so a room that counted one byte less a cell lets one run
  // up to 15 bytes past the buffer's end, and every row after it. At the
  // writer's own size a row of either table starts within those 15 bytes
  // of the first buffer's end, and its 1,600 rows run far past it; the
  // buffers from one row's size to two put the start of one of the first
  // rows at every distance from the end.
  for (int32_t cell_size : {6, 8}) {
    const table_settings settings = make_settings(16, 0, cell_size);
    std::string control(static_cast<size_t>(cell_size) - 1, '-');
    control[0] = '*';
    std::string input;
    std::string output = kOpener;
    std::string first_input;
    std::string first_output;
    for (int row = 0; row < 1600; ++row) {
      std::string line = control;
      std::string cells;
      for (int column = 1; column < 16; ++column) {
        const std::string field(static_cast<size_t>(cell_size) - 1,
                                static_cast<char>('a' + (row + column) % 26));
        line += ";" + field;
        cells += "[[cell style=\"c\"]]" + field + "[[/cell]]";
      }
      input += line + "\n";
      output += "[[row style=\"r\"]]" + cells + "[[/row]]\n";
      if (row == 39) {
        first_input = input;
        first_output = output + kCloser;
      }
    }
    const size_t row_size = (output.size() - kOpener.size()) / 1600;
    output += kCloser;
    auto expect_whole = [&](const std::string& rows, const std::string& expected,
                            size_t write_size) {
      rendered r = render(settings, rows, kTableReadSize, write_size);
      std::string where =
          "cell size " + std::to_string(cell_size) + ", write size " + std::to_string(write_size);
      EXPECT_EQ(r.result.status, render_status::done) << where;
      EXPECT_EQ(r.output.size(), expected.size()) << where;
      EXPECT_TRUE(r.output == expected) << where;
    };
    expect_whole(input, output, kTableWriteSize);
    for (size_t write_size = row_size; write_size < 2 * row_size; ++write_size)
      expect_whole(first_input, first_output, write_size);
  }
}

TEST(RenderTable, StopsAtAFieldTooLongAfterTheRowsBeforeIt) {
  expect_rendered({
      {"in a middle field", make_settings(3, -1, 4), "abc;d;e\nab;abcd;e\nx;y;z\n",
       kOpener + expected_row(false, {"abc", "d", "e"}), 2, 2, 2},
      {"in the last field at the end of the input", make_settings(2, -1, 4), "a;b\nc;defg",
       kOpener + expected_row(false, {"a", "b"}), 2, 2, 2},
      {"a lone CR counts, a dropped one does not", make_settings(1, -1, 3), "ab\r\nab\r\r\n",
       kOpener + expected_row(false, {"ab"}), 1, 2, 2},
      {"in the control column", make_settings(2, 0, 3), "*ab;x\n", kOpener, 1, 1, 1},
      {"after a row that spans three lines", make_settings(3, -1, 4),
       "\xEF\xBB\xBF\r\nb;c\r\nd;e\nfg;hijk;x\n",
       kOpener + expected_row(false, {"\nb", "c\nd", "e"}), 2, 2, 4},
      {"with a newline as the separator", make_settings(2, -1, 4, '\n'), "a\nb\nc\nd\nefgh\nx\n",
       kOpener + expected_row(false, {"a", "b"}) + expected_row(false, {"c", "d"}), 1, 3, 5},
      {"on its own line after a byte-order mark", make_settings(2, -1, 4),
       "\xEF\xBB\xBF"
       "a;b\nc;d\nefgh;i\n",
       kOpener + expected_row(false, {"a", "b"}) + expected_row(false, {"c", "d"}), 1, 3, 3},
      {"in the first row after a byte-order mark", make_settings(2, -1, 4),
       "\xEF\xBB\xBF"
       "a;bcde\n",
       kOpener, 2, 1, 1},
  });
}

// Tables that end one byte short of a count's batch (kCountBatch bytes),
// or one byte before or after that: read whole, their rows are counted in
// one go, and the count's last, partial batch must take those bytes and no
// more. Rows that span lines have their newlines counted once more, apart.
TEST(RenderTable, CountsTheLinesOfTablesOfEveryLengthAroundABlock) {
  for (size_t batches : {0, 1, 5}) {
    for (size_t tail : {kCountBatch - 2, kCountBatch - 1, kCountBatch}) {
      for (bool spanning : {false, true}) {
        const size_t size = kCountBatch * batches + tail;
        std::string input = spanning ? "a\nb;c\n" : "";
        std::string output = kOpener + (spanning ? expected_row(false, {"a\nb", "c"}) : "");
        while (input.size() + 13 <= size) {
          input += "abcd;efgh\n";
          output += expected_row(false, {"abcd", "efgh"});
        }
        const std::string last(size - input.size() - 3, 'x');
        input += "y;" + last + "\n";
        output += expected_row(false, {"y", last}) + kCloser;
        ASSERT_EQ(input.size(), size);
        for (size_t read_size : {size_t{7}, size, kTableReadSize}) {
          rendered r = render(make_settings(2, -1, 64), input, read_size, 4096);
          EXPECT_EQ(r.result.status, render_status::done) << size << " bytes, " << read_size;
          EXPECT_EQ(r.output, output) << size << " bytes, " << read_size;
          EXPECT_EQ(r.result.warnings.broken_rows, spanning ? 1 : 0) << size << " bytes";
        }
      }
    }
  }
}

TEST(RenderTable, ReportsReadAndWriteErrors) {
  table_settings settings = make_settings(2, -1, 16);
  std::string long_field = "abcdefghijklmnopqrstuvwxyz;b\n";

  // A failed write outranks the long field that ended the run after it.
  for (const std::string& input : {std::string("a;b\n"), long_field}) {
    int in = memory_file(input);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    render_result result = render_table_sized(settings, in, full, 3, 7);
    EXPECT_EQ(result.status, render_status::write_failed) << input;
    EXPECT_EQ(result.error, ENOSPC) << input;
    (void)close(full);
    (void)close(in);
  }

  // A reader that has gone away, with SIGPIPE ignored as a caller may have it.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  (void)close(pipe_ends[0]);
  void (*old_handler)(int) = signal(SIGPIPE, SIG_IGN);
  ASSERT_NE(old_handler, SIG_ERR);
  int in = memory_file("a;b\n");
  render_result gone = render_table_sized(settings, in, pipe_ends[1], 4096, 4096);
  // What it returns is the SIG_IGN set above: the call that set it shows
  // that SIGPIPE takes a handler, so this one cannot fail.
  (void)signal(SIGPIPE, old_handler);
  EXPECT_EQ(gone.status, render_status::write_failed);
  EXPECT_EQ(gone.error, EPIPE);
  (void)close(pipe_ends[1]);
  (void)close(in);

  // A directory opens for reading but cannot be read; what was written
  // before the read is the opener alone, never the closer.
  int directory = open(".", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  int out = memory_file("");
  render_result unread = render_table_sized(settings, directory, out, 4096, 4096);
  EXPECT_EQ(unread.status, render_status::read_failed);
  EXPECT_EQ(unread.error, EISDIR);
  EXPECT_EQ(file_contents(out), kOpener);
  (void)close(out);
  (void)close(directory);
}

TEST(RenderTable, RefusesUtf16AndUtf32BeforeWritingAByte) {
  // Each BOM is refused whichever read splits it, FF FE 00 00 as UTF-32LE
  // (not UTF-16LE text that starts with a zero character), and an input
  // that ends inside FF FE 00 as UTF-16LE; the rest are tables.
  const struct {
    std::string input;
    const char* encoding;  ///< null for a table
    std::string output;    ///< the table, where it is one
  } cases[] = {
      {std::string("\xFF\xFE\x61\x00;\x00", 6), "UTF-16LE", ""},
      {"\xFF\xFE", "UTF-16LE", ""},
      {std::string("\xFF\xFE\x00", 3), "UTF-16LE", ""},
      {std::string("\xFF\xFE\x00\x00\x61\x00\x00\x00", 8), "UTF-32LE", ""},
      {std::string("\xFE\xFF\x00\x61", 4), "UTF-16BE", ""},
      {std::string("\x00\x00\xFE\xFF", 4), "UTF-32BE", ""},
      {"\xFF;x\n", nullptr, kOpener + expected_row(false, {"\xFF", "x"}) + kCloser},
      {"\xFE;\n", nullptr, kOpener + expected_row(false, {"\xFE", ""}) + kCloser},
      {std::string("\x00\x00\xFE;x\n", 6), nullptr,
       kOpener + expected_row(false, {std::string("\x00\x00\xFE", 3), "x"}) + kCloser},
      {"\xEF\xBB\xBF\xFF\xFE;x\n", nullptr,
       kOpener + expected_row(false, {"\xFF\xFE", "x"}) + kCloser},
      {"a\xFF\xFE;x\n", nullptr, kOpener + expected_row(false, {"a\xFF\xFE", "x"}) + kCloser},
  };
  for (const auto& c : cases) {
    for (size_t read_size = 1; read_size <= c.input.size() + 1; ++read_size) {
      rendered r = render(make_settings(2), c.input, read_size, 7);
      std::string where = "input of " + std::to_string(c.input.size()) + " bytes, read size " +
                          std::to_string(read_size);
      EXPECT_EQ(r.output, c.output) << where;
      if (c.encoding == nullptr) {
        EXPECT_EQ(r.result.status, render_status::done) << where;
        continue;
      }
      EXPECT_EQ(r.result.status, render_status::wrong_encoding) << where;
      ASSERT_NE(r.result.encoding, nullptr) << where;
      EXPECT_STREQ(r.result.encoding->encoding, c.encoding) << where;
    }
  }
}

struct warnings_case {
  const char* name;
  table_settings settings;
  std::string input;
  row_warnings warnings;
};

// Renders each case as expect_rendered does and compares the warnings of a
// mistake the run found with those given.
void expect_warnings(std::initializer_list<warnings_case> cases) {
  for (const warnings_case& c : cases) {
    for (size_t read_size = 1; read_size <= c.input.size() + 1; ++read_size) {
      for (size_t write_size : {1, 7, 64, 4096}) {
        rendered r = render(c.settings, c.input, read_size, write_size);
        std::string where = std::string(c.name) + ", read size " + std::to_string(read_size) +
                            ", write size " + std::to_string(write_size);
        EXPECT_EQ(r.result.warnings, c.warnings) << where;
      }
    }
  }
}

TEST(RenderTable, FindsNoWarningsInACleanTable) {
  const std::string x70(70, 'x');
  expect_warnings({
      {"plain rows", make_settings(3, 0), "*;a;b\n;c;d\nx*;e;f\n", {}},
      {"CR LF", make_settings(3), "a;b;c\r\nd;e;f\r\n", {}},
      {"a byte-order mark",
       make_settings(2),
       "\xEF\xBB\xBF"
       "a;b\nc;d\n",
       {}},
      {"a separator in the byte-order mark",
       make_settings(2, -1, 16, '\xBB'),
       "\xEF\xBB\xBF"
       "a\xC2\xBB"
       "b\n",
       {}},
      {"UTF-8 of every length, wherever blocks end",
       make_settings(3),
       "x;\xC3\xA9;\xE2\x82\xAC\xF0\x9F\x98\x80\n\xEF\xBF\xBD;\xF4\x8F\xBF\xBF;\xE0\xA0\x80\n",
       {}},
      {"UTF-8 in the last row, which the input ends inside",
       make_settings(2),
       "a;b\nc;\xC3\xA9",
       {}},
      {"a high separator inside a character, UTF-8 as the bytes are",
       make_settings(2, -1, 16, '\xA9'),
       "a\xC3\xA9\n",
       {}},
      {"a CR inside the first line, a newline after it", make_settings(2), "a\rb;c\nd;e\n", {}},
      {"zero bytes as the separator",
       make_settings(3, -1, 16, '\0'),
       std::string("a\0b\0c\n", 6),
       {}},
      {"a separator in the one column's field", make_settings(1), "a;b;c\n", {}},
      {"one column with blank lines", make_settings(1), "a;b\n\n\nc\n", {}},
      {"a last line without a newline that has all its fields",
       make_settings(3),
       "a;b;c\nd;e;f",
       {}},
      {"a newline as the separator", make_settings(2, -1, 16, '\n'), "a\nb\nc\nd\n", {}},
      {"long fields across steps",
       make_settings(3, -1, 200),
       x70 + ";" + x70 + x70 + ";" + x70 + "\n" + x70 + ";;\n",
       {}},
      {"empty input", make_settings(3), "", {.empty_input = true}},
  });
}

TEST(RenderTable, FindsLineBreaksInsideFieldsAndRowsCutShort) {
  const std::string x70(70, 'x');
  expect_warnings({
      {"a short row swallows the next line",
       make_settings(3),
       "a;b;c\nA2;Nut\nA3;Washer;5\n",
       {.broken_rows = 1,
        .broken_row = 2,
        .broken_line = 2,
        .extra_fields_rows = 1,
        .extra_fields_row = 2,
        .extra_fields_line = 2}},
      {"a blank line",
       make_settings(2),
       "a;b\n\nc;d\ne;f\n",
       {.broken_rows = 1, .broken_row = 2, .broken_line = 2}},
      {"the first case is on a later line",
       make_settings(2),
       "a;b\nc;d\r\ne\r\nf;g\nh\ni;j\n",
       {.broken_rows = 2, .broken_row = 3, .broken_line = 3}},
      {"a row that spans lines puts the next one on a later line",
       make_settings(3),
       "a\nb;c;d\ne;f;g\nh;i\nj;k\n",
       {.broken_rows = 2, .broken_row = 1, .broken_line = 1}},
      {"a line break after a long field, across steps",
       make_settings(3, -1, 400),
       "a;b;c\n" + x70 + x70 + "\n" + x70 + ";" + x70 + ";z\n" + "d;e;f\n",
       {.broken_rows = 1, .broken_row = 2, .broken_line = 2}},
      {"a line break in a middle field past a long first one",
       make_settings(3, -1, 400),
       x70 + x70 + ";" + x70 + "\n" + x70 + ";z\n",
       {.broken_rows = 1, .broken_row = 1, .broken_line = 1}},
      {"a wrong separator takes the whole input into the first field",
       make_settings(3),
       "a,b,c\nd,e,f\n",
       {.broken_rows = 1,
        .broken_row = 1,
        .broken_line = 1,
        .short_row = 1,
        .short_line = 1,
        .short_fields = 1,
        .separator_missing = true,
        .separator_found = ','}},
      {"the last row cut short without a newline",
       make_settings(3),
       "a;b;c\nd;e",
       {.short_row = 2, .short_line = 2, .short_fields = 2}},
      {"the last row cut short after a separator",
       make_settings(3, 1),
       "a;b;c\nd;",
       {.short_row = 2, .short_line = 2, .short_fields = 2}},
      {"the last row cut short ends in a newline",
       make_settings(3),
       "a;b;c\nd;e\n",
       {.broken_rows = 1,
        .broken_row = 2,
        .broken_line = 2,
        .short_row = 2,
        .short_line = 2,
        .short_fields = 2}},
      {"the lines of a cut short row after a byte-order mark",
       make_settings(4),
       "\xEF\xBB\xBF"
       "a\nb;c;d\r\ne;f;g;h\ni",
       {.broken_rows = 1,
        .broken_row = 1,
        .broken_line = 1,
        .short_row = 2,
        .short_line = 4,
        .short_fields = 1,
        .extra_fields_rows = 1,
        .extra_fields_row = 1,
        .extra_fields_line = 1}},
  });
}

TEST(RenderTable, FindsSeparatorsInTheLastField) {
  const std::string x70(70, 'x');
  expect_warnings({
      {"a quoted CSV fed straight in",
       make_settings(3, -1, 16, ','),
       "\"Smith, John\",Zurich,12\nAnn,Bern,7\n",
       {.extra_fields_rows = 1, .extra_fields_row = 1, .extra_fields_line = 1}},
      {"the rows are counted",
       make_settings(3),
       "a;b;c\nd;e;f;g\nh;i;j\nk;l;m;n;o\n",
       {.extra_fields_rows = 2, .extra_fields_row = 2, .extra_fields_line = 2}},
      {"the first one's line after a row that spans two",
       make_settings(3),
       "a\nb;c;d\ne;f;g;h\n",
       {.broken_rows = 1,
        .broken_row = 1,
        .broken_line = 1,
        .extra_fields_rows = 1,
        .extra_fields_row = 2,
        .extra_fields_line = 3}},
      {"the last row, which the input ends inside",
       make_settings(3),
       "a;b;c\nd;e;f;g",
       {.extra_fields_rows = 1, .extra_fields_row = 2, .extra_fields_line = 2}},
      {"a separator past a long last field, across steps",
       make_settings(2, -1, 400),
       "a;b\n" + x70 + ";" + x70 + x70 + ";z\n",
       {.extra_fields_rows = 1, .extra_fields_row = 2, .extra_fields_line = 2}},
      {"a control column left out of a row with extra fields",
       make_settings(2, 1),
       "*;a;b\n;c\n",
       {.extra_fields_rows = 1, .extra_fields_row = 1, .extra_fields_line = 1}},
  });
}

TEST(RenderTable, FindsBytesThatAreNotUtf8) {
  expect_warnings({
      {"a Latin-1 letter",
       make_settings(2),
       "name;town\nJos\xE9;Z\xFCrich\n",
       {.foreign_rows = 1, .foreign_row = 2, .foreign_line = 2}},
      {"the rows are counted",
       make_settings(2),
       "\x80;a\nb;c\nd;\xBF\ne;\xFF\n",
       {.foreign_rows = 3, .foreign_row = 1, .foreign_line = 1}},
      {"an overlong form",
       make_settings(2),
       "a;\xC0\xAF\n",
       {.foreign_rows = 1, .foreign_row = 1, .foreign_line = 1}},
      {"an overlong form of three bytes",
       make_settings(2),
       "a;\xE0\x80\x80\n",
       {.foreign_rows = 1, .foreign_row = 1, .foreign_line = 1}},
      {"a surrogate",
       make_settings(2),
       "a;\xED\xA0\x80\n",
       {.foreign_rows = 1, .foreign_row = 1, .foreign_line = 1}},
      {"past U+10FFFF",
       make_settings(2),
       "a;\xF4\x90\x80\x80\n",
       {.foreign_rows = 1, .foreign_row = 1, .foreign_line = 1}},
      {"a lead byte that none is",
       make_settings(2),
       "a;\xF5\x80\x80\x80\n",
       {.foreign_rows = 1, .foreign_row = 1, .foreign_line = 1}},
      {"a sequence cut short by the newline",
       make_settings(2),
       "a;b\nc;\xE2\x82\nd;e\n",
       {.foreign_rows = 1, .foreign_row = 2, .foreign_line = 2}},
      {"a sequence cut short by the end of the input",
       make_settings(2),
       "a;b\nc;\xE2\x82",
       {.foreign_rows = 1, .foreign_row = 2, .foreign_line = 2}},
      {"a high separator that is no UTF-8, between characters",
       make_settings(2, -1, 16, '\xFE'),
       "\xC3\xA9\xFE\xE2\x82\xAC\n",
       {.foreign_rows = 1, .foreign_row = 1, .foreign_line = 1}},
      {"the line of a row after one that spans two",
       make_settings(2),
       "a\nb;c\nd;\xE9\n",
       {.broken_rows = 1,
        .broken_row = 1,
        .broken_line = 1,
        .foreign_rows = 1,
        .foreign_row = 2,
        .foreign_line = 3}},
      {"one column, whose separators are data",
       make_settings(1),
       "a;b\n\xE9;c\n",
       {.foreign_rows = 1, .foreign_row = 2, .foreign_line = 2}},
      {"a newline as the separator",
       make_settings(2, -1, 16, '\n'),
       "a\nb\n\xE9\nc\n",
       {.foreign_rows = 1, .foreign_row = 2, .foreign_line = 3}},
      {"past a clean step of 64 bytes",
       make_settings(2, -1, 200),
       std::string(64, 'x') + ";" + std::string(64, 'y') + "\xE9\n",
       {.foreign_rows = 1, .foreign_row = 1, .foreign_line = 1}},
      // Whole steps of 64 bytes take their high bytes from a mask, not the
      // byte loop of a step's tail: each must be where the mask says.
      {"UTF-8 in whole steps is clean",
       make_settings(2, -1, 400),
       [] {
         std::string text;
         for (int i = 0; i < 40; ++i)
           text += "\xC3\xA9";
         text += ";";
         for (int i = 0; i < 20; ++i)
           text += "\xC3\xBC\xE2\x82\xAC";
         return text + "\n";
       }(),
       {}},
      {"a Latin-1 byte inside a whole step",
       make_settings(2, -1, 200),
       "a;b\n" + std::string(30, 'x') + "\xE9" + std::string(40, 'y') + ";b\n",
       {.foreign_rows = 1, .foreign_row = 2, .foreign_line = 2}},
  });
}

TEST(RenderTable, FindsOldMacLineEnds) {
  const row_warnings lone = {.lone_carriage_returns = true};
  expect_warnings({
      {"CR alone, one column", make_settings(1), "a\rb\rc\r", lone},
      {"CR alone ends the input", make_settings(2), "a;b\r", lone},
      {"CR alone, and the last field takes the rest",
       make_settings(3),
       "a;b;c\r1;2;3\r",
       {.extra_fields_rows = 1,
        .extra_fields_row = 1,
        .extra_fields_line = 1,
        .lone_carriage_returns = true}},
      {"a newline after a CR", make_settings(1), "a\rb\rc\n", {}},
  });
}

// The encodings whose text, read as bytes, holds a zero byte in every unit:
// found whatever the size of the reads, and with the rows that they make.
TEST(RenderTable, FindsUtf16AndUtf32WithoutAMark) {
  const struct {
    std::string input;
    int32_t columns;
    const char* encoding;
  } cases[] = {
      {std::string("a\0;\0b\0\n\0c\0;\0d\0\n\0", 16), 2, "UTF-16LE"},
      {std::string("\0a\0;\0b\0\n\0c\0;\0d\0\n", 16), 2, "UTF-16BE"},
      {std::string("a\0\0\0;\0\0\0b\0\0\0\n\0\0\0", 16), 2, "UTF-32LE"},
      {std::string("\0\0\0a\0\0\0;\0\0\0b\0\0\0\n", 16), 2, "UTF-32BE"},
      // A field too long before the first row is whole.
      {std::string("a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0\n\0", 22), 2, "UTF-16LE"},
      {std::string("a\0b\0", 4), 1, "UTF-16LE"},
      {std::string("a\0b;\n", 5), 2, nullptr},
      {"a;b\n", 2, nullptr},
  };
  for (const auto& c : cases) {
    for (size_t read_size = 1; read_size <= c.input.size() + 1; ++read_size) {
      rendered r = render(make_settings(c.columns, -1, 16), c.input, read_size, 7);
      EXPECT_STREQ(r.result.warnings.unmarked_encoding, c.encoding)
          << c.input.size() << " bytes, read size " << read_size;
    }
  }
}

// The row that a field too long ends the run in has its line breaks told
// as those of the rows before it: before the long field, and in it where a
// separator should have ended it. That row is not one cut short, whose
// fields the input ended before.
TEST(RenderTable, FindsTheLineBreakOfTheRowWithAFieldTooLong) {
  const struct {
    const char* input;
    int32_t columns;
    int32_t cell_size;
    int64_t broken_rows;
    int64_t broken_row;
    int64_t broken_line;
  } cases[] = {
      {"a\nb;ccccc\n", 2, 5, 1, 1, 1},
      {"x;y\na\nbbbbbbbb;c\n", 2, 5, 1, 2, 2},
      {"a\nb;c;d\ne;fghij;k\n", 3, 5, 1, 1, 1},
      {"a\nb;c;d\ne;fghij;k\n", 3, 4, 1, 1, 1},
      {"a\nb;c;d\ne\nf;ghijk;l\n", 3, 5, 2, 1, 1},
      {"a;b;c\nd;e;fghij\n", 3, 5, 0, 0, 0},
      {"a;bbbbbbbb\nc;d;e\n", 3, 5, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string input = c.input;
    for (size_t read_size = 1; read_size <= input.size() + 1; ++read_size) {
      rendered r = render(make_settings(c.columns, -1, c.cell_size), input, read_size, 7);
      std::string where = input + ", cell size " + std::to_string(c.cell_size) + ", read size " +
                          std::to_string(read_size);
      EXPECT_EQ(r.result.status, render_status::field_too_long) << where;
      EXPECT_EQ(r.result.warnings.broken_rows, c.broken_rows) << where;
      EXPECT_EQ(r.result.warnings.broken_row, c.broken_row) << where;
      EXPECT_EQ(r.result.warnings.broken_line, c.broken_line) << where;
      EXPECT_EQ(r.result.warnings.short_row, 0) << where;
    }
  }
}

}  // namespace
