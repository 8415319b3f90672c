// Renders fuzzer-made tables through the block-wise reader and checks every
// byte of the result against a second reading of the same bytes.
//
// The input is a header of seven bytes that picks the settings and the
// read and write sizes, then the table itself:
//
//   0  column count, 1 + (byte & 7); FD, FE and FF stand for 17, 1024 and
//      1025, past the narrow tables and around the fields whose bounds are
//      recorded
//   1  control column, byte % (column count + 1); 0 means none
//   2  separator: bytes 0..7 pick one of kSeparators, any other byte is it
//   3  cell size, 1 + byte % 40 below 0xf0, close to INT32_MAX above
//   4  read size, one of kReadSizes
//   5  write size, one of kWriteSizes
//   6  cell style (low two bits) and row style (next two), from kStyles
//
// The reference below reads the whole table in memory and builds the
// expected mark-up by concatenation. It shares no code with the program, so
// a slip in the streaming reader or the writer cannot hide in both.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "table/render_table.h"
#include "table/test_support.h"

namespace {

const char kSeparators[] = {';', '\n', '\r', '\0', '*', '\t', ',', '\xff'};
const size_t kReadSizes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,
                             12, 13, 14, 15, 16, 17, 31, 64, 100, 4096};
const size_t kWriteSizes[] = {1, 2, 7, 64, 4096};
const char* const kStyles[] = {"", "c", "a\"]]b", "border:1px solid #999;padding:2px 6px"};
const size_t kHeaderSize = 7;

struct model_result {
  std::string output;
  render_status status = render_status::done;
  int64_t field = 0;
  int64_t row = 0;
  int64_t line = 0;
  const char* encoding = nullptr;
  row_warnings warnings;
};

// The bytes of the UTF-8 character that |lead| starts, from its high
// bits, or 0 for a byte that starts none.
size_t utf8_length(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if (lead >> 5 == 6)
    return 2;
  if (lead >> 4 == 14)
    return 3;
  return lead >> 3 == 30 ? 4 : 0;
}

// Whether |text| is UTF-8: each character decoded from its bytes, then
// refused where its bytes are not the shortest for it, or it is a
// surrogate or past U+10FFFF.
bool is_utf8(const std::string& text) {
  const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = utf8_length(lead);
    if (length == 0 || i + length > text.size())
      return false;
    uint32_t point = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      point = next >> 6 == 2 ? point << 6 | (next & 0x3f) : 0;
    }
    // A byte that no continuation is leaves a point below the shortest.
    if (point < shortest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
      return false;
    i += length;
  }
  return true;
}

// Whether a field is in CSV quotes: a pair of them around it, or two in a
// row inside.
bool in_csv_quotes(const std::string& field) {
  return (field.size() > 1 && field.front() == '"' && field.back() == '"') ||
         field.find("\"\"") != std::string::npos;
}

// Whether a field holds a database's backslash escapes: \N alone; and of
// the pairs from the left, \040 or \x20, \\ after the start before a byte
// other than a blank, [ or *, and \t, \n or \r last or before another.
bool has_escapes(const std::string& field) {
  if (field == "\\N")
    return true;
  auto control = [&field](size_t at) {
    return at + 1 < field.size() && field[at] == '\\' &&
           (field[at + 1] == 't' || field[at + 1] == 'n' || field[at + 1] == 'r');
  };
  for (size_t at = 0; at + 1 < field.size(); ++at) {
    if (field[at] != '\\')
      continue;
    const size_t next = at + 2;
    const bool ends = next == field.size();
    switch (field[at + 1]) {
      case '\\':
        if (at > 0 && !ends && memchr(" \t\n[*", field[next], 5) == nullptr)
          return true;
        break;
      case 't':
      case 'n':
      case 'r':
        if (ends || control(next))
          return true;
        break;
      case '0':
      case 'x':
        if (field.compare(next, 2, field[at + 1] == '0' ? "40" : "20") == 0)
          return true;
        break;
      default:
        break;
    }
    ++at;
  }
  return false;
}

