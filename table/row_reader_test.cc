// The row reader: rows split wherever the reads end, CR LF, the BOM, the
// window of a field, memory, and the warnings it has its rows checked for
// by itself.

#include "table/row_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "table/table_writer.h"
#include "table/test_support.h"

namespace {

// Runs the reader over |chunks|, handed over one at a time as reads would
// deliver them, and describes what it returned: each row as <bytes>, a
// failure as "too long: field F of row R". Tells in |*capacity| how much
// memory the reader took, and in |*warnings| the warnings it found by
// itself, as they stood when the table ended.
std::string read_chunks(const table_settings& settings, const std::vector<std::string>& chunks,
                        size_t* capacity = nullptr, row_warnings* warnings = nullptr) {
  row_reader reader;
  EXPECT_TRUE(start_reader(settings, &reader));
  std::string rows;
  size_t next = 0;
  for (;;) {
    table_row row;
    read_status status = read_row(&reader, &row);
    if (status == read_status::row) {
      rows.append("<").append(row.bytes, row.size).append(">");
    } else if (status == read_status::need_input) {
      if (next == chunks.size()) {
        end_input(&reader);
        continue;
      }
      const std::string& chunk = chunks[next++];
      size_t room = 0;
      char* space = input_space(&reader, chunk.size(), &room);
      EXPECT_GE(room, chunk.size());
      memcpy(space, chunk.data(), chunk.size());
      take_input(&reader, chunk.size());
    } else if (status == read_status::field_too_long) {
      rows += "too long: field " + std::to_string(reader.cursor.column + 1) + " of row " +
              std::to_string(reader.row_number);
      break;
    } else {
      break;
    }
  }
  if (capacity != nullptr)
    *capacity = reader.capacity;
  if (warnings != nullptr)
    *warnings = reader.checks.warnings;
  free_reader(&reader);
  return rows;
}

// read_chunks with |input| cut into blocks of |block| bytes.
std::string read_all(const table_settings& settings, const std::string& input, size_t block,
                     size_t* capacity = nullptr, row_warnings* warnings = nullptr) {
  std::vector<std::string> chunks;
  for (size_t at = 0; at < input.size(); at += block)
    chunks.push_back(input.substr(at, block));
  return read_chunks(settings, chunks, capacity, warnings);
}

struct reader_case {
  const char* name;
  table_settings settings;
  std::string input;
  std::string rows;
};

// Reads every case in blocks of every size from one byte to the whole input,
// so that each boundary position is met in each case.
template <size_t N>
void expect_rows(const reader_case (&cases)[N]) {
  for (const auto& c : cases) {
    for (size_t block = 1; block <= c.input.size() + 1; ++block)
      EXPECT_EQ(read_all(c.settings, c.input, block), c.rows) << c.name << ", block " << block;
  }
}

TEST(ReadRow, SplitsRowsWhereverTheBlocksEnd) {
  const reader_case cases[] = {
      {"rows end at newlines", make_settings(3), "a;b;c\nd;e;f\n", "<a;b;c><d;e;f>"},
      {"empty input has no rows", make_settings(3), "", ""},
      {"last line without newline", make_settings(2), "a;b\nc;d", "<a;b><c;d>"},
      {"blank line with one column", make_settings(1), "x\n\ny\n", "<x><><y>"},
      {"surplus separators join the last field", make_settings(2), "a;b;c;d\n", "<a;b;c;d>"},
      {"too few separators take the next line", make_settings(3), "a;b\nc;d\ne;f;g\n",
       "<a;b\nc;d><e;f;g>"},
      {"input ending inside a row", make_settings(4), "a;b", "<a;b>"},
      {"input ending after a separator", make_settings(3), "a;", "<a;>"},
      {"one column ignores the separator", make_settings(1), "a;b\n", "<a;b>"},
      {"newline as the separator", make_settings(2, -1, 64, '\n'), "a\nb\nc\nd\n", "<a\nb><c\nd>"},
      {"zero byte as the separator", make_settings(2, -1, 64, '\0'), std::string("a\0b\n", 4),
       std::string("<a\0b>", 5)},
      {"zero bytes are data", make_settings(2), std::string("a\0x;\0\n", 6),
       std::string("<a\0x;\0>", 7)},
      {"a control column splits like any other", make_settings(2, 0), "*x;a\nx*;b\n;c\n",
       "<*x;a><x*;b><;c>"},
  };
  expect_rows(cases);
}

TEST(ReadRow, CrLfIsReadAsLf) {
  const reader_case cases[] = {
      {"line ends", make_settings(2), "a;b\r\nc;d\r\n", "<a;b><c;d>"},
      {"inside a field", make_settings(3), "a\r\nb;c;d\n", "<a\nb;c;d>"},
      {"lone CR is data", make_settings(2), "a\r;b\rc\n\r", "<a\r;b\rc><\r>"},
      {"CR before CR LF", make_settings(1), "a\r\r\n", "<a\r>"},
      {"only CR LF", make_settings(1), "\r\n", "<>"},
      {"CR as separator is no separator before LF", make_settings(2, -1, 64, '\r'),
       "a\rb\r\nc\r\nd\n", "<a\rb><c\nd\n>"},
      {"byte 26 is data", make_settings(1),
       "a\x1a"
       "b\n",
       "<a\x1a"
       "b>"},
  };
  expect_rows(cases);
}

TEST(ReadRow, DropsAByteOrderMarkOnlyAtTheStart) {
  const std::string bom = "\xEF\xBB\xBF";
  const reader_case cases[] = {
      {"before a row", make_settings(2, 0), bom + "*;a\nb;c\n", "<*;a><b;c>"},
      {"only the BOM is an empty table", make_settings(1), bom, ""},
      {"before a blank line", make_settings(1), bom + "\r\n", "<>"},
      {"it takes no room in the first cell", make_settings(1, -1, 4), bom + "abc\n", "<abc>"},
      {"a second BOM is data", make_settings(1), bom + bom + "a\n", "<" + bom + "a>"},
      {"a BOM after the start is data", make_settings(1), "a\n" + bom + "b\n", "<a><" + bom + "b>"},
      {"two bytes of it are data", make_settings(1), "\xEF\xBB", "<\xEF\xBB>"},
      {"one byte of it is data", make_settings(2), "\xEF;a\n", "<\xEF;a>"},
      {"a near miss is data", make_settings(1), "\xEF\xBB\xBE\n", "<\xEF\xBB\xBE>"},
      {"CR LF right after a part of it", make_settings(1), "\xEF\xBB\r\nx\n", "<\xEF\xBB><x>"},
  };
  expect_rows(cases);
}

TEST(ReadRow, JudgesACrEndingABlockOnlyByBytesThatArrived) {
  // A CR that ends a block waits for the next one to tell whether an LF
  // follows. The longer first block leaves a stale LF in the buffer right
  // past that CR, which must not count.
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::string rows;
  } cases[] = {
      {"another byte next", {"abcdefgh\n", "1234567\r", "z\n"}, "<abcdefgh><1234567\rz>"},
      {"the end of the input next", {"abcdefgh\n", "1234567\r"}, "<abcdefgh><1234567\r>"},
      {"an LF next", {"abcdefgh\n", "1234567\r", "\nz\n"}, "<abcdefgh><1234567><z>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_chunks(make_settings(1), c.chunks), c.rows) << c.name;
}

TEST(ReadRow, FieldsMayHoldOneByteLessThanACell) {
  const reader_case cases[] = {
      {"exactly cell_size - 1", make_settings(2, -1, 4), "abc;def\nghi;jkl", "<abc;def><ghi;jkl>"},
      {"one byte more in a middle field", make_settings(3, -1, 4), "a;b;c\nabc;abcd;x\n",
       "<a;b;c>too long: field 2 of row 2"},
      {"one byte more in the last field", make_settings(2, -1, 4), "a;abcd\n",
       "too long: field 2 of row 1"},
      {"one byte more at the end of the input", make_settings(1, -1, 4), "abcd",
       "too long: field 1 of row 1"},
      {"the dropped CR does not count", make_settings(1, -1, 4), "abc\r\n", "<abc>"},
      {"a cell of one byte holds only empty fields", make_settings(2, -1, 1), ";\n;x\n",
       "<;>too long: field 2 of row 2"},
      {"the control column counts", make_settings(2, 0, 3), "*;ab\n*abc;d\n",
       "<*;ab>too long: field 1 of row 2"},
  };
  expect_rows(cases);
}

TEST(ReadRow, HoldsNoMoreThanTheRowAndOneBlock) {
  // A long row arriving in small blocks costs memory for itself only, and
  // the rows before it are dropped as input arrives.
  std::string input;
  std::string rows;
  for (int i = 0; i < 1000; ++i) {
    input += "short;row\n";
    rows += "<short;row>";
  }
  std::string long_row = std::string(100000, 'x') + ";" + std::string(100000, 'y');
  input += long_row + "\n" + input;
  rows += "<" + long_row + ">" + rows;

  size_t capacity = 0;
  EXPECT_EQ(read_all(make_settings(2, -1, 200000), input, 4096, &capacity), rows);
  EXPECT_LE(capacity, 2 * (long_row.size() + 4096));
}

// The reader checks its rows by itself: those a refill drops, and at the
// table's end those still at hand and the row with a field too long. No
// case asks it to; the warnings are read as the reader left them.
TEST(ReadRow, FindsTheWarningsOfEveryRowWithoutBeingAsked) {
  std::string clean;
  std::string clean_of_three;
  for (int i = 0; i < 20; ++i) {
    clean += "d;e\n";
    clean_of_three += "d;e;f\n";
  }
  const struct {
    const char* name;
    table_settings settings;
    std::string input;
    row_warnings warnings;
  } cases[] = {
      {"a broken row dropped by a refill",
       make_settings(2),
       "a\nb;c\n" + clean,
       {.broken_rows = 1, .broken_row = 1, .broken_line = 1}},
      {"broken rows on both sides of a refill",
       make_settings(2),
       "a;b\nc;d\n" + clean + "f\ng;h\n" + clean + "i\nj;k\n",
       {.broken_rows = 2, .broken_row = 23, .broken_line = 23}},
      {"a short last row",
       make_settings(3),
       "a;b;c\n" + clean_of_three + "d;e",
       {.short_row = 22, .short_line = 22, .short_fields = 2}},
      {"the rows before a field that is too long",
       make_settings(2, -1, 8),
       "a;b;x\n" + std::string("c\nd;e\n") + "\xFF;f\n" + "gggggggggggg;h\n",
       {.broken_rows = 1,
        .broken_row = 2,
        .broken_line = 2,
        .extra_fields_rows = 1,
        .extra_fields_row = 1,
        .extra_fields_line = 1,
        .foreign_rows = 1,
        .foreign_row = 3,
        .foreign_line = 4}},
      {"the line break of the row with a field too long",
       make_settings(2, -1, 8),
       clean + "c\nddddddddddddd;e\n",
       {.broken_rows = 1, .broken_row = 21, .broken_line = 21}},
      {"UTF-16 whose first row has a field too long",
       make_settings(2, -1, 4),
       std::string("a\0b\0c\0d\0e\0\n\0", 12),
       {.unmarked_encoding = "UTF-16LE", .separator_missing = true}},
      // A page plyx wrote, given back as input: its opening line counts
      // after a UTF-8 BOM and with CR LF, which the reader drops, and only
      // at the input's start, whole.
      {"a page",
       make_settings(1, -1, 64),
       std::string(kTableOpener) + "[[/table]]\n",
       {.page = true}},
      {"a page behind a BOM, with CR LF",
       make_settings(1, -1, 64),
       "\xEF\xBB\xBF[[table style=\"border-collapse:collapse\"]]\r\n[[/table]]\r\n",
       {.page = true}},
      {"the opening line after the first line",
       make_settings(1, -1, 64),
       "x\n" + std::string(kTableOpener),
       {.tagged_rows = 1, .tagged_row = 2, .tagged_line = 2}},
      {"the opening line without its newline",
       make_settings(1, -1, 64),
       std::string(kTableOpener, kTableOpenerSize - 1),
       {.tagged_rows = 1, .tagged_row = 1, .tagged_line = 1}},
      // The lines are counted from after the mark, through a block that is
      // walked row by row and up to the row the input cuts short.
      {"the rows after a byte-order mark and a block that is not clean",
       make_settings(3),
       "\xEF\xBB\xBF"
       "a;b;c\nx\ny;z;w\nd;e;f\np\nq",
       {.broken_rows = 2,
        .broken_row = 2,
        .broken_line = 2,
        .short_row = 4,
        .short_line = 5,
        .short_fields = 1}},
  };
  for (const auto& c : cases) {
    for (size_t block = 1; block <= c.input.size() + 1; ++block) {
      row_warnings warnings;
      (void)read_all(c.settings, c.input, block, nullptr, &warnings);
      EXPECT_EQ(warnings, c.warnings) << c.name << ", block " << block;
    }
  }
}

TEST(InputSpace, GrowsTwofoldOrToWhatIsNeeded) {
  row_reader reader;
  size_t growths = 0;
  for (size_t wanted : {size_t{4096}, size_t{4096}, size_t{100000}, size_t{4096}}) {
    for (int i = 0; i < 600; ++i) {
      size_t before = reader.capacity;
      size_t used = reader.size + reader.kept_back;
      size_t room = 0;
      char* space = input_space(&reader, wanted, &room);
      ASSERT_NE(space, nullptr);
      ASSERT_GE(room, wanted);
      if (reader.capacity != before) {
        ++growths;
        EXPECT_GE(reader.capacity, 2 * before) << "grown from " << before;
        EXPECT_LE(reader.capacity, std::max(2 * before, used + wanted)) << "grown from " << before;
      }
      memset(space, 'x', wanted);
      take_input(&reader, wanted);
    }
  }
  EXPECT_EQ(reader.size, 1800 * size_t{4096} + 600 * size_t{100000});
  EXPECT_LE(growths, 20U);
  free_reader(&reader);
}

TEST(FillReader, ReadsNoMoreThanTheReadSize) {
  // Nothing is dropped, so the buffer grows past many times the read size
  // and has room for far more than one read: each must still take three
  // bytes at most, so that small read sizes put a boundary at every byte.
  int fd = memory_file(std::string(500, 'x') + "\n");
  ASSERT_GE(fd, 0);
  row_reader reader;
  size_t reads = 0;
  while (!reader.ended) {
    size_t before = reader.size + reader.kept_back;
    int error = 0;
    ASSERT_EQ(fill_reader(&reader, fd, 3, &error), fill_status::filled);
    EXPECT_LE(reader.size + reader.kept_back - before, 3U) << "read " << reads;
    ++reads;
  }
  EXPECT_EQ(reader.size, 501U);
  EXPECT_GT(reader.capacity, 12U);
  free_reader(&reader);
  (void)close(fd);
}

TEST(DropCrBeforeLf, KeepsEveryOtherByte) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\r\n", "\n"},
      {"\r", "\r"},
      {"\r\r\n\r", "\r\n\r"},
      {"a\r\nb\r\nc", "a\nb\nc"},
      {"\n\r\r", "\n\r\r"},
  };
  for (auto& c : cases) {
    std::string bytes = c.in;
    bytes.resize(drop_cr_before_lf(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, c.out) << c.in;
  }
}

}  // namespace
