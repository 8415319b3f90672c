#ifndef PLYX_TABLE_RENDER_TABLE_H_
#define PLYX_TABLE_RENDER_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "settings/table_settings.h"

enum class render_status {
  done,
  field_too_long,  ///< field |field| of row |row| holds more than cell_size - 1 bytes
  read_failed,     ///< reading the input failed with |error|
  write_failed,    ///< writing the output failed with |error|
  out_of_memory,
};

struct render_result {
  render_status status = render_status::done;
  int error = 0;      ///< errno, for read_failed and write_failed
  int64_t field = 0;  ///< one-based, for field_too_long
  int64_t row = 0;    ///< one-based, for field_too_long
  int64_t line = 0;   ///< one-based line of the input where that row starts
};

/// Reads the table from |input_fd| and writes its mark-up to |output_fd|.
/// Every row before a failure is written whole; the failing row and the
/// table's closing line are not.
render_result render_table(const table_settings& settings, int input_fd, int output_fd);

/// render_table with the sizes of its reads and of its output buffer given;
/// small and odd sizes put block boundaries at every position of a table.
render_result render_table_sized(const table_settings& settings, int input_fd, int output_fd,
                                 size_t read_size, size_t write_size);

#endif  // PLYX_TABLE_RENDER_TABLE_H_