// Whether a field holds one of the table's tags.
bool has_tag(const std::string& field) {
  const char* const tags[] = {"[[/cell]]", "[[/row]]", "[[/table]]", "[[cell", "[[row", "[[table"};
  return std::any_of(std::begin(tags), std::end(tags),
                     [&field](const char* tag) { return field.find(tag) != std::string::npos; });
}

// The encoding whose zero bytes the first line of |text| has in every unit
// (and no other zero byte), or null.
const char* unmarked_encoding(const table_settings& settings, const std::string& text) {
  if (settings.separator == '\0')
    return nullptr;
  const std::string line = text.substr(0, text.find('\n'));
  const struct {
    const char* name;
    size_t width;
    std::string zeros;  // '0' where the byte of a unit is zero
  } forms[] = {{"UTF-32LE", 4, "x000"},
               {"UTF-32BE", 4, "000x"},
               {"UTF-16LE", 2, "x0"},
               {"UTF-16BE", 2, "0x"}};
  for (const auto& form : forms) {
    const size_t units = line.size() / form.width;
    bool fits = units > 0;
    for (size_t i = 0; i < units * form.width; ++i)
      fits = fits && (line[i] == '\0') == (form.zeros[i % form.width] == '0');
    if (fits)
      return form.name;
  }
  return nullptr;
}

// The marks of the whole |text|, read to its end: no byte at all; a
// separator it never holds, with more than one column, and the byte among
// , ; tab | that each of its lines ending in a newline (or where none does,
// the text) holds once less than the columns; a 1E in its first line.
void note_text_marks(const table_settings& settings, const std::string& text, row_warnings* marks) {
  marks->empty_input = text.empty();
  marks->record_separators = settings.separator != '\x1E' &&
                             text.substr(0, text.find('\n')).find('\x1E') != std::string::npos;
  if (settings.column_count < 2 || settings.separator == '\n' || text.empty() ||
      text.find(settings.separator) != std::string::npos)
    return;
  marks->separator_missing = true;
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  if (lines.empty())
    lines.push_back(text);
  for (const char candidate : {',', ';', '\t', '|'}) {
    bool fits = true;
    for (const std::string& line : lines)
      fits = fits && std::count(line.begin(), line.end(), candidate) == settings.column_count - 1;
    if (fits) {
      marks->separator_found = candidate;
      return;
    }
  }
}

// Counts a row that shows a mark, and notes the first.
void note(int64_t row, int64_t line, int64_t* rows, int64_t* first_row, int64_t* first_line) {
  if ((*rows)++ == 0) {
    *first_row = row;
    *first_line = line;
  }
}

// The marks of a mistake that the |fields| of a row show, of which |taken|
// were in the text, and its bytes |row|: a newline in a field before the
// last, fewer fields than columns, a separator in the last field, bytes
// that are not UTF-8, fields in CSV quotes, with escapes or with tags
// (but in a page).
void note_marks(const table_settings& settings, const std::vector<std::string>& fields,
                size_t taken, const std::string& row, int64_t row_number, int64_t line,
                row_warnings* marks) {
  bool broken = false;
  for (size_t column = 0; column + 1 < static_cast<size_t>(settings.column_count); ++column)
    broken = broken || fields[column].find('\n') != std::string::npos;
  if (broken)
    note(row_number, line, &marks->broken_rows, &marks->broken_row, &marks->broken_line);
  if (taken < static_cast<size_t>(settings.column_count)) {
    marks->short_row = row_number;
    marks->short_line = line;
    marks->short_fields = static_cast<int32_t>(taken);
  }
  if (taken == static_cast<size_t>(settings.column_count) && settings.column_count > 1 &&
      settings.separator != '\n' && fields.back().find(settings.separator) != std::string::npos)
    note(row_number, line, &marks->extra_fields_rows, &marks->extra_fields_row,
         &marks->extra_fields_line);
  if (!is_utf8(row))
    note(row_number, line, &marks->foreign_rows, &marks->foreign_row, &marks->foreign_line);
  bool quoted = false;
  bool escaped = false;
  bool tagged = false;
  for (size_t column = 0; column < taken; ++column) {
    quoted = quoted || in_csv_quotes(fields[column]);
    escaped = escaped || has_escapes(fields[column]);
    tagged = tagged || (!marks->page && has_tag(fields[column]));
  }
  if (quoted)
    note(row_number, line, &marks->quoted_rows, &marks->quoted_row, &marks->quoted_line);
  if (escaped)
    note(row_number, line, &marks->escaped_rows, &marks->escaped_row, &marks->escaped_line);
  if (tagged)
    note(row_number, line, &marks->tagged_rows, &marks->tagged_row, &marks->tagged_line);
}

