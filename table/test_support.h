#ifndef PLYX_TABLE_TEST_SUPPORT_H_
#define PLYX_TABLE_TEST_SUPPORT_H_

// What the table's tests and micro-benchmarks share: settings made in one
// line, the mark-up a row must become, and files in memory to read from and
// write to. The fuzzer keeps a model of its own, on purpose.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "settings/table_settings.h"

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
    close(fd);
    return -1;
  }
  return fd;
}

/// All that the file |fd| holds, wherever its offset stands.
inline std::string file_contents(int fd) {
  std::string bytes;
  char block[4096];
  ssize_t got;
  for (off_t at = 0; (got = pread(fd, block, sizeof block, at)) > 0; at += got)
    bytes.append(block, static_cast<size_t>(got));
  return bytes;
}

#endif  // PLYX_TABLE_TEST_SUPPORT_H_
