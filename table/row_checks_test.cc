// The row checks on their own: random tables handed over a block at a time
// and held against a model of each mark's rule, the rules of a field's
// quotes, escapes and tags case by case, UTF-8 against a decoder, the
// carriage returns before the first newline, and the first line.

#include "table/row_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "table/table_writer.h"
#include "table/test_support.h"

namespace {

// Where the first byte lies that no UTF-8 sequence takes in |text|, or its
// size: each sequence decoded from its lead's high bits, refused where it
// runs past the end, holds a byte that is no continuation, or gives a
// point that is overlong, a surrogate or past U+10FFFF.
size_t model_invalid_utf8(const std::string& text) {
  const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    if (lead >> 5 == 6)
      length = 2;
    else if (lead >> 4 == 14)
      length = 3;
    else if (lead >> 3 == 30)
      length = 4;
    if (length == 0 || i + length > text.size())
      return i;
    uint32_t point = lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if (next >> 6 != 2)
        return i;
      point = point << 6 | (next & 0x3f);
    }
    if (point < shortest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
      return i;
    i += length;
  }
  return text.size();
}

// Every length across two 64-byte steps of the high-byte mask and a bit,
// each in a heap block of exactly that size, so that a read past it is
// caught under ASan and valgrind; the bytes are pieces of sequences, whole
// and broken.
TEST(FindInvalidUtf8, AgreesWithADecoderAtEveryLength) {
  std::mt19937 random(36);
  const char* const pieces[] = {
      "a",        "\n",       "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xC3",     "\x80",     "\xFF",     "\xC0\xAF",     "\xED\xA0\x80",
      "\xF4\x90", "\xE0\xA0", "\xE0\x80", "\xF0\x80",     ";"};
  for (size_t size = 0; size <= 140; ++size) {
    for (int round = 0; round < 120; ++round) {
      std::string text;
      // Mostly UTF-8, so that the first fault lies anywhere, late too.
      while (text.size() < size) {
        const bool broken = random() % 16 == 0;
        text += pieces[broken ? random() % std::size(pieces) : random() % 5];
      }
      text.resize(size);
      std::unique_ptr<char[]> bytes(new char[size]);
      memcpy(bytes.get(), text.data(), size);
      ASSERT_EQ(find_invalid_utf8(bytes.get(), size), model_invalid_utf8(text))
          << size << " bytes, round " << round;
    }
  }
}

// A random table and where its rows end, split as the reader splits them.
struct model_table {
  std::string bytes;
  std::vector<size_t> row_ends;      ///< the end of each row, its terminator included
  std::vector<int64_t> lines_after;  ///< the line on which the bytes after each row start
  int32_t cut_fields = 0;            ///< the fields of a last row the end cut, or 0
  row_warnings warnings;             ///< what the model finds in it
};

// Counts a row that shows a mark, and notes the first.
void note(int64_t row, int64_t line, int64_t* rows, int64_t* first_row, int64_t* first_line) {
  if ((*rows)++ == 0) {
    *first_row = row;
    *first_line = line;
  }
}

// The fields of the row that starts at |*at| in |text|: each ends at its
// terminator, or the row is |*cut| at the end of the text after fewer.
std::vector<std::string> take_model_row(const table_settings& settings, const std::string& text,
                                        size_t* at, bool* cut) {
  const size_t columns = static_cast<size_t>(settings.column_count);
  std::vector<std::string> fields;
  *cut = false;
  for (size_t column = 0; column < columns && !*cut; ++column) {
    const size_t end = text.find(column + 1 == columns ? '\n' : settings.separator, *at);
    *cut = end == std::string::npos;
    fields.push_back(text.substr(*at, *cut ? std::string::npos : end - *at));
    *at = *cut ? text.size() : end + 1;
  }
  return fields;
}

// A field in CSV quotes: in a pair of them, or with one doubled inside.
bool model_quoted(const std::string& field) {
  return (field.size() >= 2 && field.front() == '"' && field.back() == '"') ||
         field.find("\"\"") != std::string::npos;
}

