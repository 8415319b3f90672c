// plyx_standard_table ROWS: the first ROWS rows of the standard table on
// standard output, for the shell scripts, so that they render the very
// bytes that the micro-benchmarks measure (see standard_table.h).
// plyx_standard_table --cell-style, --row-style: the benchmark's styles,
// each on a line, so that the scripts render with the same ones.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/standard_table.h"

namespace {

// Writes |text| and a newline; false where that fails.
bool print_line(const char* text) { return puts(text) >= 0 && fflush(stdout) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--cell-style") == 0)
    return print_line(kBenchCellStyle) ? 0 : 1;
  if (argc == 2 && strcmp(argv[1], "--row-style") == 0)
    return print_line(kBenchRowStyle) ? 0 : 1;
  char* end = nullptr;
  errno = 0;
  uint64_t rows = argc == 2 ? strtoumax(argv[1], &end, 10) : 0;
  if (argc != 2 || argv[1][0] < '0' || argv[1][0] > '9' || *end != '\0' || errno != 0) {
    (void)fputs("usage: plyx_standard_table ROWS | --cell-style | --row-style\n", stderr);
    return 2;
  }
  // stdio gathers the rows into blocks, so millions of them take few writes.
  std::string row;
  bool written = true;
  for (uint64_t number = 1; written && number <= rows; ++number) {
    row.clear();
    append_standard_row(number, &row);
    written = fwrite(row.data(), 1, row.size(), stdout) == row.size();
  }
  if (!written || fflush(stdout) != 0) {
    (void)fprintf(stderr, "plyx_standard_table: cannot write: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}
