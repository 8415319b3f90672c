#ifndef PLYX_TABLE_TEST_SUPPORT_H_
#define PLYX_TABLE_TEST_SUPPORT_H_

// What the table's tests and micro-benchmarks share: settings made in one
// line, the mark-up a row must become, files in memory to read from and
// write to, and the warnings of the rows compared and described. The fuzzer
// takes only the last from here and keeps a model of its own, on purpose.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include "settings/table_settings.h"
#include "table/row_checks.h"

/// Settings as a test needs them, with row style "r" and cell style "c".
inline table_settings make_settings(int32_t columns, int32_t control_index = -1,
                                    int32_t cell_size = 64, char separator = ';') {
  table_settings settings;
  settings.cell_size = cell_size;
  settings.column_count = columns;
  settings.control_index = control_index;
  settings.separator = separator;
  settings.row_style = "r";
  settings.cell_style = "c";
  return settings;
}

/// The line of one row with the styles of make_settings.
inline std::string expected_row(bool marked, std::initializer_list<std::string> fields) {
  std::string line = marked ? "[[row style=\"r\"]]" : "[[row]]";
  for (const std::string& field : fields)
    line += "[[cell style=\"c\"]]" + field + "[[/cell]]";
  return line + "[[/row]]\n";
}

/// A file in memory holding |bytes|, read from its start; -1 on failure.
inline int memory_file(const std::string& bytes) {
  int fd = memfd_create("plyx_test", MFD_CLOEXEC);
  if (fd < 0)
    return -1;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    // Failed already: the descriptor only has to go, and a failed close
    // leaves nothing to undo.
    (void)close(fd);
    return -1;
  }
  return fd;
}

/// All that the file |fd| holds, wherever its offset stands; a read that
/// fails ends it there, so that the caller's comparison shows what is
/// missing.
inline std::string file_contents(int fd) {
  std::string bytes;
  char block[4096];
  ssize_t got;
  for (off_t at = 0; (got = pread(fd, block, sizeof block, at)) > 0; at += got)
    bytes.append(block, static_cast<size_t>(got));
  return bytes;
}

/// Whether two sets of warnings are the same in every member, the
/// encodings compared by their names. Used by the tests and the fuzzer.
inline bool operator==(const row_warnings& a, const row_warnings& b) {
  const bool same_encoding = a.unmarked_encoding == nullptr || b.unmarked_encoding == nullptr
                                 ? a.unmarked_encoding == b.unmarked_encoding
                                 : strcmp(a.unmarked_encoding, b.unmarked_encoding) == 0;
  return a.broken_rows == b.broken_rows && a.broken_row == b.broken_row &&
         a.broken_line == b.broken_line && a.short_row == b.short_row &&
         a.short_line == b.short_line && a.short_fields == b.short_fields &&
         a.extra_fields_rows == b.extra_fields_rows && a.extra_fields_row == b.extra_fields_row &&
         a.extra_fields_line == b.extra_fields_line && a.foreign_rows == b.foreign_rows &&
         a.foreign_row == b.foreign_row && a.foreign_line == b.foreign_line &&
         a.quoted_rows == b.quoted_rows && a.quoted_row == b.quoted_row &&
         a.quoted_line == b.quoted_line && a.escaped_rows == b.escaped_rows &&
         a.escaped_row == b.escaped_row && a.escaped_line == b.escaped_line &&
         a.tagged_rows == b.tagged_rows && a.tagged_row == b.tagged_row &&
         a.tagged_line == b.tagged_line && a.lone_carriage_returns == b.lone_carriage_returns &&
         a.page == b.page && same_encoding && a.separator_missing == b.separator_missing &&
         a.separator_found == b.separator_found && a.record_separators == b.record_separators &&
         a.empty_input == b.empty_input;
}

/// The warnings in one line, those there are, so that a failed comparison
/// shows every difference at once.
inline std::string describe_warnings(const row_warnings& w) {
  std::string text;
  const struct {
    const char* name;
    int64_t rows, row, line;
  } counted[] = {{"broken", w.broken_rows, w.broken_row, w.broken_line},
                 {"extra fields", w.extra_fields_rows, w.extra_fields_row, w.extra_fields_line},
                 {"foreign", w.foreign_rows, w.foreign_row, w.foreign_line},
                 {"quoted", w.quoted_rows, w.quoted_row, w.quoted_line},
                 {"escaped", w.escaped_rows, w.escaped_row, w.escaped_line},
                 {"tagged", w.tagged_rows, w.tagged_row, w.tagged_line}};
  for (const auto& mark : counted) {
    if (mark.rows != 0 || mark.row != 0 || mark.line != 0)
      text += std::string(mark.name) + " " + std::to_string(mark.rows) + "x from row " +
              std::to_string(mark.row) + " line " + std::to_string(mark.line) + "; ";
  }
  if (w.short_row != 0 || w.short_line != 0 || w.short_fields != 0)
    text += "short row " + std::to_string(w.short_row) + " line " + std::to_string(w.short_line) +
            " with " + std::to_string(w.short_fields) + "; ";
  if (w.lone_carriage_returns)
    text += "lone CRs; ";
  if (w.page)
    text += "page; ";
  if (w.unmarked_encoding != nullptr)
    text += std::string("unmarked ") + w.unmarked_encoding + "; ";
  if (w.separator_missing)
    text += "separator missing; ";
  if (w.separator_found != '\0')
    text +=
        "separator found " + std::to_string(static_cast<unsigned char>(w.separator_found)) + "; ";
  if (w.record_separators)
    text += "1E records; ";
  if (w.empty_input)
    text += "empty; ";
  return text.empty() ? "none" : text;
}

/// How GoogleTest prints warnings.
inline std::ostream& operator<<(std::ostream& out, const row_warnings& w) {
  return out << describe_warnings(w);
}

#endif  // PLYX_TABLE_TEST_SUPPORT_H_