// A field with the escapes of a database's text form: \N as the whole of
// it; or, of the pairs read from the left, \040 or \x20; \\ past the start
// and before a byte that is no blank, [ or *; \t, \n or \r at the end or
// before another of those three.
bool model_escaped(const std::string& field) {
  if (field == "\\N")
    return true;
  const std::string controls = "tnr";
  for (size_t i = 0; i + 1 < field.size(); ++i) {
    if (field[i] != '\\')
      continue;
    const char escaped = field[++i];
    const std::string after = field.substr(i + 1);
    if (escaped == '\\' && i > 1 && !after.empty() &&
        std::string(" \t\n[*").find(after[0]) == std::string::npos)
      return true;
    if (controls.find(escaped) != std::string::npos &&
        (after.empty() ||
         (after.size() >= 2 && after[0] == '\\' && controls.find(after[1]) != std::string::npos)))
      return true;
    if ((escaped == '0' && after.compare(0, 2, "40") == 0) ||
        (escaped == 'x' && after.compare(0, 2, "20") == 0))
      return true;
  }
  return false;
}

// A field with a tag of the table in it.
bool model_tagged(const std::string& field) {
  const char* const tags[] = {"[[/cell]]", "[[/row]]", "[[/table]]", "[[cell", "[[row", "[[table"};
  return std::any_of(std::begin(tags), std::end(tags),
                     [&field](const char* tag) { return field.find(tag) != std::string::npos; });
}

// Each mark's rule on the |fields| of row |number|, whose bytes are |text|
// and which starts on |line|: a line break in a field before the last,
// fewer fields than columns, the separator in the last field, bytes that
// are not UTF-8, and fields in quotes, with escapes or with tags.
void mark_model_row(const table_settings& settings, const std::vector<std::string>& fields,
                    const std::string& text, int64_t number, int64_t line, row_warnings* marks) {
  const size_t columns = static_cast<size_t>(settings.column_count);
  bool broken = false;
  for (size_t column = 0; column + 1 < columns && column < fields.size(); ++column)
    broken = broken || fields[column].find('\n') != std::string::npos;
  if (broken)
    note(number, line, &marks->broken_rows, &marks->broken_row, &marks->broken_line);
  if (fields.size() < columns) {
    marks->short_row = number;
    marks->short_line = line;
    marks->short_fields = static_cast<int32_t>(fields.size());
  }
  if (fields.size() == columns && columns > 1 && settings.separator != '\n' &&
      fields.back().find(settings.separator) != std::string::npos)
    note(number, line, &marks->extra_fields_rows, &marks->extra_fields_row,
         &marks->extra_fields_line);
  if (model_invalid_utf8(text) < text.size())
    note(number, line, &marks->foreign_rows, &marks->foreign_row, &marks->foreign_line);
  bool quoted = false;
  bool escaped = false;
  bool tagged = false;
  for (const std::string& field : fields) {
    quoted = quoted || model_quoted(field);
    escaped = escaped || model_escaped(field);
    tagged = tagged || model_tagged(field);
  }
  if (quoted)
    note(number, line, &marks->quoted_rows, &marks->quoted_row, &marks->quoted_line);
  if (escaped)
    note(number, line, &marks->escaped_rows, &marks->escaped_row, &marks->escaped_line);
  if (tagged)
    note(number, line, &marks->tagged_rows, &marks->tagged_row, &marks->tagged_line);
}

// The byte among , ; tab | that each line of |text|
// holds column_count - 1 times, or 0: the lines that end in a newline, or
// the text as one line where none does.
char model_separator_found(const table_settings& settings, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  if (lines.empty())
    lines.push_back(text);
  for (const char candidate : {',', ';', '\t', '|'}) {
    bool fits = true;
    for (const std::string& line : lines)
      fits = fits && std::count(line.begin(), line.end(), candidate) == settings.column_count - 1;
    if (fits)
      return candidate;
  }
  return '\0';
}

// Splits the table into rows and marks each, and the marks of the whole:
// no rows, or a separator it never holds. A whole row of more than one
// column holds the separator, so where the text does not, the first rows
// checked are all of it.
void split_and_mark(const table_settings& settings, model_table* table) {
  table->warnings.empty_input = table->bytes.empty();
  if (settings.column_count > 1 && settings.separator != '\n' && !table->bytes.empty() &&
      table->bytes.find(settings.separator) == std::string::npos) {
    table->warnings.separator_missing = true;
    table->warnings.separator_found = model_separator_found(settings, table->bytes);
  }
  const std::string& text = table->bytes;
  int64_t line = 1;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    bool cut = false;
    const std::vector<std::string> fields = take_model_row(settings, text, &at, &cut);
    if (cut)
      table->cut_fields = static_cast<int32_t>(fields.size());
    table->row_ends.push_back(at);
    mark_model_row(settings, fields, text.substr(start, at - start),
                   static_cast<int64_t>(table->row_ends.size()), line, &table->warnings);
    line += std::count(text.begin() + static_cast<ptrdiff_t>(start),
                       text.begin() + static_cast<ptrdiff_t>(at), '\n');
    table->lines_after.push_back(line);
  }
}

