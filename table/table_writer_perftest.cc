// Speed of writing rows through the writer's buffer, and of the whole
// render on tables of different shapes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "table/render_table.h"
#include "table/row_paths.h"
#include "table/table_writer.h"
#include "table/test_support.h"
#include "testing/standard_table.h"

namespace {

// Settings of the shape given, with the styles of the benchmark's tables
// (testing/standard_table.h), which bench/plyx_bench.sh renders too.
table_settings bench_settings(int32_t cell_size, int32_t columns, int32_t control_index) {
  table_settings settings = make_settings(columns, control_index, cell_size);
  settings.row_style = kBenchRowStyle;
  settings.cell_style = kBenchCellStyle;
  return settings;
}

// The read row path alone, as it writes the rows that read_row took.
void BM_WriteRow(benchmark::State& state) {
  table_settings settings = bench_settings(64, 4, 0);
  const std::string bytes = "*;item-1000007;55433;open";
  const table_row row{bytes.data(), bytes.size()};
  int fd = open("/dev/null", O_WRONLY);
  table_writer writer;
  if (fd < 0 || !start_writer(settings, fd, size_t{256} * 1024, &writer)) {
    state.SkipWithError("cannot open /dev/null or get memory");
    return;
  }
  const row_plan plan = plan_rows(settings, writer);
  for (auto _ : state)  // NOLINT(clang-analyzer-deadcode.DeadStores)
    write_read_row(plan, row, &writer);
  // /dev/null takes every write.
  (void)flush_writer(&writer);
  free_writer(&writer);
  (void)close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size() + 1));
}
BENCHMARK(BM_WriteRow);

// The whole render from a file in memory to /dev/null, on the shapes
// bench/plyx_bench.sh compares: short fields, one wide row, tiny rows.
enum table_shape { kExport, kWide, kTiny };

void BM_RenderTable(benchmark::State& state) {
  std::string input;
  table_settings settings;
  switch (state.range(0)) {
    case kExport:
      settings = bench_settings(64, 4, 0);
      input = standard_table_of_size(size_t{4} << 20);
      break;
    case kWide:
      settings = bench_settings(200000, 100, -1);
      for (int column = 0; column < 100; ++column)
        input += std::string(size_t{100} * 1024, 'x') + (column < 99 ? ";" : "\n");
      break;
    case kTiny:
      settings = bench_settings(2, 1, -1);
      for (int i = 0; input.size() < 4 << 20; ++i)
        input += std::string(1, static_cast<char>('a' + i % 10)) + "\n";
      break;
  }
  int in = memory_file(input);
  int out = open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0) {
    state.SkipWithError("cannot set up the input and output files");
    return;
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    // A file in memory always moves its offset back to the start.
    (void)lseek(in, 0, SEEK_SET);
    if (render_table_sized(settings, in, out, kTableReadSize, kTableWriteSize).status !=
        render_status::done)
      state.SkipWithError("render failed");
  }
  (void)close(in);
  (void)close(out);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_RenderTable)->ArgName("shape")->Arg(kExport)->Arg(kWide)->Arg(kTiny);

}  // namespace

BENCHMARK_MAIN();
