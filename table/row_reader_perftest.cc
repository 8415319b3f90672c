// Speed of splitting input into rows, apart from any output, and of the
// checks of the rows it drops.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "table/row_checks.h"
#include "table/row_reader.h"
#include "table/test_support.h"
#include "testing/standard_table.h"

namespace {

// One block of input, read row by row as read_row takes the rows that a
// block cuts.
void BM_ReadRow(benchmark::State& state) {
  table_settings settings = make_settings(4, 0);
  const std::string input = standard_table_of_size(size_t{128} * 1024);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    row_reader reader;
    size_t room = 0;
    char* space =
        start_reader(settings, &reader) ? input_space(&reader, input.size(), &room) : nullptr;
    if (space == nullptr) {
      state.SkipWithError("out of memory");
      break;
    }
    memcpy(space, input.data(), input.size());
    take_input(&reader, input.size());
    end_input(&reader);
    table_row row;
    while (read_row(&reader, &row) == read_status::row)
      benchmark::DoNotOptimize(row.bytes);
    free_reader(&reader);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ReadRow);

// The checks of one block of clean rows, as the reader has them done before
// a refill drops the rows: one count of the block and one comparison.
void BM_CheckCleanRows(benchmark::State& state) {
  table_settings settings = make_settings(4, 0);
  const std::string input = standard_table_of_size(size_t{128} * 1024);
  int64_t rows = 0;
  for (char byte : input)
    rows += byte == '\n' ? 1 : 0;
  const split_rows split = {input.data(), input.size(), input.size(), rows};
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    row_checks checks;
    check_rows(settings, split, &checks);
    benchmark::DoNotOptimize(checks.lines_checked);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_CheckCleanRows);

// The scan for CR LF that every block of input goes through.
void BM_DropCrBeforeLf(benchmark::State& state) {
  const std::string input = standard_table_of_size(size_t{128} * 1024);
  std::string block;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    block = input;
    benchmark::DoNotOptimize(drop_cr_before_lf(block.data(), block.size()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_DropCrBeforeLf);

}  // namespace

BENCHMARK_MAIN();