// Rows of |columns| fields, most of them clean (so that whole blocks are),
// some of random bytes, some with the mark bytes of quotes, escapes and
// tags, which the rows around them can join into new ones; the last one at
// times without its newline.
std::string random_table(std::mt19937* random, char separator, int32_t columns) {
  const char* const clean[] = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", ""};
  const char off[] = {separator, '\n', 'x', '\xC3', '\xA9', '\xFF', '\r'};
  const char* const marked[] = {"\"a\"", "a\"\"b", "\"",        "\\N",     "\\Nx",  "a\\\\b",
                                "\\\\s", "x\\n",   "\\r\\n",    "C:\\new", "\\x20", "\\",
                                "[0-9]", "[[row",  "[[/cell]]", "[x[",     "[",     "\\\\"};
  std::string text;
  const size_t rows = (*random)() % 60;
  for (size_t row = 0; row < rows; ++row) {
    const unsigned kind = (*random)() % 8;
    if (kind == 0) {
      for (size_t i = (*random)() % 12; i > 0; --i)
        text += off[(*random)() % sizeof off];
    } else {
      for (int32_t column = 0; column < columns; ++column) {
        if (column > 0)
          text += separator;
        text += kind == 1 ? marked[(*random)() % std::size(marked)]
                          : clean[(*random)() % std::size(clean)];
      }
    }
    text += '\n';
  }
  if (!text.empty() && (*random)() % 3 == 0)
    text.pop_back();
  return text;
}

// Hands |table| to |checks| as the reader does: the rows checked at random
// row ends, as refills drop them, the buffer moved down after some of them;
// the row the end cut short noted when it is read; the table's end. After
// each check the line of the next row must be the model's.
void check_as_the_reader_does(const table_settings& settings, const model_table& table,
                              std::mt19937* random, row_checks* checks) {
  std::string buffer = table.bytes;
  size_t dropped = 0;
  const size_t rows = table.row_ends.size();
  const size_t whole_rows = table.cut_fields > 0 ? rows - 1 : rows;
  for (size_t row = 0; row < whole_rows; ++row) {
    if ((*random)() % 4 != 0)
      continue;
    const size_t end = table.row_ends[row] - dropped;
    check_rows(settings, {buffer.data(), end, buffer.size(), static_cast<int64_t>(row + 1)},
               checks);
    ASSERT_EQ(line_at(*checks, buffer.data(), end), table.lines_after[row])
        << "after row " << row + 1;
    if ((*random)() % 2 == 0) {
      buffer.erase(0, end);
      drop_checked(checks, end);
      dropped += end;
    }
  }
  if (table.cut_fields > 0) {
    const size_t start = (whole_rows > 0 ? table.row_ends[whole_rows - 1] : 0) - dropped;
    check_cut_row(settings, {buffer.data(), start, buffer.size(), static_cast<int64_t>(whole_rows)},
                  table.cut_fields, checks);
  }
  check_table_end(settings,
                  {buffer.data(), buffer.size(), buffer.size(), static_cast<int64_t>(rows)},
                  nullptr, checks);
}

// Random tables, each held against the model wherever its blocks end:
// every warning, and the rows counted.
TEST(CheckRows, AgreesWithAModelWhereverTheBlocksEnd) {
  std::mt19937 random(3601);
  for (char separator : {';', '\n', '\xA9', '\0', '\\'}) {
    for (int32_t columns : {1, 2, 3, 5}) {
      const table_settings settings = make_settings(columns, -1, 1 << 20, separator);
      for (int round = 0; round < 60; ++round) {
        model_table table;
        table.bytes = random_table(&random, separator, columns);
        split_and_mark(settings, &table);
        SCOPED_TRACE(testing::Message()
                     << "separator " << int{separator} << ", columns " << columns << ", round "
                     << round << ", table \"" << table.bytes << "\"");
        row_checks checks;
        check_as_the_reader_does(settings, table, &random, &checks);
        EXPECT_EQ(checks.warnings, table.warnings);
        EXPECT_EQ(checks.rows_checked, static_cast<int64_t>(table.row_ends.size()));
      }
    }
  }
}

