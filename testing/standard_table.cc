// The rows of the standard table (see standard_table.h).

#include "testing/standard_table.h"

#include <cinttypes>
#include <cstdio>

void append_standard_row(uint64_t number, std::string* table) {
  // Room for the longest row: twenty digits of the row's number, six of
  // the remainder, the longer word, the separators and the newline.
  char row[64];
  int length = snprintf(row, sizeof row, "%s;item-%07" PRIu64 ";%" PRIu64 ";%s\n",
                        number % 7 == 0 ? "*" : "-", number, number * 7919 % 100003,
                        number % 3 == 0 ? "open" : "closed");
  if (length > 0)
    table->append(row, static_cast<size_t>(length));
}

std::string standard_table_of_size(size_t bytes) {
  std::string table;
  for (uint64_t number = 1; table.size() < bytes; ++number)
    append_standard_row(number, &table);
  return table;
}
