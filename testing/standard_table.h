#ifndef PLYX_TESTING_STANDARD_TABLE_H_
#define PLYX_TESTING_STANDARD_TABLE_H_

// The standard table: the rows that the shell tests, the instruction guard,
// make bench and the micro-benchmarks all render, made in this one place so
// that each of them checks or measures the same bytes; the shell scripts
// take it from the program plyx_standard_table. Row n, counted from 1, has
// four fields unlike those of any other row, so that a byte written twice
// or lost shows: a control field, "*" on every 7th row and "-" on the
// others; item- and n in at least seven digits; n * 7919 mod 100003; and
// "open" on every 3rd row, "closed" on the others. A row is 22 to 29 bytes
// while n has seven digits, nearly all of them 26 to 28, and every one of
// its bytes is ASCII.
//
// The benchmark's tables, this one among them, are rendered with the
// styles below, of a length met in use: by make bench and the instruction
// guard, which take them from plyx_standard_table --cell-style and
// --row-style, and by the micro-benchmarks.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char kBenchCellStyle[] = "padding:2px 6px;border:1px solid #999";
inline constexpr char kBenchRowStyle[] = "background:#eef";

/// Appends row |number| (from 1) of the standard table, its newline
/// included, to |*table|.
void append_standard_row(uint64_t number, std::string* table);

/// The fewest rows of the standard table, from its first, that hold at
/// least |bytes| bytes.
std::string standard_table_of_size(size_t bytes);

#endif  // PLYX_TESTING_STANDARD_TABLE_H_