// What the checks find in |text|, taken as one block, as the reader hands
// it over at the table's end, a last row without its newline too.
row_warnings check_text(const table_settings& settings, const std::string& text) {
  model_table table;
  table.bytes = text;
  split_and_mark(settings, &table);
  row_checks checks;
  const int64_t rows = static_cast<int64_t>(table.row_ends.size());
  if (table.cut_fields > 0) {
    const size_t start = rows > 1 ? table.row_ends[static_cast<size_t>(rows) - 2] : 0;
    check_cut_row(settings, {text.data(), start, text.size(), rows - 1}, table.cut_fields, &checks);
  }
  check_table_end(settings, {text.data(), text.size(), text.size(), rows}, nullptr, &checks);
  return checks.warnings;
}

// Each rule of a field's quotes, escapes and tags, on the field first, in
// the middle and last of three columns, last without a newline, and alone
// in one column, after a clean row: where the field ends must not change
// what it shows. Paths, regular expressions and TeX show nothing.
TEST(CheckRows, JudgesEachFieldForQuotesEscapesAndTags) {
  const struct {
    const char* field;
    bool quoted, escaped, tagged;
  } cases[] = {
      {R"("Smith, John")", true, false, false},
      {R"("")", true, false, false},
      {R"(say ""hi"")", true, false, false},
      {R"(")", false, false, false},
      {R"("open)", false, false, false},
      {R"(closed")", false, false, false},
      {R"(say "hi" twice)", false, false, false},
      {R"(\N)", false, true, false},
      {R"(\Nancy)", false, false, false},
      {R"(a\N)", false, false, false},
      {R"(a\\b)", false, true, false},
      {R"(C:\\Users\\me)", false, true, false},
      {R"(\\\\server\\share)", false, true, false},
      {R"(\\server\share)", false, false, false},
      {R"(C:\Users\new\table.txt)", false, false, false},
      {R"(line\n)", false, true, false},
      {R"(\t)", false, true, false},
      {R"(a\r\nb)", false, true, false},
      {R"(\n\n)", false, true, false},
      {R"(my\040disk)", false, true, false},
      {R"(my\x20disk)", false, true, false},
      {R"(\\x20)", false, false, false},
      {R"(\)", false, false, false},
      {R"(a\)", false, false, false},
      {R"(\d+)", false, false, false},
      {R"(\s*)", false, false, false},
      {R"([0-9]+)", false, false, false},
      {R"(\t\d)", false, false, false},
      {R"([\x2A-\x2F])", false, false, false},
      {R"(^\w+\.txt$)", false, false, false},
      {R"(\alpha)", false, false, false},
      {R"(\textbf{x})", false, false, false},
      {R"(\newline)", false, false, false},
      {R"(\r{a})", false, false, false},
      {R"(a \\ b)", false, false, false},
      {R"(a\\)", false, false, false},
      {R"(a\\[2pt])", false, false, false},
      {R"(a\\*)", false, false, false},
      {R"([[/cell]])", false, false, true},
      {R"(a[[/row]]b)", false, false, true},
      {R"(end [[/table]])", false, false, true},
      {R"([[cell style="x"]])", false, false, true},
      {R"([[row)", false, false, true},
      {R"([[[table)", false, false, true},
      {R"([[/cel)", false, false, false},
      {R"([[tabloid]])", false, false, false},
      {R"([ [cell)", false, false, false},
      {R"([[link]])", false, false, false},
      {R"([x])", false, false, false},
      {R"([[)", false, false, false},
      {R"("[[/cell]]\N")", true, false, true},
  };
  for (const auto& c : cases) {
    const std::string field = c.field;
    row_warnings want;
    // The second row, on the second line, alone.
    if (c.quoted)
      note(2, 2, &want.quoted_rows, &want.quoted_row, &want.quoted_line);
    if (c.escaped)
      note(2, 2, &want.escaped_rows, &want.escaped_row, &want.escaped_line);
    if (c.tagged)
      note(2, 2, &want.tagged_rows, &want.tagged_row, &want.tagged_line);
    const table_settings three = make_settings(3);
    EXPECT_EQ(check_text(three, "a;b;c\n" + field + ";b;c\n"), want) << "first: " << field;
    EXPECT_EQ(check_text(three, "a;b;c\na;" + field + ";c\n"), want) << "middle: " << field;
    EXPECT_EQ(check_text(three, "a;b;c\na;b;" + field + "\n"), want) << "last: " << field;
    EXPECT_EQ(check_text(three, "a;b;c\na;b;" + field), want) << "cut: " << field;
    EXPECT_EQ(check_text(make_settings(1), "a\n" + field + "\n"), want) << "alone: " << field;
  }
}

