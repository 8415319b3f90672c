#ifndef PLYX_TABLE_RENDER_TABLE_H_
#define PLYX_TABLE_RENDER_TABLE_H_

// What the program asks of the table layer: a table read from one
// descriptor and written as mark-up to another, in two calls, so that the
// caller can leave its output untouched when the input's start shows it
// cannot be rendered; and how it came out.

#include <cstddef>
#include <cstdint>

#include "settings/table_settings.h"
#include "table/row_paths.h"
#include "table/row_reader.h"
#include "table/table_writer.h"

enum class render_status {
  done,
  wrong_encoding,  ///< the input starts with the byte-order mark of |encoding|
  field_too_long,  ///< field |field| of row |row| holds more than field_window - 1 bytes
  read_failed,     ///< reading the input failed with |error|
  write_failed,    ///< writing the output failed with |error|
  out_of_memory,
};

struct render_result {
  render_status status = render_status::done;
  int error = 0;                              ///< errno, for read_failed and write_failed
  int64_t field = 0;                          ///< one-based, for field_too_long
  int64_t row = 0;                            ///< one-based, for field_too_long
  int64_t line = 0;                           ///< one-based line of the input where that row starts
  const byte_order_mark* encoding = nullptr;  ///< for wrong_encoding
  row_warnings warnings;                      ///< of the rows read, whatever the status
};

/// Large enough that reads and writes cost little per byte, small enough
/// to stay in cache.
constexpr size_t kTableReadSize = size_t{128} * 1024;
constexpr size_t kTableWriteSize = size_t{256} * 1024;

/// A table being rendered, from the start of its input on: the reader,
/// which holds the input's first bytes once start_table has read them, the
/// writer, and the plan of the row paths between them. Each keeps what it
/// needs of the settings, so that no call after start_table takes them.
struct table_in_progress {
  int input_fd = -1;
  size_t read_size = 0;
  row_reader reader;
  table_writer writer;
  bool writer_started = false;
  row_plan plan;          ///< made once the writer has its pieces
  render_result started;  ///< how start_table came out
};

/// Prepares the writer for |output_fd|, then reads the first block of the
/// input, and more while its first bytes may still be the start of a
/// byte-order mark, writing nothing: a caller that learns that the input
/// cannot be rendered (wrong_encoding) can leave the output as it was.
/// Returns done, wrong_encoding, read_failed or out_of_memory.
render_result start_table(const table_settings& settings, int input_fd, int output_fd,
                          size_t read_size, size_t write_size, table_in_progress* table);

/// Writes the mark-up of the table whose start start_table read, reading
/// the rest. Every row before a failure is written whole; the failing row
/// and the table's closing line are not. A failed start_table (but for the
/// encoding, which this must not be called for) ends the table as it
/// failed: a writer that could not be had writes nothing, anything else
/// ends it after the opener, as a first read that failed does.
render_result render_table(table_in_progress* table);

void free_table_in_progress(table_in_progress* table);

/// Reads the table from |input_fd| and writes its mark-up to |output_fd|,
/// the two calls above in one, with the sizes of its reads and of its output
/// buffer given; small and odd sizes put block boundaries at every position
/// of a table.
render_result render_table_sized(const table_settings& settings, int input_fd, int output_fd,
                                 size_t read_size, size_t write_size);

#endif  // PLYX_TABLE_RENDER_TABLE_H_