// The line break of the row whose field of |column| is too long: before
// that field, or in the bytes of it that were searched for its separator.
void note_failing_row(const table_settings& settings, const std::string& text, size_t row_start,
                      const std::vector<std::string>& fields, int32_t column, int64_t row_number,
                      int64_t line, row_warnings* marks) {
  size_t searched = 0;
  for (int32_t before = 0; before < column; ++before)
    searched += fields[static_cast<size_t>(before)].size() + 1;
  if (column + 1 < settings.column_count)
    searched += static_cast<size_t>(settings.cell_size);
  if (settings.separator != '\n' &&
      text.substr(row_start, searched).find('\n') != std::string::npos)
    note(row_number, line, &marks->broken_rows, &marks->broken_row, &marks->broken_line);
}

std::string cell(const table_settings& settings, const std::string& field) {
  return std::string("[[cell style=\"") + settings.cell_style + "\"]]" + field + "[[/cell]]";
}

// The table with every CR that an LF follows left out.
std::string without_cr_before_lf(const std::string& table) {
  std::string text;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] != '\r' || i + 1 == table.size() || table[i + 1] != '\n')
      text += table[i];
  }
  return text;
}

// Takes the fields of the row that starts at |*at|: each ends at its
// terminator or at the end of the text, and a row the text ends inside has
// fewer fields than columns.
std::vector<std::string> take_row(const table_settings& settings, const std::string& text,
                                  size_t* at) {
  std::vector<std::string> fields;
  bool ended = false;
  for (int32_t column = 0; column < settings.column_count && !ended; ++column) {
    char terminator = column == settings.column_count - 1 ? '\n' : settings.separator;
    size_t end = text.find(terminator, *at);
    ended = end == std::string::npos;
    if (ended)
      end = text.size();
    fields.push_back(text.substr(*at, end - *at));
    *at = ended ? end : end + 1;
  }
  return fields;
}