// The mark byte's row is found wherever it lies in the block, in the
// count's batches of 240 bytes or the tail after them, and on either side
// of a block's edge; rows with none around it are clean.
TEST(CheckRows, FindsAMarkByteWhereverItLiesInTheBlock) {
  const table_settings settings = make_settings(2);
  for (size_t marked : {1, 40, 41, 80, 100}) {
    std::string text;
    std::vector<size_t> row_ends;
    for (size_t row = 1; row <= 100; ++row) {
      text += row == marked ? "ab;\\N\n" : "ab;cd\n";
      row_ends.push_back(text.size());
    }
    for (size_t edge : {size_t{0}, marked - 1, marked}) {
      row_checks checks;
      if (edge > 0 && edge < 100)
        check_rows(settings,
                   {text.data(), row_ends[edge - 1], text.size(), static_cast<int64_t>(edge)},
                   &checks);
      check_table_end(settings, {text.data(), text.size(), text.size(), 100}, nullptr, &checks);
      const int64_t row = static_cast<int64_t>(marked);
      EXPECT_EQ(checks.warnings,
                (row_warnings{.escaped_rows = 1, .escaped_row = row, .escaped_line = row}))
          << "row " << marked << ", a block ending after row " << edge;
    }
  }
}

// UTF-8 is judged on the bytes as they are: a separator that is a byte of a
// character splits it, but the text is good; a byte that is no UTF-8 is
// told where it is the separator too.
TEST(CheckRows, JudgesUtf8OnTheBytesAsTheyAre) {
  const row_warnings foreign = {.foreign_rows = 1, .foreign_row = 1, .foreign_line = 1};
  const struct {
    const char* name;
    table_settings settings;
    std::string text;
    row_warnings warnings;
  } cases[] = {
      {"an arrow, its first byte the separator",
       make_settings(2, -1, 16, '\xE2'),
       "a\xE2\x86\x92"
       "b\n",
       {}},
      {"one column, its separator the first byte of an e acute",
       make_settings(1, -1, 16, '\xC3'),
       "caf\xC3\xA9\n",
       {}},
      {"two columns, the separator a lead byte that no continuation follows, the last field's too",
       make_settings(2, -1, 16, '\xC3'),
       "a\xC3"
       "b\xC3\n",
       {.extra_fields_rows = 1,
        .extra_fields_row = 1,
        .extra_fields_line = 1,
        .foreign_rows = 1,
        .foreign_row = 1,
        .foreign_line = 1}},
      {"a sequence that a separator cuts", make_settings(2), "\xC3;\xA9\n", foreign},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_text(c.settings, c.text), c.warnings) << c.name;
}

// Until the first newline, a carriage return may be an old Mac line end
// and a 1E the end of a record of sqlite3 -ascii; from it on, both are data.
TEST(CheckNewBytes, LooksAtTheBytesBeforeTheFirstNewline) {
  const struct {
    const char* name;
    std::vector<std::string> blocks;
    char separator;
    bool lone;
    bool records;
  } cases[] = {
      {"a CR alone", {"a\rb"}, ';', true, false},
      {"CRs in every block, no newline", {"a\r", "b", "\rc"}, ';', true, false},
      {"a newline in a later block", {"a\rb", "c\n"}, ';', false, false},
      {"a CR after the newline", {"a\nb\r"}, ';', false, false},
      {"a CR in a block after the newline", {"a\n", "b\r"}, ';', false, false},
      {"neither", {"ab", "c"}, ';', false, false},
      {"records of sqlite3 -ascii", {"a\037b\036c\037d\036"}, '\037', false, true},
      {"a 1E before the newline of its block", {"a\036b\nc"}, ';', false, true},
      {"a 1E in a block before the newline", {"a\036", "b\n"}, ';', false, true},
      {"a 1E after the newline", {"a\nb\036"}, ';', false, false},
      {"a 1E in a block after the newline", {"a\n", "b\036"}, ';', false, false},
      {"1E as the separator", {"a\036b\036c"}, '\036', false, false},
  };
  for (const auto& c : cases) {
    const table_settings settings = make_settings(2, -1, 64, c.separator);
    row_checks checks;
    for (const std::string& block : c.blocks)
      check_new_bytes(settings, &checks, block.data(), block.size());
    EXPECT_EQ(checks.warnings.lone_carriage_returns, c.lone) << c.name;
    EXPECT_EQ(checks.warnings.record_separators, c.records) << c.name;
  }
}

// The first line is judged once: from the first rows checked, or where the
// run ends before a row is whole, from the bytes at hand.
TEST(CheckRows, JudgesTheFirstLineOnce) {
  const std::string opener = kTableOpener;
  const struct {
    const char* name;
    std::string bytes;
    size_t rows;  // whole rows at the start of the bytes, as the row ends say
    size_t end;   // where they end
    row_warnings warnings;
  } cases[] = {
      {"a page", opener + "[[/table]]\n", 2, opener.size() + 11, {.page = true}},
      {"the opener on the second line",
       "x\n" + opener,
       2,
       2 + opener.size(),
       {.tagged_rows = 1, .tagged_row = 2, .tagged_line = 2}},
      {"UTF-16LE", std::string("a\0;\0b\0\n\0", 8), 1, 7, {.unmarked_encoding = "UTF-16LE"}},
      {"UTF-32BE", std::string("\0\0\0a\0\0\0\n", 8), 1, 8, {.unmarked_encoding = "UTF-32BE"}},
      {"UTF-16LE before a row is whole",
       std::string("a\0b\0c\0", 6),
       0,
       0,
       {.unmarked_encoding = "UTF-16LE"}},
      {"zeros on the second line only", std::string("ab\na\0b\0\n", 8), 2, 8, {}},
  };
  for (const auto& c : cases) {
    const table_settings settings = make_settings(1);
    row_checks checks;
    const split_rows rows = {c.bytes.data(), c.end, c.bytes.size(), static_cast<int64_t>(c.rows)};
    check_table_end(settings, rows, nullptr, &checks);
    // A later look finds the line judged already.
    check_table_end(settings, rows, nullptr, &checks);
    (void)check_rows_so_far(settings, rows, &checks);
    EXPECT_EQ(checks.warnings, c.warnings) << c.name;
  }
}

// A separator that the bytes never hold, in the row that the input's end
// cut short or in the bytes at hand before a field too long, and the byte
// that each whole line holds as often as the columns need instead.
TEST(CheckRows, FindsASeparatorThatNeverComes) {
  const struct {
    const char* name;
    std::string bytes;
    int32_t columns;
    char separator;
    bool missing;
    char found;
  } cases[] = {
      {"a CSV read with ;", "a,b,c\nd,e,f\n", 3, ';', true, ','},
      {"semicolons read with ,", "a;b\nc;d\n", 2, ',', true, ';'},
      {"tabs", "a\tb\tc\n", 3, ';', true, '\t'},
      {"pipes, the last line cut off", "a|b|c\nd|e", 3, ';', true, '|'},
      {"no whole line", "a,b,c", 3, ';', true, ','},
      {"no whole line, a comma too few", "a,b", 3, ';', true, '\0'},
      {"zero bytes as the separator", "a,b\n", 2, '\0', true, ','},
      {"none of them", "a b c\nd e f\n", 3, ';', true, '\0'},
      {"commas on all lines but one", "a,b,c\nd,e\nf,g,h\n", 3, ';', true, '\0'},
      {"a comma too many", "a,b,c,d\n", 3, ';', true, '\0'},
      {"the separator once", "a,b,c\nd;e,f\n", 3, ';', false, '\0'},
      {"a single column", "a,b,c\n", 1, ';', false, '\0'},
      {"a newline as the separator, which never comes", "a,b", 2, '\n', false, '\0'},
  };
  for (const auto& c : cases) {
    const table_settings settings = make_settings(c.columns, -1, 4, c.separator);
    // One row that the end of the input cut short, and the bytes of a row
    // whose first field is too long.
    row_checks cut;
    check_cut_row(settings, {c.bytes.data(), 0, c.bytes.size(), 0}, 1, &cut);
    check_table_end(settings, {c.bytes.data(), c.bytes.size(), c.bytes.size(), 1}, nullptr, &cut);
    row_checks failed;
    const too_long_field field = {0, 0};
    check_table_end(settings, {c.bytes.data(), 0, c.bytes.size(), 0}, &field, &failed);
    for (const row_checks* checks : {&cut, &failed}) {
      EXPECT_EQ(checks->warnings.separator_missing, c.missing) << c.name;
      EXPECT_EQ(checks->warnings.separator_found, c.found) << c.name;
    }
  }
  // The zeros of UTF-16 are judged as ever, beside the separator.
  const std::string wide("a\0;\0b\0\n\0", 8);
  const table_settings settings = make_settings(2, -1, 64, ',');
  row_checks checks;
  check_cut_row(settings, {wide.data(), 0, wide.size(), 0}, 1, &checks);
  check_table_end(settings, {wide.data(), wide.size(), wide.size(), 1}, nullptr, &checks);
  EXPECT_STREQ(checks.warnings.unmarked_encoding, "UTF-16LE");
  EXPECT_TRUE(checks.warnings.separator_missing);
  EXPECT_EQ(checks.warnings.separator_found, ';');
}