// What plyx must write for |table|, read the plain way: drop a byte-order
// mark that starts it and each CR that an LF follows, then take the rows one
// after another from the whole text.
model_result expected_table(const table_settings& settings, const std::string& table) {
  model_result result;
  // UTF-16 and UTF-32 are refused before a byte is written; FF FE 00 00 is
  // UTF-32LE.
  const struct {
    std::string start;
    const char* encoding;
  } refused[] = {{std::string("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
                 {std::string("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
                 {"\xFF\xFE", "UTF-16LE"},
                 {"\xFE\xFF", "UTF-16BE"}};
  for (const auto& form : refused) {
    if (table.compare(0, form.start.size(), form.start) == 0) {
      result.status = render_status::wrong_encoding;
      result.encoding = form.encoding;
      return result;
    }
  }
  const std::string mark = "\xEF\xBB\xBF";
  const bool has_mark = table.compare(0, mark.size(), mark) == 0;
  const std::string text = without_cr_before_lf(has_mark ? table.substr(mark.size()) : table);
  result.output = "[[table style=\"border-collapse:collapse\"]]\n";
  // A page that plyx wrote starts with the table's opening line.
  result.warnings.page = text.compare(0, result.output.size(), result.output) == 0;
  const size_t longest = static_cast<size_t>(settings.cell_size) - 1;
  size_t at = 0;
  for (int64_t row_number = 1; at < text.size(); ++row_number) {
    const size_t row_start = at;
    std::vector<std::string> fields = take_row(settings, text, &at);
    const size_t taken = fields.size();
    const int64_t line =
        1 + std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(row_start), '\n');
    fields.resize(static_cast<size_t>(settings.column_count));
    bool marked = false;
    std::string cells;
    for (int32_t column = 0; column < settings.column_count; ++column) {
      const std::string& field = fields[static_cast<size_t>(column)];
      if (field.size() > longest) {
        result.status = render_status::field_too_long;
        result.field = column + 1;
        result.row = row_number;
        result.line = line;
        note_failing_row(settings, text, row_start, fields, column, row_number, line,
                         &result.warnings);
        return result;
      }
      if (column == settings.control_index)
        marked = !field.empty() && field[0] == '*';
      else
        cells += cell(settings, field);
    }
    result.output += marked ? std::string("[[row style=\"") + settings.row_style + "\"]]"
                            : std::string("[[row]]");
    result.output += cells + "[[/row]]\n";
    note_marks(settings, fields, taken, text.substr(row_start, at - row_start), row_number, line,
               &result.warnings);
  }
  // Old Mac line ends: CRs, and no newline at all.
  result.warnings.lone_carriage_returns =
      text.find('\n') == std::string::npos && text.find('\r') != std::string::npos;
  result.warnings.unmarked_encoding = unmarked_encoding(settings, text);
  note_text_marks(settings, text, &result.warnings);
  result.output += "[[/table]]\n";
  return result;
}

// The report of a mismatch goes to standard error just before the fuzzer
// aborts: a write of it that fails has nowhere else to be told, so the
// results of these writes are dropped.
void print_bytes(const char* label, const std::string& bytes) {
  (void)fprintf(stderr, "%s (%zu bytes): \"", label, bytes.size());
  for (char byte : bytes) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == '\\' || c == '"')
      (void)fprintf(stderr, "\\%c", c);
    else if (c == '\n')
      (void)fputs("\\n", stderr);
    else if (c >= 0x20 && c < 0x7f)
      (void)fputc(c, stderr);
    else
      (void)fprintf(stderr, R"(\x%02x"")", c);
  }
  (void)fputs("\"\n", stderr);
}

const char* status_name(render_status status) {
  switch (status) {
    case render_status::done:
      return "done";
    case render_status::wrong_encoding:
      return "wrong_encoding";
    case render_status::field_too_long:
      return "field_too_long";
    case render_status::read_failed:
      return "read_failed";
    case render_status::write_failed:
      return "write_failed";
    case render_status::out_of_memory:
      return "out_of_memory";
  }
  return "?";
}

// Says everything needed to turn the case into a unit test, then stops the
// fuzzer so that it keeps the input (its writes' results dropped, as
// print_bytes says).
[[noreturn]] void mismatch(const table_settings& settings, size_t read_size, size_t write_size,
                           const std::string& table, const model_result& want,
                           const render_result& got, const std::string& output) {
  (void)fprintf(stderr,
                "fuzz_table: mismatch\n"
                "cell_size %" PRId32 ", column_count %" PRId32 ", control_index %" PRId32
                ", separator 0x%02x, cell_style \"%s\", row_style \"%s\"\n"
                "read_size %zu, write_size %zu\n",
                settings.cell_size, settings.column_count, settings.control_index,
                static_cast<unsigned char>(settings.separator), settings.cell_style,
                settings.row_style, read_size, write_size);
  print_bytes("table", table);
  (void)fprintf(stderr, "expected %s, field %" PRId64 ", row %" PRId64 ", line %" PRId64 "\n",
                status_name(want.status), want.field, want.row, want.line);
  (void)fprintf(stderr, "expected marks: %s\n", describe_warnings(want.warnings).c_str());
  print_bytes("expected output", want.output);
  (void)fprintf(stderr, "got %s, field %" PRId64 ", row %" PRId64 ", line %" PRId64 ", error %d\n",
                status_name(got.status), got.field, got.row, got.line, got.error);
  (void)fprintf(stderr, "got marks: %s\n", describe_warnings(got.warnings).c_str());
  print_bytes("got output", output);
  abort();
}

[[noreturn]] void die(const char* what) {
  perror(what);
  abort();
}

// Two memory files live for the whole run: reads from them return all that
// was asked for, so the read size alone decides where blocks end.
int g_input = -1;
int g_output = -1;

void refill(int fd, const std::string& bytes) {
  if (ftruncate(fd, 0) != 0)
    die("ftruncate");
  if (!bytes.empty() &&
      pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    die("pwrite");
  if (lseek(fd, 0, SEEK_SET) != 0)
    die("lseek");
}

std::string contents(int fd) {
  std::string bytes;
  char block[65536];
  for (off_t at = 0;;) {
    ssize_t got = pread(fd, block, sizeof block, at);
    if (got < 0)
      die("pread");
    if (got == 0)
      return bytes;
    bytes.append(block, static_cast<size_t>(got));
    at += got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  g_input = memfd_create("fuzz_table_input", MFD_CLOEXEC);
  g_output = memfd_create("fuzz_table_output", MFD_CLOEXEC);
  if (g_input < 0 || g_output < 0)
    die("memfd_create");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize)
    return -1;
  table_settings settings;
  const int32_t kWideCounts[] = {17, 1024, 1025};
  settings.column_count = data[0] >= 0xfd ? kWideCounts[data[0] - 0xfd] : 1 + (data[0] & 7);
  int32_t control = data[1] % (settings.column_count + 1);
  settings.control_index = control == 0 ? -1 : control - 1;
  settings.separator =
      data[2] < std::size(kSeparators) ? kSeparators[data[2]] : static_cast<char>(data[2]);
  settings.cell_size = data[3] < 0xf0 ? 1 + data[3] % 40 : INT32_MAX - (data[3] & 0x0f);
  size_t read_size = kReadSizes[data[4] % std::size(kReadSizes)];
  size_t write_size = kWriteSizes[data[5] % std::size(kWriteSizes)];
  settings.cell_style = kStyles[data[6] & 3];
  settings.row_style = kStyles[(data[6] >> 2) & 3];
  std::string table(reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize);

  refill(g_input, table);
  refill(g_output, std::string());
  render_result got = render_table_sized(settings, g_input, g_output, read_size, write_size);
  std::string output = contents(g_output);

  model_result want = expected_table(settings, table);
  // Where a field too long ends the run, the reads decide how much of the
  // input was looked at for its line ends and its first line: those marks
  // are the program's own, and only the others are compared.
  if (want.status != render_status::done) {
    want.warnings.lone_carriage_returns = got.warnings.lone_carriage_returns;
    want.warnings.page = got.warnings.page;
    want.warnings.unmarked_encoding = got.warnings.unmarked_encoding;
    want.warnings.separator_missing = got.warnings.separator_missing;
    want.warnings.separator_found = got.warnings.separator_found;
    want.warnings.record_separators = got.warnings.record_separators;
  }
  const bool same_marks = got.warnings == want.warnings;
  if (got.status != want.status || output != want.output || !same_marks ||
      (want.status == render_status::field_too_long &&
       (got.field != want.field || got.row != want.row || got.line != want.line)) ||
      (want.status == render_status::wrong_encoding &&
       (got.encoding == nullptr || strcmp(got.encoding->encoding, want.encoding) != 0)))
    mismatch(settings, read_size, write_size, table, want, got, output);
  return 0;
}