// A table that ends with the input and no row had no byte but a
// byte-order mark, and nothing else to warn of; one that failed before its
// first row was whole is not empty.
TEST(CheckTableEnd, FindsAnInputWithoutRows) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string unended = "abcdefgh;b\n";
  const too_long_field first = {0, 0};
  const struct {
    const char* name;
    split_rows rows;
    size_t start;  // the byte-order mark's size, where there is one
    const too_long_field* field;
    bool empty;
  } cases[] = {
      {"no byte", {mark.data(), 0, 0, 0}, 0, nullptr, true},
      {"no input at all", {nullptr, 0, 0, 0}, 0, nullptr, true},
      {"a byte-order mark alone", {mark.data(), 3, 3, 0}, 3, nullptr, true},
      {"a row", {"a;b\n", 4, 4, 1}, 0, nullptr, false},
      {"a field too long in the first row",
       {unended.data(), 0, unended.size(), 0},
       0,
       &first,
       false},
  };
  for (const auto& c : cases) {
    row_checks checks;
    start_checks_at(&checks, c.start);
    check_table_end(make_settings(2, -1, 4), c.rows, c.field, &checks);
    EXPECT_EQ(checks.warnings.empty_input, c.empty) << c.name;
    EXPECT_FALSE(checks.warnings.separator_missing) << c.name;
  }
}

// The row a field too long ends the run in is noted where a line break
// lies before that field, or in the bytes of it that were searched for its
// separator, and once however often the table's end is checked.
TEST(CheckTableEnd, NotesTheLineBreakOfTheRowWithAFieldTooLongOnce) {
  const struct {
    std::string bytes;
    size_t row_start;  // where the row with the field too long starts
    int32_t columns;
    too_long_field field;
    row_warnings warnings;
  } cases[] = {
      {"a\nb;ccccc\n", 0, 2, {1, 4}, {.broken_rows = 1, .broken_row = 1, .broken_line = 1}},
      {"x;y\na\nbbbbbbbb;c\n", 4, 2, {0, 0}, {.broken_rows = 1, .broken_row = 2, .broken_line = 2}},
      {"a;bbbbbbbb\nc;d;e\n", 0, 3, {1, 2}, {}},
      {"a;b;cdefgh\n", 0, 3, {2, 4}, {}},
  };
  for (const auto& c : cases) {
    const table_settings settings = make_settings(c.columns, -1, 5);
    const split_rows rows = {c.bytes.data(), c.row_start, c.bytes.size(), c.row_start > 0 ? 1 : 0};
    row_checks checks;
    check_table_end(settings, rows, &c.field, &checks);
    check_table_end(settings, rows, &c.field, &checks);
    EXPECT_EQ(checks.warnings, c.warnings) << c.bytes;
  }
}

}  // namespace
